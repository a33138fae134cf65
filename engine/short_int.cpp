#include "engine/short_int.h"

#include <cmath>

#include "engine/failure.h"

namespace vimbra {

Short Short::of(std::int64_t value) {
    if (value < min || value > max) throw Failure(FailureNumber::overflow);
    return Short(static_cast<std::int16_t>(value));
}

Short Short::round(double value) {
    if (!std::isfinite(value)) throw Failure(FailureNumber::overflow);
    // Whole numbers, the usual case, need no rounding.
    if (value >= min && value <= max) {
        auto whole = static_cast<std::int16_t>(value);
        if (whole == value) return Short(whole);
    }
    // Done by hand rather than with nearbyint so the result never depends on
    // a rounding mode some library left behind.
    double floor = std::floor(value);
    double fraction = value - floor;
    double rounded = floor;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
    if (rounded < min || rounded > max) throw Failure(FailureNumber::overflow);
    return Short(static_cast<std::int16_t>(rounded));
}

}  // namespace vimbra
