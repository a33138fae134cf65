#pragma once
// vimbra --check: how every line of a script is read, without a window.

#include <cstdio>
#include <string_view>

namespace vimbra {

// Prints "LINE<TAB>KIND<TAB>HOLD<TAB>NAME" for every line on `out`, and on
// `err` what it finds in the lines, one "vimbra: line N: ..." each, in line
// order: what would end the show, warnings, and with `verbose` each
// picture's size and format. Control characters in names are escaped. Stops
// at the first line that fails to parse (said as "vimbra: line N: PROMPT").
// The last line on `err` sums the show up: the pictures and sounds it plays,
// its length from their hold times, and whether it plays to the end, ends
// at a line, or stays at a picture held for good. Returns 0 when the show
// would play to the end of its script or stay at such a picture, 1 when it
// would end early or the script is not text (then with no rows), 2 when the
// script cannot be opened.
//
// With `course`, the summary also says what --loop and --keep-going change:
// picture lines that fail are counted as passed over instead of ending the
// show (which then ends only when every picture line fails), and a show
// that plays to the end starts over.
struct CheckCourse {
    bool loop = false;
    bool keep_going = false;
};
int run_check(std::string_view argument, std::FILE* out, std::FILE* err, bool verbose = false,
              CheckCourse course = {});

}  // namespace vimbra
