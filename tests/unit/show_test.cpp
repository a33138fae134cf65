/*
 * Plays scripts through Show, play_step and replace_picture against a FakeHost. The fake host
 * records every action as a string, so each test compares the whole call list. host_with sets the
 * script lines and the sizes of three pictures; shown builds the calls of one normal picture step.
 * The tests cover moving by keys, pausing, scripts read from a pipe, --loop, --keep-going,
 * starting over, and saying each passed-over or failing line only once. They also cover steps that
 * wait for a picture still decoding. Only p.jpg, q.gif and r.bmp can be loaded; any other picture
 * name fails as missing.
 */
#include "player/show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "player/step.h"
#include "support/fake_host.h"

namespace vimbra {
namespace {

using test::FakeHost;
using Calls = std::vector<std::string>;

// p.jpg is 3000 by 2000 twips, q.gif 1500 by 1500, r.bmp 600 by 200; the
// frame is 120 by 480 twips.
FakeHost host_with(std::vector<std::string> lines) {
    // Each test gets a fresh host, so calls and script position never carry over between cases.
    FakeHost host;
    host.script.assign(lines.begin(), lines.end());
    host.pictures = {{"p.jpg", {3000, 2000}}, {"q.gif", {1500, 1500}}, {"r.bmp", {600, 200}}};
    return host;
}

// a is taken by value and extended, so neither operand changes.
Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The calls of a step that shows a picture in the normal state.
Calls shown(const std::string& name, const std::string& interval) {
    // The outer size is the natural size plus the frame. For p.jpg: 3000 + 120 = 3120 wide, 2000 +
    // 480 = 2480 high.
    const std::map<std::string, std::pair<std::string, std::string>> sizes = {
        {"p.jpg", {"3000 2000", "3120 2480"}}, {"q.gif", {"1500 1500", "1620 1980"}}, {"r.bmp", {"600 200", "720 680"}}};
    const auto& [natural, outer] = sizes.at(name);
    // The interval is the hold in milliseconds. A line "p.jpg, 8" gives interval 8000, and a
    // picture line with no hold gives interval 5000.
    return {"title " + name, "stretch off", "load " + name, "geometry 0 0 " + natural, "outer " + outer, interval};
}

TEST(ReplacePicture, AStateChangePlacesThePictureAgainByTheRulesOfAStep) {
    struct Case {
        const char* what;
        WindowState state;
        float client_w, client_h;
        Calls calls;
    };
    // Maximized: the picture is scaled by min(6000/3000, 3000/2000) = 1.5 to 4500 by 3000, and
    // centred at x = (6000 - 4500)/2 = 750. On the large screen the scale is min(19.2, 16.2) =
    // 16.2, giving 48600 by 32400 at x = 4500. A client width of 0 fails with 11 and ends the show
    // with exit code 1.
    const Case cases[] = {
        {"maximized: scaled from the natural size and centred", WindowState::maximized, 6000, 3000,
         {"stretch off", "geometry 0 0 3000 2000", "stretch on", "geometry 750 0 4500 3000"}},
        {"a screen over 2184 pixels", WindowState::maximized, 57600, 32400,
         {"stretch off", "geometry 0 0 3000 2000", "stretch on", "geometry 4500 0 48600 32400"}},
        {"normal: at the origin, the window fitted", WindowState::normal, 9000, 9000,
         {"stretch off", "geometry 0 0 3000 2000", "geometry 0 0 3000 2000", "outer 3120 2480"}},
        {"a failure takes the error ending", WindowState::maximized, 0, 3000,
         {"stretch off", "geometry 0 0 3000 2000", "stderr vimbra: 11: Division by zero", "box  11: Division by zero",
          "close script", "quit 1"}},
    };
    for (const auto& c : cases) {
        FakeHost host = host_with({"p.jpg"});
        // A step shows p.jpg first, so there is a picture to place again. Its calls are cleared so
        // only the replacement's calls are compared.
        play_step(host);
        host.calls.clear();
        host.state = c.state;
        host.client_w = c.client_w;
        host.client_h = c.client_h;
        replace_picture(host);
        EXPECT_EQ(host.calls, c.calls) << c.what;
    }
}

TEST(ReplacePicture, NothingHappensBeforeTheFirstPicture) {
    FakeHost host;
    host.state = WindowState::maximized;
    // With nothing shown yet, a state change must not touch the window.
    replace_picture(host);
    EXPECT_EQ(host.calls, Calls{});
}

TEST(Show, NextEndsTheHoldAtOnce) {
    FakeHost host = host_with({"p.jpg, 8", "a.wav", "q.gif, 2"});
    Show show(host);
    show.step();
    host.calls.clear();
    // The next step runs at once: the sound line plays, then q.gif is shown with its own hold.
    show.next();
    EXPECT_EQ(host.calls, (Calls{"title a.wav", "wave a.wav"} + shown("q.gif", "interval 2000")));
}

TEST(Show, BackShowsThePicturesBeforeAndPlaysOnFromThere) {
    FakeHost host = host_with({"p.jpg, 8", "a.wav", "q.gif, 2", "notes", "r.bmp, 3"});
    Show show(host);
    show.step();
    host.calls.clear();
    show.back();
    EXPECT_EQ(host.calls, Calls{}) << "nothing before the first picture";

    show.step();
    show.step();
    host.calls.clear();
    show.back();
    // The fake host records a seek by the line's index, counted from 0, so q.gif, the third line,
    // is "seek 2". Going back shows the picture again but does not replay the sound before it.
    EXPECT_EQ(host.calls, (Calls{"seek 2"} + shown("q.gif", "interval 2000")));
    host.calls.clear();
    show.back();
    EXPECT_EQ(host.calls, (Calls{"seek 0"} + shown("p.jpg", "interval 8000")));
    host.calls.clear();
    // next runs the step that follows p.jpg, so the sound on the way plays again.
    show.next();  // the sound before q.gif starts again
    EXPECT_EQ(host.calls, (Calls{"title a.wav", "wave a.wav"} + shown("q.gif", "interval 2000")));
}

TEST(Show, AfterGoingBackAFailureNamesItsOwnLine) {
    FakeHost host = host_with({"p.jpg", "q.gif", "/gone/x.jpg"});
    Show show(host);
    show.step();
    show.step();
    show.back();
    show.next();
    host.calls.clear();
    show.next();
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls[2], "stderr vimbra: line 3: \"/gone/x.jpg\": 53: File not found");
}

TEST(Show, WhatGoingBackThrowsTakesTheErrorEnding) {
    struct Case {
        std::exception_ptr thrown;
        std::string prompt;
    };
    // A Failure keeps its number. A system_error for a thread that could not start, and a
    // bad_alloc, both become 7. The stderr text drops the prompt's leading space; the box keeps it
    // after "box ".
    const Case cases[] = {
        {std::make_exception_ptr(Failure(FailureNumber::path_file_access)), " 75: Path/File access error"},
        // Starting the decoding ahead again needs a thread and memory.
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
         " 7: Out of memory"},
        {std::make_exception_ptr(std::bad_alloc()), " 7: Out of memory"},
    };
    for (const Case& c : cases) {
        FakeHost host = host_with({"p.jpg", "q.gif"});
        Show show(host);
        show.step();
        show.step();
        host.seek_exception = c.thrown;
        host.calls.clear();
        show.back();
        EXPECT_EQ(host.calls, (Calls{"seek 0", "stderr vimbra: " + c.prompt.substr(1), "box " + c.prompt,
                                     "close script", "quit 1"}));
    }
}

