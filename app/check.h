#pragma once
// vimbra --check: how every line of a script is read, without a window.

#include <ostream>
#include <string_view>

namespace vimbra {

// Prints "LINE<TAB>KIND<TAB>HOLD<TAB>NAME" for every line on `out`. Returns
// 0 after the last line, 1 at the first line that fails to parse (said on
// `err` as "vimbra: line N: PROMPT"), 2 when the script cannot be opened.
int run_check(std::string_view argument, std::ostream& out, std::ostream& err);

}  // namespace vimbra
