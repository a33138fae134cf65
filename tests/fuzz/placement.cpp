// The placement in a maximized window on any four floats (client width and
// height, picture width and height, in twips), NaN, infinities and
// subnormals included. It must fail only with Division by zero or Overflow,
// and for measures a window of any size can have, the rectangle must lie in the client
// area and keep the picture's proportions to within the rounding.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "display/placement.h"
#include "engine/failure.h"
#include "expect.h"

namespace {

// From one pixel to the largest widget Qt makes, 16777215 pixels.
bool window_measure(float twips) { return twips >= 15 && twips <= 16777215.0f * 15; }

void expect_placed(const vimbra::PictureRect& rect, float cw, float ch, float pw, float ph) {
    double left = rect.left, top = rect.top;
    double width = rect.width, height = rect.height;
    FUZZ_EXPECT(width >= 0 && height >= 0);
    FUZZ_EXPECT(left >= -1 && top >= -1);
    FUZZ_EXPECT(left + width <= cw + 1.5 && top + height <= ch + 1.5);
    // One side fills the client area.
    FUZZ_EXPECT(std::fabs(width - cw) <= 1 || std::fabs(height - ch) <= 1);
    // Rounding one side by half a twip moves the ratio by at most that much.
    FUZZ_EXPECT(std::fabs(width * ph - height * pw) <= 0.5 * (double(pw) + ph) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    float m[4];
    if (size < sizeof m) return 0;
    std::memcpy(m, data, sizeof m);
    const float cw = m[0], ch = m[1], pw = m[2], ph = m[3];
    try {
        vimbra::FitSide side = vimbra::limiting_side(cw, ch, pw, ph);
        vimbra::PictureRect rect = vimbra::scaled_rect(side, cw, ch, pw, ph);
        if (window_measure(cw) && window_measure(ch) && window_measure(pw) && window_measure(ph)) {
            expect_placed(rect, cw, ch, pw, ph);
        }
    } catch (const vimbra::Failure& failure) {
        FUZZ_EXPECT(failure.is(vimbra::FailureNumber::division_by_zero) || failure.is(vimbra::FailureNumber::overflow));
        // Measures a window can have always place.
        FUZZ_EXPECT(!(window_measure(cw) && window_measure(ch) && window_measure(pw) && window_measure(ph)));
    }
    return 0;
}
