/*
 * Drives play_step against a FakeHost, which records each call it receives as a string, and
 * compares the calls with what one tick of the player should make. A tick sets titles and plays
 * sounds, then loads a picture, sets the window's geometry and the next interval. A failure
 * instead writes to standard error, shows a box, closes the script and quits with 1. Tick state
 * stays in the host, or in the Round and Journal passed to the four-argument form with a Course.
 * failure_prompt and failure_message format a Failure's number and description.
 */
#include "player/step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/files.h"

namespace vimbra {
namespace {

using test::FakeHost;
using Calls = std::vector<std::string>;

// The window's frame is 120 by 480 twips; p.jpg is 3000 by 2000 twips.
FakeHost host_with(std::vector<std::string> lines) {
    // A FakeHost whose script is `lines`; only the pictures named here can be loaded.
    FakeHost host;
    host.script.assign(lines.begin(), lines.end());
    host.pictures["p.jpg"] = {3000, 2000};
    host.pictures["q.gif"] = {1500, 1500};
    return host;
}

// Running out of script is the normal end: error 62 with no line named, and quit 0.
const Calls end_of_script = {"stderr vimbra: 62: Input past end of file", "box  62: Input past end of file",
                             "close script", "quit 0"};

// Standard error names the line, and its name once parsed; the box has the
// prompt alone.
Calls ending(const std::string& place, const std::string& prompt, const std::string& after = "") {
    return {"stderr vimbra: " + place + prompt.substr(prompt[0] == ' ' ? 1 : 0) + after, "box " + prompt,
            "close script", "quit 1"};
}

// Where a relative name that is not found was looked for.
std::string looked_in_here() { return " (looked in " + std::filesystem::current_path().string() + ")"; }

Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PlayStep, OneTickPlaysEveryLineUpToAndIncludingThePicture) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        Calls calls;
    };
    // A picture goes at 0,0 at its own size, and the outer window adds the frame: 3000+120 by
    // 2000+480 gives 3120 2480.
    const Calls show_p = {"title p.jpg", "stretch off", "load p.jpg", "geometry 0 0 3000 2000", "outer 3120 2480"};
    // The hold is in seconds, so interval is hold×1000 and 5000 without a comma. Hold 32 passes,
    // 33 fails with error 6 after the picture is shown, and 40000 fails before even the title. A
    // .wav line gives wave and a .mid line gives midi; other lines only set the title, an empty
    // line an empty one. Upper-case endings are named on standard error and skipped.
    const Case cases[] = {
        {"sounds and other lines before a picture",
         {"a.wav, 2", "notes.txt", "my tune.mid", "p.jpg, 8", "q.gif"},
         Calls{"title a.wav", "wave a.wav", "title notes.txt", "title my tune.mid", "midi my tune.mid"} + show_p +
             Calls{"interval 8000"}},
        {"no comma holds 5 s", {"p.jpg"}, show_p + Calls{"interval 5000"}},
        {"hold 32 is 32000 ms", {"p.jpg, 32"}, show_p + Calls{"interval 32000"}},
        {"hold 0 stops the ticks", {"p.jpg, 0"}, show_p + Calls{"interval 0"}},
        {"hold 33 overflows with the picture shown",
         {"p.jpg, 33", "q.gif"},
         show_p + ending("line 1: \"p.jpg\": ", " 6: Overflow")},
        {"a negative hold is refused",
         {"p.jpg, -1"},
         show_p + ending("line 1: \"p.jpg\": ", " 380: Invalid property value")},
        {"an empty script ends at once", {}, end_of_script},
        {"a script without pictures plays to its end",
         {"a.wav", "", "b.mid"},
         Calls{"title a.wav", "wave a.wav", "title ", "title b.mid", "midi b.mid"} + end_of_script},
        {"a missing picture says where it was looked for",
         {"notes", "gone.jpg"},
         Calls{"title notes", "title gone.jpg", "stretch off"} +
             ending("line 2: \"gone.jpg\": ", " 53: File not found", looked_in_here())},
        {"a missing picture named from the root",
         {"/gone/p.jpg"},
         Calls{"title /gone/p.jpg", "stretch off"} + ending("line 1: \"/gone/p.jpg\": ", " 53: File not found")},
        {"names are said with their control characters escaped",
         {"\x1b[2J.jpg"},
         Calls{"title \x1b[2J.jpg", "stretch off"} +
             ending("line 1: \"\\x1b[2J.jpg\": ", " 53: File not found", looked_in_here())},
        {"a line that overflows is never shown, nor named",
         {"notes", "p.jpg, 40000"},
         Calls{"title notes"} + ending("line 2: ", " 6: Overflow")},
        {"upper-case endings are passed over, and said so",
         {"P.JPG", "p.jpg"},
         Calls{"title P.JPG",
               "stderr vimbra: line 1: \"P.JPG\" is passed over: only lines ending in jpg, bmp or gif are "
               "pictures: rename it to end in jpg"} +
             show_p + Calls{"interval 5000"}},
        {"notes are passed over without a word",
         {"Our holiday 2023", "notes.txt", "p.jpg"},
         Calls{"title Our holiday 2023", "title notes.txt"} + show_p + Calls{"interval 5000"}},
        {"a name that is not UTF-8 suggests the script's character set",
         {"Geb\xfcrtstag.jpg"},
         Calls{"title Geb\xfcrtstag.jpg", "stretch off"} +
             ending("line 1: \"Geb\xfcrtstag.jpg\": ", " 53: File not found",
                    looked_in_here() + "; the name is not UTF-8: save the script as UTF-8 text")},
    };
    // A fresh host for each case, and a single tick.
    for (const auto& c : cases) {
        FakeHost host = host_with(c.lines);
        play_step(host);
        EXPECT_EQ(host.calls, c.calls) << c.what;
    }
}