TEST(Show, KeysThatReadTheScriptAgainDoNothingForAPipeAndSaySoOnce) {
    const std::string said =
        "stderr vimbra: the script is read from a pipe, which cannot be read again: back, Home, End and going to a "
        "picture do nothing";
    FakeHost host = host_with({"p.jpg", "q.gif"});
    host.piped = true;
    Show show(host);
    show.step();
    show.step();
    host.calls.clear();
    // Each key that would seek does nothing for a pipe. The message is said only on the first such
    // key.
    show.back();
    EXPECT_EQ(host.calls, Calls{said});
    show.first();
    show.go_to(1);
    show.last();
    show.back();
    EXPECT_EQ(host.calls, Calls{said}) << "said once";
    EXPECT_EQ(show.position(), 2) << "a pipe's pictures are counted as they come";
}

TEST(Show, GoToAPictureByItsNumberAmongThePictureLines) {
    // Lines of other kinds, one that only looks like a picture and a
    // picture line whose hold does not parse are counted as the step counts.
    const std::vector<std::string> script = {"a.wav",   "p.jpg, 8", "notes", "DSC_1.JPG", "q.gif, 2",
                                             "r.bmp, 3", "p.jpg, 99999", "q.gif, 4"};
    struct Case {
        long number;
        Calls calls;
        long position;
    };
    // Positions count the picture lines: p.jpg at line index 1, q.gif at 4, r.bmp at 5, the
    // unparsable hold at 6, and the last q.gif at 7. DSC_1.JPG is not counted. So picture 3 seeks
    // to 5, and 400 is clamped to the last, 5. Picture 0 does nothing, not even resuming.
    const Case cases[] = {
        {3, Calls{"seek 0", "seek 5"} + shown("r.bmp", "interval 3000"), 3},
        {1, Calls{"seek 0", "seek 1"} + shown("p.jpg", "interval 8000"), 1},
        {5, Calls{"seek 0", "seek 7"} + shown("q.gif", "interval 4000"), 5},
        {400, Calls{"seek 0", "seek 7"} + shown("q.gif", "interval 4000"), 5},
        {0, Calls{}, 2},
    };
    for (const Case& c : cases) {
        FakeHost host = host_with(script);
        Show show(host);
        show.step();
        show.step();
        // The show is paused first, so a positive go_to must resume it before it seeks.
        show.toggle_pause();
        host.calls.clear();
        show.go_to(c.number);
        if (c.number > 0) {
            // go_to seeks to the start of the script, then to the line of the chosen picture.
            EXPECT_EQ(host.calls, (Calls{"resume", "resume sounds"} + c.calls)) << c.number;
        } else {
            EXPECT_EQ(host.calls, c.calls) << "no picture 0";
            EXPECT_TRUE(show.paused());
        }
        EXPECT_EQ(show.position(), c.position) << c.number;
    }
}

