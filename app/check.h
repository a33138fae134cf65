#pragma once
// vimbra --check: how every line of a script is read, without a window.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/findings.h"

namespace vimbra {

// Prints "LINE<TAB>KIND<TAB>HOLD<TAB>NAME" for every line on `out`, and on
// `err` what it finds in the lines, one "vimbra: line N: ..." each, in line
// order: what would end the show, warnings, and with `verbose` each
// picture's size and format. Control characters in names are escaped. Stops
// at the first line that fails to parse (said as "vimbra: line N: PROMPT").
// A picture held 0 is where the show waits for a key or a click; the lines
// after it are judged as played.
// The last line on `err` sums the show up: the pictures and sounds it plays,
// its length from their hold times, and whether it plays to the end, ends
// at a line, stays at a picture held for good, or shows no picture although
// a line looks meant as one. Returns 0 when the show would play to the end
// of its script or stay at such a picture, 1 when it would end early, show
// no picture while a line looks meant as one, or the script is not text
// (then with no rows), 2 when the script cannot be opened.
// With `verbose` and a `largest_screen` (device pixels), the pictures larger
// than that screen are said to be.
//
// With `course`, the summary also says what --loop and --keep-going change:
// picture lines that fail are counted as passed over instead of ending the
// show (which then ends only when every picture line fails), and a show
// that plays to the end starts over. With a `fade_ms`, it says how each
// picture after the first fades in, and how many are held less than that.
struct CheckCourse {
    bool loop = false;
    bool keep_going = false;
    int hold = 0;  // --hold: seconds of a folder's pictures and of lines that name none
    int fade_ms = 0;
};
int run_check(std::string_view argument, std::FILE* out, std::FILE* err, bool verbose = false,
              std::optional<ScreenSize> largest_screen = std::nullopt, CheckCourse course = {});

// What is said of a script that is not text: `"PATH" is not a text file ...`.
std::string not_text_report(const std::string& path);

}  // namespace vimbra
