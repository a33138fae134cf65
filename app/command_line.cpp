/*
 * Turns the argument list into a CommandLine in one pass. Options set flags, while bare arguments,
 * and every argument after "--", collect as script names. Conflicts are judged only after the
 * pass, so the order of options does not matter. A bad --fade or --hold value, or an unknown
 * option, returns at once with the error set and mode still usage_error. Flags set before that
 * point stay set. script_path strips one pair of surrounding double quotes, and usage_text wraps
 * the caller's key help in the fixed help text.
 */
#include "app/command_line.h"

#include <charconv>
#include <iterator>

#include "engine/failure.h"

namespace vimbra {
namespace {

// The milliseconds of "--fade MS"; an error text when `value` is not a
// whole number of them within the bounds.
std::string read_fade(std::string_view value, int& milliseconds) {
    // from_chars takes an optional minus sign and digits only. When the number does not fit an
    // int, it leaves milliseconds untouched and reports result_out_of_range, which is checked
    // separately below.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
    // An empty value, trailing text such as "300ms", or no digits at all gets the format message.
    // For example, "1.5" stops at the '.', so end falls short of the value's end.
    if (value.empty() || end != value.data() + value.size() || error == std::errc::invalid_argument) {
        return "--fade needs a length in milliseconds, " + std::to_string(min_fade_ms) + " to " +
               std::to_string(max_fade_ms);
    }
    // A whole number too big for an int, or one outside min_fade_ms to max_fade_ms, gets the
    // bounds message. For example, "20" parses to 20 and is refused here.
    if (error == std::errc::result_out_of_range || milliseconds < min_fade_ms || milliseconds > max_fade_ms) {
        return "--fade " + std::string(value) + ": a fade lasts " + std::to_string(min_fade_ms) + " to " +
               std::to_string(max_fade_ms) + " ms";
    }
    // An empty text means the value was accepted, and milliseconds now holds it.
    return {};
}

// Whole seconds from 1 to 32, the longest a hold can be; 0 for anything else.
int hold_seconds(std::string_view text) {
    // At most two digits and nothing else, so "032", "+5" and "-1" give 0 before stoi. With one or
    // two plain digits, stoi cannot throw.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    int seconds = std::stoi(std::string(text));
    // "33" parses but falls outside the range, and "0" or "00" give 0 as well. Callers read 0 as a
    // refusal.
    return seconds >= 1 && seconds <= 32 ? seconds : 0;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine result;
    bool check = false, verbose = false, help = false, version = false, options_ended = false;
    bool fullscreen = false, maximized = false, screen = false, presenter = false;
    std::vector<std::string> scripts;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const std::string& argument = *it;
        // An argument shorter than two characters, or one not starting with '-', is a script name,
        // so a lone "-" is one too.
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            scripts.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--check") {
            check = true;
        } else if (argument == "--verbose") {
            verbose = true;
        } else if (argument == "--loop") {
            result.loop = true;
        } else if (argument == "--keep-going") {
            result.keep_going = true;
        } else if (argument == "--fade" || argument.starts_with("--fade=")) {
            // "--fade 300" takes the next argument as its value and moves the iterator past it.
            // With no argument left, the value is empty and read_fade refuses it. "--fade=300"
            // takes the text after the 7-character prefix.
            bool separate = argument == "--fade";
            std::string value =
                separate ? (std::next(it) == arguments.end() ? std::string() : *++it) : argument.substr(7);
            result.error = read_fade(value, result.fade_ms);
            if (!result.error.empty()) return result;
        } else if (argument == "--fullscreen") {
            fullscreen = true;
        } else if (argument == "--presenter") {
            presenter = true;
        } else if (argument == "--maximized") {
            maximized = true;
        } else if (argument == "--hold" || argument.starts_with("--hold=")) {
            // A trailing "--hold" is refused here, before *++it would step past the end of the
            // arguments.
            if (argument == "--hold" && std::next(it) == arguments.end()) {
                result.error = "--hold needs a number of seconds, 1 to 32";
                return result;
            }
            // substr(7) drops "--hold=", so "--hold=10" gives "10" and a hold of 10.
            result.hold = hold_seconds(argument == "--hold" ? *++it : argument.substr(7));
            if (result.hold == 0) {
                result.error = "--hold needs a number of seconds, 1 to 32";
                return result;
            }
        } else if (argument == "--screen" || argument.starts_with("--screen=")) {
            if (argument == "--screen" && std::next(it) == arguments.end()) {
                result.error = "--screen needs a screen's number or name";
                return result;
            }
            // substr(9) drops "--screen=". A bare "--screen=" leaves an empty name, which the
            // empty-screen check after the loop refuses.
            result.screen = argument == "--screen" ? *++it : argument.substr(9);
            screen = true;
        } else {
            // This also catches a single-dash word such as "-x", unless it comes after "--".
            result.error = "unknown option " + argument;
            return result;
        }
    }
    // --help wins over --version, and both win over every check below, even with no script or with
    // conflicting options.
    if (help) {
        result.mode = CommandLine::Mode::help;
    } else if (version) {
        result.mode = CommandLine::Mode::version;
    } else if (verbose && !check) {
        result.error = "--verbose goes with --check";
    } else if (check && (fullscreen || maximized || screen || presenter)) {
        result.error = "--fullscreen, --maximized, --screen and --presenter go with a show, not with --check";
    } else if (fullscreen && maximized) {
        result.error = "--fullscreen and --maximized exclude each other";
    } else if (screen && result.screen.empty()) {
        result.error = "--screen needs a screen's number or name";
    } else if (scripts.size() != 1) {
        // Zero scripts and several scripts get different messages. Either way, mode stays
        // usage_error.
        result.error = scripts.empty() ? "no script named" : "more than one script named";
    } else {
        // Mode, start, script, verbose and presenter are set only on success. Fullscreen together
        // with maximized was refused above, so the start chain picks whichever one was given.
        result.mode = check ? CommandLine::Mode::check : CommandLine::Mode::show;
        result.start = fullscreen  ? CommandLine::Start::full_screen
                       : maximized ? CommandLine::Start::maximized
                                   : CommandLine::Start::normal;
        result.script = scripts.front();
        result.verbose = verbose;
        result.presenter = presenter;
    }
    return result;
}