TEST(PlayStep, ARelativeNameNotInTheWorkingFolderIsTakenFromTheScriptsFolder) {
    test::ScratchFolder scratch("step-beside");
    const std::string folder = scratch.path().string();
    scratch.write("beside.jpg", "");
    scratch.write("chime.wav", "");
    FakeHost host = host_with({"chime.wav", "beside.jpg, 1", "p.jpg, 1", "gone.jpg"});
    host.folder = folder;
    host.pictures[folder + "/beside.jpg"] = {3000, 2000};
    // chime.wav and beside.jpg are not in the working folder, so they are loaded from host.folder.
    play_step(host);
    // The title keeps the name as written.
    EXPECT_EQ(host.calls, (Calls{"title chime.wav", "wave " + folder + "/chime.wav", "title beside.jpg",
                                 "stretch off", "load " + folder + "/beside.jpg", "geometry 0 0 3000 2000",
                                 "outer 3120 2480", "interval 1000"}));
    // The first tick made calls 0 to 7. In the second, title is 8, stretch off 9 and load 10,
    // which shows that the working folder's copy wins.
    std::ofstream("p.jpg").close();  // in the working folder too: that one is taken
    play_step(host);
    // Removed before the check, so that a failing expectation leaves no stray file behind.
    std::filesystem::remove("p.jpg");
    EXPECT_EQ(host.calls.at(10), "load p.jpg");
    host.calls.clear();
    play_step(host);
    EXPECT_EQ(host.calls, (Calls{"title gone.jpg", "stretch off"} +
                           ending("line 4: \"gone.jpg\": ", " 53: File not found",
                                  " (looked in " + std::filesystem::current_path().string() + " and " +
                                      folder + ")")));
}

// With folder_listing, each line is a whole name inside host.folder, commas and all, and the
// course's 7 s hold gives 7000.
TEST(PlayStep, AFolderPlaysThePicturesInsideItHeldAsHoldSays) {
    FakeHost host = host_with({"p.jpg", "sub/a, b.jpg"});
    host.folder = "/pics";
    host.folder_listing = true;
    host.pictures["/pics/p.jpg"] = {3000, 2000};
    host.pictures["/pics/sub/a, b.jpg"] = {1500, 1500};
    Round round;
    Journal journal;
    const Course course{false, false, "/pics", 7};
    // The working folder's p.jpg (named "p.jpg" by the fake) is not the folder's.
    play_step(host, course, round, journal);
    play_step(host, course, round, journal);
    EXPECT_EQ(host.calls, (Calls{"title p.jpg", "stretch off", "load /pics/p.jpg", "geometry 0 0 3000 2000",
                                 "outer 3120 2480", "interval 7000", "title sub/a, b.jpg", "stretch off",
                                 "load /pics/sub/a, b.jpg", "geometry 0 0 1500 1500", "outer 1620 1980",
                                 "interval 7000"}));
}

// The course's hold of 9 s gives 9000 to a line without a hold, while "p.jpg, 2" keeps its own
// 2000. Each tick makes 6 calls here, so the intervals are calls 5 and 11.
TEST(PlayStep, HoldGivesLinesThatNameNoHoldTimeTheirs) {
    FakeHost host = host_with({"p.jpg", "p.jpg, 2"});
    Round round;
    Journal journal;
    const Course course{false, false, "show.txt", 9};
    play_step(host, course, round, journal);
    play_step(host, course, round, journal);
    EXPECT_EQ(host.calls.at(5), "interval 9000");
    EXPECT_EQ(host.calls.at(11), "interval 2000");
}