TEST(Show, AfterGoingToAPictureBackAndNextFollowTheScript) {
    FakeHost host = host_with({"p.jpg, 8", "a.wav", "q.gif, 2", "r.bmp, 3", "p.jpg, 1"});
    Show show(host);
    show.step();
    show.go_to(3);
    host.calls.clear();
    show.back();
    // Back follows the script's order from the picture gone to, not the order of what was shown.
    EXPECT_EQ(host.calls, (Calls{"seek 2"} + shown("q.gif", "interval 2000")))
        << "the picture before in the script, though it was never shown";
    EXPECT_EQ(show.position(), 2);
    // last moves to the fourth and final picture, at line index 4.
    show.last();
    host.calls.clear();
    EXPECT_EQ(show.position(), 4);
    show.first();
    EXPECT_EQ(host.calls, (Calls{"seek 0"} + shown("p.jpg", "interval 8000")));
    EXPECT_EQ(show.position(), 1);
    host.calls.clear();
    show.next();
    EXPECT_EQ(host.calls, (Calls{"title a.wav", "wave a.wav"} + shown("q.gif", "interval 2000")));
    EXPECT_EQ(show.position(), 2);
}

TEST(Show, PauseHoldsAndNextOrBackResume) {
    FakeHost host = host_with({"p.jpg", "q.gif", "r.bmp"});
    Show show(host);
    show.step();
    host.calls.clear();
    show.toggle_pause();
    show.toggle_pause();
    // Pausing and resuming each act on the picture timer and then on the sounds, in that order.
    EXPECT_EQ(host.calls, (Calls{"pause", "pause sounds", "resume", "resume sounds"}));
    EXPECT_FALSE(show.paused());

    show.toggle_pause();
    host.calls.clear();
    show.next();
    // next while paused resumes first, then runs the step. q.gif has no hold, so it gets 5000.
    EXPECT_EQ(host.calls, (Calls{"resume", "resume sounds"} + shown("q.gif", "interval 5000")));
    show.toggle_pause();
    host.calls.clear();
    show.back();
    // back while paused also resumes first, then seeks.
    EXPECT_EQ(host.calls, (Calls{"resume", "resume sounds", "seek 0"} + shown("p.jpg", "interval 5000")));
    EXPECT_FALSE(show.paused());
}