std::string script_path(std::string_view argument) {
    // A one-character argument made of a double quote has a quote at both ends, so it counts as
    // quoted and is refused below. An argument of two quotes gives an empty path.
    bool quoted = !argument.empty() && argument.front() == '"' && argument.back() == '"';
    if (!quoted) return std::string(argument);
    if (argument.size() < 2) throw Failure(FailureNumber::invalid_argument);
    return std::string(argument.substr(1, argument.size() - 2));
}

std::string usage_text(std::string_view key_help) {
    // key_help is placed between the "Keys during a show:" line and the remote-control line, so it
    // should end with its own line end.
    return "Usage: vimbra SCRIPT\n"
           "       vimbra [--fullscreen | --maximized] [--screen N|NAME]\n"
           "              [--presenter] [--loop] [--keep-going] [--hold N] [--fade MS]\n"
           "              SCRIPT|FOLDER\n"
           "       vimbra --check [--verbose] [--loop] [--keep-going] [--hold N]\n"
           "              [--fade MS] SCRIPT|FOLDER\n"
           "Plays the presentation script SCRIPT: each line names a picture (.jpg, .bmp,\n"
           ".gif) shown for its hold time, or a sound (.wav, .mid) started at once:\n"
           "    NAME[, SECONDS]        (5 seconds when no hold time is given)\n"
           "A relative NAME is looked for in the working folder, then in SCRIPT's folder.\n"
           "A FOLDER plays every picture in it and its sub-folders in natural order.\n"
           "\n"
           "Options:\n"
           "  --fullscreen     start full screen: every picture scaled to fill the screen\n"
           "  --maximized      start maximized: every picture scaled to fill the window\n"
           "  --screen N|NAME  start on that screen, counted from 0 or named as the\n"
           "                   system names it (a projector beside a laptop: --screen 1)\n"
           "  --presenter      open a presenter view beside the show: the picture on\n"
           "                   show and the next, the position, the time left, the\n"
           "                   time since the start, the clock, and the script's lines\n"
           "                   between this picture line and the next as notes; with\n"
           "                   two screens the show fills one, the view the other\n"
           "  --loop           start over at the end of the script, which is read again\n"
           "  --keep-going     say a picture line that fails and go on with the next line\n"
           "  --hold N         hold a folder's pictures, and lines that name no hold time,\n"
           "                   N seconds (1 to 32) instead of 5\n"
           "  --fade MS        cross-fade from each picture into the next over MS\n"
           "                   milliseconds (50 to 5000), within the new picture's hold\n"
           "  --check          list how every line of SCRIPT is read, without playing\n"
           "                   it, and say on standard error what would end the show early\n"
           "                   or show nothing\n"
           "  --verbose        with --check, also give each picture's size and format,\n"
           "                   and whether it is larger than the largest screen\n"
           "  --help           show this text\n"
           "  --version        show the version\n"
           "\n"
           "Keys during a show:\n" +
           std::string(key_help) +
           "Remote control: the desktop's media controls and playerctl (MPRIS).\n"
           "SIGUSR1 starts the show over from the script (or folder) as it now stands.\n"
           "\n"
           "Exit status: 0 at the end of the script or when the window is closed,\n"
           "1 when the show ended on a failure, 2 for a usage or start-up failure.\n"
           "With --check: 0 when the show would play to the end of its script, 1 when\n"
           "it would end early or show no picture, 2 when the script cannot be opened.\n";
}

}  // namespace vimbra
