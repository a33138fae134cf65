// The hold-time number reader on any text. Beyond what the sanitizers watch
// (it copies the text it reads into a buffer of its own for strtod), the
// value must never be NaN, must not change when the blanks that are skipped
// go or when a character that cannot continue a number follows, and must
// round to a short integer or fail with Overflow.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/failure.h"
#include "engine/leading_number.h"
#include "engine/short_int.h"
#include "expect.h"

namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    double value = vimbra::leading_number(text);
    FUZZ_EXPECT(!std::isnan(value));

    std::string without_blanks;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') without_blanks += c;
    }
    FUZZ_EXPECT(same(vimbra::leading_number(without_blanks), value));
    FUZZ_EXPECT(same(vimbra::leading_number(text + "x"), value));
    FUZZ_EXPECT(same(vimbra::leading_number(text + ","), value));

    try {
        double rounded = vimbra::Short::round(value).value();
        FUZZ_EXPECT(std::fabs(rounded - value) <= 0.5);
    } catch (const vimbra::Failure& failure) {
        FUZZ_EXPECT(failure.is(vimbra::FailureNumber::overflow));
        FUZZ_EXPECT(!(std::fabs(value) < 32767.5));
    }
    return 0;
}
