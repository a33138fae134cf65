/*
 * Checks the program's argument parsing. script_path trims one pair of surrounding double quotes,
 * and parse_command_line turns an argument list into a CommandLine whose mode, start state,
 * screen, hold, fade, loop, keep-going, presenter and verbose fields the cases pin down. Each test
 * is a table of cases run in a loop, and a mismatch prints the arguments so the failing row can be
 * found. Rows that end in usage_error mostly skip the field checks, since only the mode, and in
 * some tests the error text, is then specified.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "engine/failure.h"

namespace vimbra {
namespace {

// Quotes are dropped only when the argument both starts and ends with one. A half-quoted name
// keeps its quote, inner quotes survive ("a"b" becomes a"b), and an empty argument stays empty.
TEST(ScriptPath, DropsSurroundingDoubleQuotesOnly) {
    struct Case {
        std::string argument;
        std::string path;
    };
    const Case cases[] = {
        {"show.txt", "show.txt"},       {"\"my show.txt\"", "my show.txt"}, {"\"\"", ""},
        {"\"half.txt", "\"half.txt"},   {"half.txt\"", "half.txt\""},       {"\"a\"b\"", "a\"b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(script_path(c.argument), c.path) << c.argument;
}

// A lone quote is both the first and the last character, so there is no pair to drop. script_path
// must raise a Failure numbered 5, and the FAIL line catches it returning instead.
TEST(ScriptPath, ALoneQuoteIsAnInvalidArgument) {
    try {
        script_path("\"");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), 5);
    }
}

// Window-state and screen options may come before or after the script. --fullscreen and
// --maximized exclude each other, and --screen needs a non-empty value, given as the next argument
// or after =. --check rejects --fullscreen, --screen and --presenter.
TEST(CommandLine, TheWindowsStateAndScreen) {
    using Mode = CommandLine::Mode;
    using Start = CommandLine::Start;
    // The fields after mode have defaults, so usage-error rows need to name only the arguments and
    // the mode.
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        Start start = Start::normal;
        std::string screen = "";
        bool presenter = false;
    };
    const Case cases[] = {
        {{"--fullscreen", "show.txt"}, Mode::show, Start::full_screen},
        {{"show.txt", "--maximized"}, Mode::show, Start::maximized},
        {{"--screen", "1", "--fullscreen", "show.txt"}, Mode::show, Start::full_screen, "1"},
        {{"--screen=HDMI-1", "show.txt"}, Mode::show, Start::normal, "HDMI-1"},
        {{"--screen", "-1", "show.txt"}, Mode::show, Start::normal, "-1"},  // the value, whatever it looks like
        {{"--fullscreen", "--maximized", "show.txt"}, Mode::usage_error},
        {{"show.txt", "--screen"}, Mode::usage_error},
        {{"--screen=", "show.txt"}, Mode::usage_error},
        {{"--check", "--fullscreen", "show.txt"}, Mode::usage_error},
        {{"--check", "--screen", "1", "show.txt"}, Mode::usage_error},
        {{"--presenter", "--screen", "1", "show.txt"}, Mode::show, Start::normal, "1", true},
        {{"--check", "--presenter", "show.txt"}, Mode::usage_error},
    };
    for (const auto& c : cases) {
        CommandLine command_line = parse_command_line(c.arguments);
        EXPECT_EQ(command_line.mode, c.mode) << ::testing::PrintToString(c.arguments);
        // After a usage error no other field is promised, so checking them would pin down values
        // the parser need not keep.
        if (c.mode == Mode::usage_error) continue;
        EXPECT_EQ(command_line.start, c.start) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(command_line.screen, c.screen) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(command_line.presenter, c.presenter) << ::testing::PrintToString(c.arguments);
        // Every accepted row in this table names show.txt as its script, so the script is checked
        // against a constant.
        EXPECT_EQ(command_line.script, "show.txt") << ::testing::PrintToString(c.arguments);
    }
}

// The hold is a whole number of seconds. The 0 in the first row means no --hold was given, while
// an explicit 0, a negative, a fraction, a value above 32 or a missing value is a usage error.
// --hold is also accepted with --check.
TEST(CommandLine, HoldTakesWholeSecondsFromOneTo32) {
    using Mode = CommandLine::Mode;
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        int hold;
    };
    const Case cases[] = {
        {{"show.txt"}, Mode::show, 0},
        {{"--hold", "1", "photos"}, Mode::show, 1},
        {{"--check", "--hold=32", "photos"}, Mode::check, 32},
        {{"--hold", "33", "photos"}, Mode::usage_error, 0},
        {{"--hold", "0", "photos"}, Mode::usage_error, 0},
        {{"--hold=-5", "photos"}, Mode::usage_error, 0},
        {{"--hold", "2.5", "photos"}, Mode::usage_error, 0},
        {{"photos", "--hold"}, Mode::usage_error, 0},
    };
    for (const auto& c : cases) {
        CommandLine command_line = parse_command_line(c.arguments);
        EXPECT_EQ(command_line.mode, c.mode) << ::testing::PrintToString(c.arguments);
        // The hold is compared only for lines that were accepted.
        if (c.mode != Mode::usage_error) {
            EXPECT_EQ(command_line.hold, c.hold) << ::testing::PrintToString(c.arguments);
        }
    }
}

// --loop and --keep-going are flags accepted alongside the show options and alongside --check.
// After --, an option-like argument is taken as the script, so --loop there sets nothing.
TEST(CommandLine, LoopAndKeepGoingGoWithAShowOrACheck) {
    using Mode = CommandLine::Mode;
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        bool loop, keep_going;
    };
    const Case cases[] = {
        {{"show.txt"}, Mode::show, false, false},
        {{"--loop", "show.txt"}, Mode::show, true, false},
        {{"show.txt", "--keep-going"}, Mode::show, false, true},
        {{"--fullscreen", "--screen", "1", "--loop", "--keep-going", "show.txt"}, Mode::show, true, true},
        {{"--check", "--loop", "--keep-going", "show.txt"}, Mode::check, true, true},
        {{"--", "--loop"}, Mode::show, false, false},
    };
    for (const Case& c : cases) {
        CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.mode, c.mode) << c.arguments.front();
        EXPECT_EQ(line.loop, c.loop) << c.arguments.front();
        EXPECT_EQ(line.keep_going, c.keep_going) << c.arguments.front();
    }
}

// --fade takes whole milliseconds from 50 to 5000 and may follow the script or precede --check. An
// integer out of range is echoed in the message, even one too large for an int such as
// 99999999999. A fraction, a missing value, an empty value after =, or a following non-number such
// as show.txt gets the generic message.
TEST(CommandLine, FadeTakesMillisecondsWithinItsBounds) {
    using Mode = CommandLine::Mode;
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        int fade_ms;
        std::string error = "";
    };
    const Case cases[] = {
        {{"show.txt"}, Mode::show, 0},
        {{"--fade", "500", "show.txt"}, Mode::show, 500},
        {{"show.txt", "--fade=50"}, Mode::show, 50},
        {{"--fade", "5000", "--check", "show.txt"}, Mode::check, 5000},
        {{"--fade", "49", "show.txt"}, Mode::usage_error, 0, "--fade 49: a fade lasts 50 to 5000 ms"},
        {{"--fade=5001", "show.txt"}, Mode::usage_error, 0, "--fade 5001: a fade lasts 50 to 5000 ms"},
        {{"--fade", "-500", "show.txt"}, Mode::usage_error, 0, "--fade -500: a fade lasts 50 to 5000 ms"},
        {{"--fade", "99999999999", "show.txt"}, Mode::usage_error, 0, "--fade 99999999999: a fade lasts 50 to 5000 ms"},
        {{"--fade", "0.5", "show.txt"}, Mode::usage_error, 0, "--fade needs a length in milliseconds, 50 to 5000"},
        {{"--fade", "show.txt"}, Mode::usage_error, 0, "--fade needs a length in milliseconds, 50 to 5000"},
        {{"show.txt", "--fade"}, Mode::usage_error, 0, "--fade needs a length in milliseconds, 50 to 5000"},
        {{"--fade=", "show.txt"}, Mode::usage_error, 0, "--fade needs a length in milliseconds, 50 to 5000"},
    };
    for (const Case& c : cases) {
        CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.mode, c.mode) << ::testing::PrintToString(c.arguments);
        // The error is compared in every row, so accepted lines must leave it empty.
        EXPECT_EQ(line.error, c.error) << ::testing::PrintToString(c.arguments);
        if (c.mode != Mode::usage_error) {
            EXPECT_EQ(line.fade_ms, c.fade_ms) << ::testing::PrintToString(c.arguments);
        }
    }
}

// Exactly one script is needed unless --help, -h or --version is given; these override a script
// and --verbose, and they leave the script empty. --verbose is accepted only with --check, in
// either order. A lone - counts as a script name, and -- lets a name start with a dash.
TEST(CommandLine, OneScriptOrOneOfTheOptions) {
    using Mode = CommandLine::Mode;
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        std::string script;
        bool verbose = false;
    };
    const Case cases[] = {
        {{"show.txt"}, Mode::show, "show.txt"},
        {{"--check", "show.txt"}, Mode::check, "show.txt"},
        {{"--", "-odd.txt"}, Mode::show, "-odd.txt"},
        {{"-"}, Mode::show, "-"},
        {{"--help"}, Mode::help, ""},
        {{"show.txt", "-h"}, Mode::help, ""},
        {{"--version"}, Mode::version, ""},
        {{}, Mode::usage_error, ""},
        {{"a.txt", "b.txt"}, Mode::usage_error, ""},
        {{"--check"}, Mode::usage_error, ""},
        {{"-x", "show.txt"}, Mode::usage_error, ""},
        {{"--check", "--verbose", "show.txt"}, Mode::check, "show.txt", true},
        {{"--verbose", "--check", "show.txt"}, Mode::check, "show.txt", true},
        {{"--verbose", "show.txt"}, Mode::usage_error, ""},
        {{"--verbose", "--version"}, Mode::version, ""},
    };
    for (const auto& c : cases) {
        CommandLine command_line = parse_command_line(c.arguments);
        EXPECT_EQ(command_line.mode, c.mode) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(command_line.script, c.script) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(command_line.verbose, c.verbose) << ::testing::PrintToString(c.arguments);
        // Ties the mode to the error text: every usage error must carry a message, and no other
        // mode may.
        EXPECT_EQ(command_line.mode == Mode::usage_error, !command_line.error.empty());
    }
}

}  // namespace
}  // namespace vimbra
