#include "player/show.h"

#include <gtest/gtest.h>

#include <exception>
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
    FakeHost host;
    host.script.assign(lines.begin(), lines.end());
    host.pictures = {{"p.jpg", {3000, 2000}}, {"q.gif", {1500, 1500}}, {"r.bmp", {600, 200}}};
    return host;
}

Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The calls of a step that shows a picture in the normal state.
Calls shown(const std::string& name, const std::string& interval) {
    const std::map<std::string, std::pair<std::string, std::string>> sizes = {
        {"p.jpg", {"3000 2000", "3120 2480"}}, {"q.gif", {"1500 1500", "1620 1980"}}, {"r.bmp", {"600 200", "720 680"}}};
    const auto& [natural, outer] = sizes.at(name);
    return {"title " + name, "stretch off", "load " + name, "geometry 0 0 " + natural, "outer " + outer, interval};
}

TEST(ReplacePicture, AStateChangePlacesThePictureAgainByTheRulesOfAStep) {
    struct Case {
        const char* what;
        WindowState state;
        float client_w, client_h;
        Calls calls;
    };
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
    replace_picture(host);
    EXPECT_EQ(host.calls, Calls{});
}

TEST(Show, NextEndsTheHoldAtOnce) {
    FakeHost host = host_with({"p.jpg, 8", "a.wav", "q.gif, 2"});
    Show show(host);
    show.step();
    host.calls.clear();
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
    EXPECT_EQ(host.calls, (Calls{"seek 2"} + shown("q.gif", "interval 2000")));
    host.calls.clear();
    show.back();
    EXPECT_EQ(host.calls, (Calls{"seek 0"} + shown("p.jpg", "interval 8000")));
    host.calls.clear();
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

TEST(Show, BackDoesNothingForAScriptThatCannotBeReadAgain) {
    FakeHost host = host_with({"p.jpg", "q.gif"});
    host.piped = true;
    Show show(host);
    show.step();
    show.step();
    host.calls.clear();
    show.back();
    EXPECT_EQ(host.calls, Calls{});
}

TEST(Show, PauseHoldsAndNextOrBackResume) {
    FakeHost host = host_with({"p.jpg", "q.gif", "r.bmp"});
    Show show(host);
    show.step();
    host.calls.clear();
    show.toggle_pause();
    show.toggle_pause();
    EXPECT_EQ(host.calls, (Calls{"pause", "resume"}));
    EXPECT_FALSE(show.paused());

    show.toggle_pause();
    host.calls.clear();
    show.next();
    EXPECT_EQ(host.calls, (Calls{"resume"} + shown("q.gif", "interval 5000")));
    show.toggle_pause();
    host.calls.clear();
    show.back();
    EXPECT_EQ(host.calls, (Calls{"resume", "seek 0"} + shown("p.jpg", "interval 5000")));
    EXPECT_FALSE(show.paused());
}

TEST(Show, NextAtTheEndOfTheScriptTakesTheErrorEnding) {
    FakeHost host = host_with({"p.jpg"});
    Show show(host);
    show.step();
    host.calls.clear();
    show.next();
    EXPECT_EQ(host.calls, (Calls{"stderr vimbra: 62: Input past end of file", "box  62: Input past end of file",
                                 "close script", "quit 0"}));
}

}  // namespace
}  // namespace vimbra
