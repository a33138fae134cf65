#pragma once
// What the player was asked to do on its command line.

#include <string>
#include <string_view>
#include <vector>

namespace vimbra {

// The shortest and longest fade --fade takes, in milliseconds.
inline constexpr int min_fade_ms = 50;
inline constexpr int max_fade_ms = 5000;

struct CommandLine {
    enum class Mode { show, check, help, version, usage_error };
    enum class Start { normal, maximized, full_screen };
    Mode mode = Mode::usage_error;
    std::string script;    // the script argument, for show and check
    bool verbose = false;  // check: also say what each picture's header holds
    Start start = Start::normal;  // show: the window's state at start
    std::string screen;    // show: the screen's number or name; empty for the primary one
    bool presenter = false;   // show: open the presenter view beside it
    bool loop = false;        // show and check: start over at the end of the script
    bool keep_going = false;  // show and check: pass over picture lines that fail
    int hold = 0;             // show and check: seconds of a folder's pictures and hold-less lines; 0: 5 s
    int fade_ms = 0;          // show and check: each picture fades in over this long; 0 for none
    std::string error;     // what is wrong, for usage_error
};

// "vimbra [--fullscreen | --maximized] [--screen N|NAME] [--presenter]
// [--loop] [--keep-going] [--hold N] [--fade MS] SCRIPT|FOLDER", "vimbra
// --check [--verbose] [--loop] [--keep-going] [--hold N] [--fade MS]
// SCRIPT|FOLDER", "--help" or "--version"; "--" ends
// the options, so a script may be named "-x". --verbose without --check is a
// usage error: a show has nothing more to say; the window's options with
// --check likewise. A --fade outside min_fade_ms to max_fade_ms, or not a
// whole number, is a usage error.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The script path the argument names: the argument itself, or the text
// between its double quotes when it starts and ends with one (a launcher
// may pass the quotes on literally). A lone double quote fails with 5.
std::string script_path(std::string_view argument);

// The usage text, ending in a line end.
std::string usage_text(std::string_view key_help);

}  // namespace vimbra
