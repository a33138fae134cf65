#pragma once
// Reads the number a text begins with, the way hold times are written.

#include <string_view>

namespace vimbra {

// Blanks, tabs and line feeds are skipped wherever they stand ("1 0" is 10).
// What remains is read as an optional sign, digits with at most one period,
// and an optional exponent (E or D in either case, an optional sign, digits);
// reading stops at the first character that cannot continue the number.
// A text without a number gives 0. Radix prefixes are not read. The value is
// correctly rounded from all digits read; a magnitude too large for a double
// gives an infinity.
double leading_number(std::string_view text);

}  // namespace vimbra
