/*
 * Checks Short, a 16-bit signed value from -32768 to 32767. Rounding a double goes to the nearest
 * value with ties to even. Short::of, +, - and * throw the overflow Failure for any result outside
 * the range, instead of wrapping.
 */
#include "engine/short_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "engine/failure.h"

namespace vimbra {
namespace {

// Turns the overflow failure into nullopt so the cases can be written as a table. Any other
// failure number is still reported.
std::optional<int> rounded(double value) {
    try {
        return Short::round(value).value();
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.is(FailureNumber::overflow)) << failure.number();
        return std::nullopt;
    }
}

TEST(ShortRound, NearestWithTiesToEvenAndOverflowOutsideTheRange) {
    struct Case {
        double value;
        std::optional<int> expected;
    };
    // Ties to even explain the limits. 32767.5 rounds to 32768, which is out of range. -32768.5
    // rounds to -32768, which fits. -32768.6 rounds to -32769 and overflows. NaN and both
    // infinities overflow too.
    const Case cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {7.6, 8}, {-0.5, 0}, {0.49999999, 0},
        {32767.0, 32767}, {32767.4, 32767}, {32767.5, std::nullopt}, {-32768.5, -32768},
        {-32768.6, std::nullopt}, {1e10, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rounded(c.value), c.expected) << c.value;
}

TEST(ShortArithmetic, FailsWithOverflowInsteadOfWrapping) {
    // 32 × 1000 = 32000 fits. 33 × 1000 = 33000 passes 32767 and must throw, not wrap to a
    // negative.
    EXPECT_EQ((Short::of(32) * Short::of(1000)).value(), 32000);
    EXPECT_EQ((Short::of(-32) * Short::of(1000)).value(), -32000);
    EXPECT_EQ((Short::of(32766) + Short::of(1)).value(), 32767);
    EXPECT_EQ((Short::of(-32767) - Short::of(1)).value(), -32768);
    EXPECT_THROW(Short::of(33) * Short::of(1000), Failure);
    EXPECT_THROW(Short::of(32767) + Short::of(1), Failure);
    EXPECT_THROW(Short::of(-32768) - Short::of(1), Failure);
    // The range is checked when a Short is made, not only in arithmetic.
    EXPECT_THROW(Short::of(32768), Failure);
    EXPECT_THROW(Short::of(-32769), Failure);
}

}  // namespace
}  // namespace vimbra