TEST(Show, FirstGoesBackToTheFirstPictureAndPlaysOnFromThere) {
    FakeHost host = host_with({"a.wav", "p.jpg, 8", "notes", "q.gif, 2", "r.bmp, 3"});
    Show show(host);
    show.step();
    host.calls.clear();
    show.first();
    // The first picture is at line index 1, after a sound, and it is already showing.
    EXPECT_EQ(host.calls, Calls{}) << "at the first picture already";
    show.step();
    show.step();
    show.toggle_pause();
    host.calls.clear();
    show.first();
    EXPECT_EQ(host.calls, (Calls{"resume", "resume sounds", "seek 1"} + shown("p.jpg", "interval 8000")));
    host.calls.clear();
    show.back();
    // first clears what was shown before, so back has nothing to return to.
    EXPECT_EQ(host.calls, Calls{}) << "nothing was shown before it any more";
    show.next();
    host.calls.clear();
    show.back();
    EXPECT_EQ(host.calls, (Calls{"seek 1"} + shown("p.jpg", "interval 8000")));

}

TEST(Show, ALinePassedOverIsSaidOnceAlsoAfterGoingBack) {
    FakeHost host = host_with({"p.jpg", "DSC_0002.JPG", "q.gif", "DSC_0004.JPG", "r.bmp"});
    Show show(host);
    show.step();
    show.step();
    show.step();
    show.back();
    show.first();
    show.next();
    show.next();
    int said = 0;
    // A DSC_ line is passed over and said on stderr as "line N". Replaying the same lines after
    // back and first must not say them again: two lines, two messages.
    for (const std::string& call : host.calls) said += call.starts_with("stderr vimbra: line ") ? 1 : 0;
    EXPECT_EQ(said, 2);
}

TEST(Show, NextAtTheEndOfTheScriptTakesTheErrorEnding) {
    FakeHost host = host_with({"p.jpg"});
    Show show(host);
    show.step();
    host.calls.clear();
    show.next();
    // Without --loop, the end of the script reports 62 and shows the box, but exits with 0.
    EXPECT_EQ(host.calls, (Calls{"stderr vimbra: 62: Input past end of file", "box  62: Input past end of file",
                                 "close script", "quit 0"}));
}

// --loop: the script is opened again at its end and the show plays on.
Show looping(FakeHost& host, bool keep_going = false) { return Show(host, Course{true, keep_going, "show.txt"}); }

TEST(Loop, AtTheEndTheScriptIsOpenedAgainAndPlaysAsEditedWithoutABox) {
    FakeHost host = host_with({"p.jpg, 8", "a.wav", "q.gif, 2"});
    Show show = looping(host);
    show.step();
    show.step();
    // The script changes between reads, as if edited while the show plays.
    host.script = {"r.bmp, 3", "p.jpg"};  // edited during the round
    host.calls.clear();
    show.step();
    // With --loop, the end closes and reopens the script by name and plays its new contents. It
    // shows no box.
    EXPECT_EQ(host.calls, (Calls{"close script", "open show.txt"} + shown("r.bmp", "interval 3000")));
    host.calls.clear();
    show.next();
    show.next();
    // The edited script's second picture has no hold, so 5000. Then the end comes again and the
    // script reopens again.
    EXPECT_EQ(host.calls, (shown("p.jpg", "interval 5000") + Calls{"close script", "open show.txt"} +
                           shown("r.bmp", "interval 3000")));
}

TEST(Loop, ARoundThatShowsNoPictureEndsTheShowAsWithoutLoop) {
    FakeHost host = host_with({"a.wav"});
    Show show = looping(host);
    show.step();
    // A looping round that shows no picture ends the show with 62 and exit 0, as without --loop.
    EXPECT_EQ(host.calls, (Calls{"title a.wav", "wave a.wav", "stderr vimbra: 62: Input past end of file",
                                 "box  62: Input past end of file", "close script", "quit 0"}));

    FakeHost edited = host_with({"p.jpg"});
    Show later = looping(edited);
    later.step();
    edited.script = {"notes"};
    edited.calls.clear();
    later.step();
    // The same holds when the empty round is a later one, after the script was edited down to a
    // non-picture line.
    EXPECT_EQ(edited.calls, (Calls{"close script", "open show.txt", "title notes",
                                   "stderr vimbra: 62: Input past end of file", "box  62: Input past end of file",
                                   "close script", "quit 0"}));
}

