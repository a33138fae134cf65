#pragma once
// vimbra --check: how every line of a script is read, without a window.

#include <cstdio>
#include <string_view>

namespace vimbra {

// Prints "LINE<TAB>KIND<TAB>HOLD<TAB>NAME" for every line on `out`, and on
// `err` what it finds in the lines, one "vimbra: line N: ..." each: what
// would end the show, warnings, and with `verbose` each picture's size and
// format. Stops at the first line that fails to parse (said as "vimbra: line
// N: PROMPT"). Returns 0 when the show would play to the end of its script,
// 1 when it would end early (the last line on `err` says where, unless the
// parse failure that stopped the check is itself that place), 2 when the
// script cannot be opened.
int run_check(std::string_view argument, std::FILE* out, std::FILE* err, bool verbose = false);

}  // namespace vimbra
