/*
 * Tests leading_number, which reads the decimal number a text begins with into a double. The table
 * covers the accepted syntax, and two further tests cover overflow to infinity and the correct
 * rounding of long runs of digits.
 */
#include "engine/leading_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vimbra {
namespace {

// Whitespace anywhere among the digits is skipped, a sign may stand apart from them, and D works
// as an exponent letter like E. Reading stops at the first character that cannot continue the
// number. Text with no number reads as 0, and so does an underflow such as 1e-400.
TEST(LeadingNumber, ReadsTheNumberATextBeginsWith) {
    struct Case {
        std::string text;
        double expected;
    };
    const Case cases[] = {
        {"7", 7},          {"  7  ", 7},       {"1 0", 10},        {"\t1\n2 3", 123},
        {"4,5", 4},        {"2.5", 2.5},       {"-0.5", -0.5},     {"+3", 3},
        {"- 5", -5},       {".5", 0.5},        {"5.", 5},          {".", 0},
        {"", 0},           {"abc", 0},         {"&H10", 0},        {"--5", 0},
        {"1.2.3", 1.2},    {"5x", 5},          {"1e3", 1000},      {"1E+2", 100},
        {"2d1", 20},       {"2D-1", 0.2},      {"1.5e", 1.5},      {"3e+", 3},
        {"1 e 2", 100},    {"12abc3", 12},     {"\xc3\xa9", 0},    {"1e-400", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leading_number(c.text), c.expected) << '"' << c.text << '"';
}

TEST(LeadingNumber, HugeMagnitudesAreInfinite) {
    EXPECT_EQ(leading_number("1e400"), HUGE_VAL);
    EXPECT_EQ(leading_number("-1e400"), -HUGE_VAL);
    EXPECT_EQ(leading_number("1" + std::string(400, '0')), HUGE_VAL);
}

TEST(LeadingNumber, LongRunsOfDigitsAreCorrectlyRounded) {
    EXPECT_EQ(leading_number("0." + std::string(400, '3')), 1.0 / 3.0);
    // Just above the halfway point between two doubles: only the last digit
    // decides, so an accumulating reader gets it wrong.
    EXPECT_EQ(leading_number("9007199254740993" + std::string(".") + std::string(300, '0') + "1"),
              9007199254740994.0);
}

}  // namespace
}  // namespace vimbra