TEST(Loop, AScriptThatCannotBeOpenedAgainEndsTheShowWithItsFailure) {
    FakeHost host = host_with({"p.jpg"});
    Show show = looping(host);
    show.step();
    host.open_failure = 53;
    host.calls.clear();
    show.step();
    // The failed reopen ends the show with 53 and exit 1. "close script" is recorded twice, before
    // the reopen and again at the end.
    EXPECT_EQ(host.calls, (Calls{"close script", "stderr vimbra: 53: File not found", "box  53: File not found",
                                 "close script", "quit 1"}));
}

TEST(Loop, BackStopsAtTheFirstPictureOfTheRound) {
    FakeHost host = host_with({"p.jpg", "q.gif"});
    Show show = looping(host);
    show.step();
    show.step();
    show.step();  // p.jpg again, in the second round
    host.calls.clear();
    show.back();
    // The third step began the second round with p.jpg, so back has nothing earlier in this round.
    EXPECT_EQ(host.calls, Calls{});
    show.step();
    host.calls.clear();
    show.back();
    EXPECT_EQ(host.calls, (Calls{"seek 0"} + shown("p.jpg", "interval 5000")));
}

// --keep-going: a failing picture line is said and passed over.
TEST(KeepGoing, AFailingPictureLineIsSaidAndTheNextOneFollowsInTheSameStep) {
    struct Case {
        const char* line;
        std::string said;
        Calls before_said;  // what the failing line did before it was passed over
    };
    // The report for a missing file also names the current folder it was looked up in.
    const std::string missing = "line 2: \"missing.jpg\": 53: File not found (looked in " +
                                std::filesystem::current_path().string() + ")";
    // A hold of -1 gives 380. Holds of 33 and 40000 give 6, Overflow; in milliseconds, 33 is
    // already 33000, beyond Short's 32767. A missing file is found missing only after the stretch
    // is turned off; a bad hold fails straight after the title.
    const Case cases[] = {
        {"missing.jpg", missing, {"title missing.jpg", "stretch off"}},
        {"p.jpg, 33", "line 2: \"p.jpg\": 6: Overflow", {"title p.jpg"}},
        {"p.jpg, -1", "line 2: \"p.jpg\": 380: Invalid property value", {"title p.jpg"}},
        {"p.jpg, 40000", "line 2: \"p.jpg\": 6: Overflow", {"title p.jpg"}},
    };
    for (const Case& c : cases) {
        FakeHost host = host_with({"r.bmp", c.line, "a.wav", "q.gif, 2"});
        Show show(host, Course{false, true, "show.txt"});
        show.step();
        host.calls.clear();
        show.step();
        // After the failure is said, the same step reads on: the sound plays and q.gif is shown.
        // No box appears and the show does not end.
        EXPECT_EQ(host.calls, (c.before_said + Calls{"stderr vimbra: " + c.said, "title a.wav", "wave a.wav"} +
                               shown("q.gif", "interval 2000")))
            << c.line;
        host.calls.clear();
        show.step();
        EXPECT_EQ(host.calls, (Calls{"stderr vimbra: 62: Input past end of file", "box  62: Input past end of file",
                                     "close script", "quit 0"}))
            << "without --loop the end of the script ends the show as always";
    }
}

TEST(KeepGoing, OtherFailuresStillEndTheShow) {
    FakeHost host = host_with({"a.wav, 99999", "p.jpg"});
    Show show(host, Course{false, true, "show.txt"});
    show.step();
    // --keep-going passes over only failing picture lines. A sound line whose number overflows
    // still ends the show with exit 1.
    EXPECT_EQ(host.calls, (Calls{"stderr vimbra: line 1: 6: Overflow", "box  6: Overflow", "close script", "quit 1"}));
}