// The host keeps the reading position, so the second tick starts at x.wav, and the third finds the
// script's end.
TEST(PlayStep, EachTickGoesOnWhereTheLastOneStopped) {
    FakeHost host = host_with({"p.jpg, 1", "x.wav", "q.gif, 2"});
    play_step(host);
    host.calls.clear();
    play_step(host);
    EXPECT_EQ(host.calls, (Calls{"title x.wav", "wave x.wav", "title q.gif", "stretch off", "load q.gif",
                                 "geometry 0 0 1500 1500", "outer 1620 1980", "interval 2000"}));
    // The sound's own line is recorded as 2, not the line of the picture that ends the step.
    EXPECT_EQ(host.sound_line, 2) << "a sound that cannot play is said at its line";
    host.calls.clear();
    play_step(host);
    EXPECT_EQ(host.calls, end_of_script);
}

// The fake's clock: loading p.jpg takes 3000 ms, so the tick falls due at placement + hold, 3000 +
// 1000.
TEST(PlayStep, APictureLoadedSlowlyStillGetsItsWholeHoldOnceShown) {
    // Its load takes three times its hold: the hold is counted from when the
    // picture is on screen, never from the tick that began the step.
    FakeHost host = host_with({"p.jpg, 1", "q.gif, 2"});
    host.load_ms["p.jpg"] = 3000;
    play_step(host);
    EXPECT_EQ(host.placed_at_ms, 3000);
    EXPECT_EQ(host.tick_due_ms, 3000 + 1000);
    // The clock is moved to the due time, so the next placement is measured from there.
    host.clock_ms = host.tick_due_ms;
    play_step(host);
    EXPECT_EQ(host.tick_due_ms - host.placed_at_ms, 2000) << "a quick picture after it";
}

TEST(PlayStep, AFailureNamesItsLineCountedAcrossTicks) {
    FakeHost host = host_with({"p.jpg, 1", "notes", "", "gone.gif, 2"});
    play_step(host);
    host.calls.clear();
    play_step(host);
    EXPECT_EQ(host.calls, (Calls{"title notes", "title ", "title gone.gif", "stretch off"} +
                           ending("line 4: \"gone.gif\": ", " 53: File not found", looked_in_here())));
}

// Maximized, the window is not resized; the picture is stretched instead. For a 3000×2000 picture
// in a 6000×3000 client, the scale is min(2, 1.5) = 1.5, giving 4500×3000, centred at x =
// (6000-4500)/2 = 750.
TEST(PlayStep, AMaximizedWindowScalesThePictureInsteadOfResizing) {
    FakeHost host = host_with({"p.jpg, 1"});
    host.state = WindowState::maximized;
    host.client_w = 6000;
    host.client_h = 3000;
    play_step(host);
    EXPECT_EQ(host.calls, (Calls{"title p.jpg", "stretch off", "load p.jpg", "stretch on", "geometry 750 0 4500 3000",
                                 "interval 1000"}));
}

TEST(PlayStep, FailuresFromTheSoundLibraryAndFromMemoryEndTheShowToo) {
    for (const char* sound : {"a.wav", "b.mid"}) {
        FakeHost host = host_with({sound, "p.jpg"});
        // With failure 453, no wave or midi call is recorded, and the failure is named at the
        // sound's line.
        host.sound_failure = 453;
        play_step(host);
        EXPECT_EQ(host.calls, Calls{"title " + std::string(sound)} + ending("line 1: \"" + std::string(sound) + "\": ",
                                                                            " 453: Specified DLL function not found"));
    }
    FakeHost host = host_with({"p.jpg"});
    // Running out of memory fails after "stretch off", before any load call is recorded.
    host.picture_exhausts_memory = true;
    play_step(host);
    EXPECT_EQ(host.calls, (Calls{"title p.jpg", "stretch off"} + ending("line 1: \"p.jpg\": ", " 7: Out of memory")));
}

TEST(FailurePrompt, NumberBehindASignPositionThenTheDescription) {
    // A non-negative number gets a leading space where a sign would go, while failure_message has
    // no padding.
    EXPECT_EQ(failure_prompt(Failure(FailureNumber::file_not_found)), " 53: File not found");
    EXPECT_EQ(failure_prompt(Failure(0, "Nothing")), " 0: Nothing");
    EXPECT_EQ(failure_prompt(Failure(-5, "Negative")), "-5: Negative");
    EXPECT_EQ(failure_message(Failure(-5, "Negative")), "-5: Negative");
    EXPECT_EQ(failure_message(Failure(FailureNumber::input_past_end)), "62: Input past end of file");
}

}  // namespace
}  // namespace vimbra