TEST(KeepGoing, ARoundInWhichEveryPictureFailedEndsWithTheLastFailure) {
    for (bool loop : {false, true}) {
        FakeHost host = host_with({"x.jpg", "a.wav", "p.jpg, 33"});
        Show show(host, Course{loop, true, "show.txt"});
        show.step();
        // The 11 calls: the missing picture's title, stretch off and report; the sound's title and
        // wave; p.jpg's title and overflow report; then the four calls of the ending.
        ASSERT_EQ(host.calls.size(), 11u);
        // The box carries the last failure, 6, while stderr says that no picture line could be
        // shown. This holds with and without --loop.
        EXPECT_EQ(Calls(host.calls.end() - 4, host.calls.end()),
                  (Calls{"stderr vimbra: no picture line of the script could be shown; the show ends",
                         "box  6: Overflow", "close script", "quit 1"}))
            << "loop " << loop;
    }
    // In a later round too.
    FakeHost host = host_with({"p.jpg"});
    Show show = looping(host, true);
    show.step();
    // Removing the picture makes it fail in the next round, and that round then ends the show with
    // 53.
    host.pictures.erase("p.jpg");
    host.calls.clear();
    show.step();
    EXPECT_EQ(Calls(host.calls.end() - 4, host.calls.end()),
              (Calls{"stderr vimbra: no picture line of the script could be shown; the show ends",
                     "box  53: File not found", "close script", "quit 1"}));
}

TEST(KeepGoing, TheStretchedPictureBeforeStaysStretchedInAMaximizedWindow) {
    FakeHost host = host_with({"p.jpg", "missing.jpg", "q.gif"});
    host.state = WindowState::maximized;
    Show show(host, Course{false, true, "show.txt"});
    show.step();
    host.calls.clear();
    show.step();
    ASSERT_GE(host.calls.size(), 4u);
    // In a maximized window, the failed picture's "stretch off" is followed at once by "stretch
    // on", keeping the picture before stretched.
    EXPECT_EQ(Calls(host.calls.begin(), host.calls.begin() + 3),
              (Calls{"title missing.jpg", "stretch off", "stretch on"}));
}

}  // namespace
}  // namespace vimbra

namespace vimbra {
namespace {

TEST(StartOver, TheScriptAsItNowStandsPlaysFromItsFirstPictureAtOnce) {
    FakeHost host = host_with({"p.jpg, 1", "q.gif, 2"});
    Show show(host, Course{true, false, "show.txt"});
    show.step();
    show.step();
    show.toggle_pause();
    host.script = {"r.bmp, 3", "p.jpg, 1"};  // edited meanwhile
    host.calls.clear();
    show.start_over();
    EXPECT_EQ(host.calls, Calls({"resume", "resume sounds", "close script", "open show.txt", "seek 0"}) +
                              shown("r.bmp", "interval 3000"));
    EXPECT_FALSE(show.paused());
    // What was shown before the restart is forgotten, so there is nothing to go back to until
    // another step.
    EXPECT_FALSE(show.can_go_back()) << "the show before is gone";
    show.step();
    EXPECT_TRUE(show.can_go_back());
}

TEST(StartOver, AScriptThatCannotBeOpenedNowEndsTheShowWithItsFailure) {
    FakeHost host = host_with({"p.jpg, 1"});
    Show show(host, Course{false, false, "gone.txt"});
    show.step();
    host.open_failure = 53;
    host.calls.clear();
    show.start_over();
    // The failed reopen names the script and the current folder, then ends the show with exit 1
    // after a single "close script".
    EXPECT_EQ(host.calls, (Calls{"close script",
                                 "stderr vimbra: script \"gone.txt\": 53: File not found (looked in " +
                                     std::filesystem::current_path().string() + ")",
                                 "box  53: File not found", "quit 1"}));
}

}  // namespace
}  // namespace vimbra

namespace vimbra {
namespace {

// What a show's rounds said on standard error, in order.
std::vector<std::string> said_lines(const FakeHost& host) {
    std::vector<std::string> said;
    for (const std::string& call : host.calls) {
        // The seven characters of "stderr " are cut off.
        if (call.starts_with("stderr ")) said.push_back(call.substr(7));
    }
    return said;
}

TEST(Journal, ALineEditedBetweenRoundsIsSaidOnceAsEdited) {
    FakeHost host = host_with({"p.jpg, 1", "DSC_0002.JPG"});
    Show show = looping(host);
    // Three steps get past the end of the first round: p.jpg, the passed-over line, then the
    // reopen and p.jpg again.
    for (int step = 0; step < 3; ++step) show.step();  // into the second round
    host.script = {"p.jpg, 1", "\"q.gif\", 3"};        // the line edited, at the same number
    for (int step = 0; step < 6; ++step) show.step();
    std::vector<std::string> said = said_lines(host);
    ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
    EXPECT_TRUE(said[0].starts_with("vimbra: line 2: \"DSC_0002.JPG\" is passed over")) << said[0];
    // The same line number with different text counts as a new line, so it is said once more,
    // quoting the edited text.
    EXPECT_TRUE(said[1].starts_with("vimbra: line 2: \"\"q.gif\"\" is passed over")) << said[1];
}

TEST(Journal, AFailingPictureLineIsSaidOnceOverRoundsAndAgainAfterItWorked) {
    FakeHost host = host_with({"p.jpg, 1", "gone.jpg, 1"});
    Show show = looping(host, true);
    // Each of the five steps is a round: p.jpg is shown and gone.jpg fails. Only the first failure
    // is said.
    for (int step = 0; step < 5; ++step) show.step();  // five rounds
    host.pictures["gone.jpg"] = {600, 200};             // put back
    show.step();
    show.step();
    host.pictures.erase("gone.jpg");  // and gone again
    // gone.jpg worked in between, so its failing again counts as new and is said a second time:
    // two messages in all.
    for (int step = 0; step < 5; ++step) show.step();
    const std::string missing = "vimbra: line 2: \"gone.jpg\": 53: File not found";
    std::vector<std::string> said = said_lines(host);
    ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
    for (const std::string& line : said) EXPECT_TRUE(line.starts_with(missing)) << line;
}

TEST(Waiting, AStepWhosePictureIsStillDecodingGoesOnWhenItArrives) {
    FakeHost host = host_with({"a.wav", "p.jpg, 8", "q.gif, 2"});
    host.decoding = {"p.jpg"};
    Show show(host);
    show.step();
    // While p.jpg decodes, the step plays the sound and sets the title, then waits. Nothing is
    // loaded and no interval is set yet.
    EXPECT_EQ(host.calls, (Calls{"title a.wav", "wave a.wav", "title p.jpg", "waits for p.jpg"}))
        << "the sound starts at once; nothing is loaded or held yet";
    EXPECT_TRUE(show.waiting());
    host.calls.clear();
    show.picture_arrived();
    EXPECT_EQ(host.calls, (Calls{"waits for p.jpg"})) << "still decoding: nothing";
    host.decoding.clear();
    host.calls.clear();
    // The picture has arrived and decoding is done, so the step goes on: it loads and places the
    // picture, then sets the 8-second hold.
    show.picture_arrived();
    EXPECT_EQ(host.calls, (Calls{"stretch off", "load p.jpg", "geometry 0 0 3000 2000", "outer 3120 2480",
                                 "interval 8000"}))
        << "the hold is set once the picture is placed";
    EXPECT_FALSE(show.waiting());
    host.calls.clear();
    show.picture_arrived();
    // Once the step has gone on, another arrival finds no step waiting and does nothing.
    EXPECT_EQ(host.calls, Calls{}) << "no step waits";
}

TEST(Waiting, APictureThatArrivesAndFailsToLoadIsReportedUnderItsOwnName) {
    // A name long enough to live on the heap: the report must not read it
    // from a step already gone.
    const std::string name = "a picture whose name is far too long to be kept inside the string.jpg";
    FakeHost host = host_with({name + ", 3"});
    host.pictures[name] = {10, 10};
    host.decoding = {name};
    Show show(host);
    show.step();
    host.pictures.erase(name);  // found when the step reached it, gone by its arrival
    host.decoding.clear();
    host.calls.clear();
    show.picture_arrived();
    auto said = std::find_if(host.calls.begin(), host.calls.end(),
                             [](const std::string& call) { return call.starts_with("stderr "); });
    ASSERT_NE(said, host.calls.end());
    EXPECT_EQ(said->rfind("stderr vimbra: line 1: \"" + name + "\": 53: File not found", 0), 0U) << *said;
}

TEST(Waiting, KeysPassAPictureStillToComeRunningEachStepWithoutItsPixels) {
    FakeHost host = host_with({"p.jpg, 0", "a.wav", "q.gif, 0", "b.mid", "r.bmp, 0", "p.jpg, 5"});
    Show show(host);
    show.step();
    host.decoding = {"q.gif", "r.bmp"};
    host.calls.clear();
    show.next();
    show.next();
    // A key passes a picture still decoding: it checks q.gif, without loading it, and moves on.
    // b.mid is started on the way, and the step stops at r.bmp, which is still decoding.
    EXPECT_EQ(host.calls, (Calls{"title a.wav", "wave a.wav", "title q.gif", "waits for q.gif", "check q.gif",
                                 "title b.mid", "midi b.mid", "title r.bmp", "waits for r.bmp"}))
        << "q.gif is checked, not loaded; every sound on the way starts";
    host.calls.clear();
    host.decoding.clear();
    show.back();
    // back checks r.bmp first, then seeks to q.gif's index, 2, and shows it normally.
    EXPECT_EQ(host.calls, (Calls{"check r.bmp", "seek 2"} + shown("q.gif", "interval 0")))
        << "back from a picture still to come shows the one passed last";
}

TEST(Waiting, APassedPictureThatCannotBeOpenedEndsTheShowThereOrIsPassedOver) {
    for (bool keep_going : {false, true}) {
        FakeHost host = host_with({"p.jpg, 0", "gone.jpg, 0", "a.wav", "q.gif, 4"});
        host.pictures["gone.jpg"] = {10, 10};  // found by the step, gone by the pass
        host.decoding = {"gone.jpg"};
        Show show(host, Course{false, keep_going, "show.txt"});
        show.step();
        show.next();
        host.pictures.erase("gone.jpg");
        host.calls.clear();
        show.next();
        if (!keep_going) {
            // Without --keep-going, the passed picture's failure ends the show there with exit 1,
            // and no later step runs.
            EXPECT_EQ(host.calls, (Calls{"stderr vimbra: line 2: \"gone.jpg\": 53: File not found (looked in " +
                                             std::filesystem::current_path().string() + ")",
                                         "box  53: File not found", "close script", "quit 1"}))
                << "and no further step runs";
        } else {
            // The step of gone.jpg reads on and shows q.gif, whose hold the
            // key then ends, as it would have without the wait.
            ASSERT_EQ(host.calls.size(), 13U);
            // The 13 calls: the report, the eight calls of a.wav and q.gif, and the four calls of
            // the ending at the end of the script.
            EXPECT_EQ(host.calls[0].rfind("stderr vimbra: line 2: \"gone.jpg\": 53", 0), 0U) << host.calls[0];
            EXPECT_EQ(Calls(host.calls.begin() + 1, host.calls.begin() + 9),
                      (Calls{"title a.wav", "wave a.wav"} + shown("q.gif", "interval 4000")));
            EXPECT_EQ(host.calls.back(), "quit 0");
        }
    }
}

}  // namespace
}  // namespace vimbra

namespace vimbra {
namespace {

TEST(KeepGoing, WhatEverALoadThrowsIsPassedOverAsItsFailure) {
    // A thread or a lock the system would not give is 7, as running short
    // of memory is: each line is passed over, and a round of nothing but
    // such lines ends as such a round does.
    FakeHost host = host_with({"p.jpg, 2", "q.gif, 3"});
    host.load_exception =
        std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)));
    Show show(host, Course{false, true, "show.txt"});
    show.step();
    // Counts exact matches, so each line's report and the box must each appear exactly once.
    auto said = [&](const std::string& call) { return std::count(host.calls.begin(), host.calls.end(), call); };
    EXPECT_EQ(said("stderr vimbra: line 1: \"p.jpg\": 7: Out of memory"), 1);
    EXPECT_EQ(said("stderr vimbra: line 2: \"q.gif\": 7: Out of memory"), 1);
    EXPECT_EQ(said("box  7: Out of memory"), 1);
}

}  // namespace
}  // namespace vimbra
