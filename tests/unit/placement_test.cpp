/*
 * Tests how a picture is fitted and placed in its window. maximized_fit runs limiting_side and
 * then scaled_rect and turns a raised Failure into its number, so one table covers both results
 * and failures. The place_picture tests use FakeHost, which records each call as a text line. This
 * checks the order of the calls for each window state, and that a failure partway through leaves
 * only the earlier steps done.
 */
#include "display/placement.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/fake_host.h"

namespace vimbra {
namespace {

using test::FakeHost;

// The defaulted == lets a whole rectangle be compared in one EXPECT_EQ.
struct Rect {
    int left, top, width, height;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The rectangle of a maximized fit, or the failure number it raises.
struct Outcome {
    FitSide side;
    Rect rect;
    int failure;
};

Outcome maximized_fit(float cw, float ch, float pw, float ph) {
    // The outcome starts as height with an empty rectangle and failure 0, so a failing call leaves
    // only the failure number to check.
    Outcome outcome{FitSide::height, {}, 0};
    try {
        outcome.side = limiting_side(cw, ch, pw, ph);
        PictureRect r = scaled_rect(outcome.side, cw, ch, pw, ph);
        outcome.rect = {r.left, r.top, r.width, r.height};
    } catch (const Failure& failure) {
        outcome.failure = failure.number();
    }
    return outcome;
}

// The picture is scaled to fill the side that limits it and centred on the other side; equal
// ratios pick the height. Sizes and offsets round half to even: in 3001 with a 1000-wide picture,
// (3001-1000)/2 = 1000.5 rounds to 1000, while 3003 gives 1001.5, which rounds to 1002. Results
// beyond 32 bits, or a NaN or infinite client, give failure 6. A zero client side or an empty
// picture gives 11, yet a picture with only no height fits to width with height 0.
TEST(MaximizedFit, ScalesToTheLimitingSideAndCentres) {
    struct Case {
        const char* what;
        float cw, ch, pw, ph;
        FitSide side;
        Rect rect;
        int failure;
    };
    const Case cases[] = {
        {"wide fills the width", 3000, 2000, 600, 200, FitSide::width, {0, 500, 3000, 1000}, 0},
        {"tall fills the height", 3000, 2000, 100, 400, FitSide::height, {1250, 0, 500, 2000}, 0},
        {"equal ratios fit to height", 3000, 2000, 300, 200, FitSide::height, {0, 0, 3000, 2000}, 0},
        {"small is enlarged", 3000, 2000, 30, 10, FitSide::width, {0, 500, 3000, 1000}, 0},
        {"large is reduced", 28800, 15750, 90000, 60000, FitSide::height, {2588, 0, 23625, 15750}, 0},
        {"offset tie rounds down to even", 3001, 2000, 100, 200, FitSide::height, {1000, 0, 1000, 2000}, 0},
        {"offset tie rounds up to even", 3003, 2000, 100, 200, FitSide::height, {1002, 0, 1000, 2000}, 0},
        {"size tie rounds to even", 3000, 2000, 400, 103, FitSide::width, {0, 614, 3000, 772}, 0},
        // Sides over 32767 twips (2184 pixels): today's screens.
        {"client width over 32767", 40000, 2000, 1000, 10, FitSide::width, {0, 800, 40000, 400}, 0},
        {"client height over 32767", 2000, 40000, 10, 1000, FitSide::height, {800, 0, 400, 40000}, 0},
        {"panorama on 3840 by 2160", 57600, 32400, 90000, 30000, FitSide::width, {0, 6600, 57600, 19200}, 0},
        {"photo on 3840 by 2160", 57600, 32400, 90000, 60000, FitSide::height, {4500, 0, 48600, 32400}, 0},
        {"tall on 2560 by 1440", 38400, 21600, 1500, 6000, FitSide::height, {16500, 0, 5400, 21600}, 0},
        {"size beyond 32 bits", 3e9f, 2000, 3e9f, 1, FitSide::width, {}, 6},
        {"offset beyond 32 bits", 5e9f, 2000, 1000, 10, FitSide::height, {}, 6},
        {"a client of no number", std::numeric_limits<float>::quiet_NaN(), 2000, 100, 100, FitSide::height, {}, 6},
        {"an infinite client width", std::numeric_limits<float>::infinity(), 2000, 100, 100, FitSide::height, {}, 6},
        {"no client width", 0, 2000, 100, 100, FitSide::height, {}, 11},
        {"no client height", 3000, 0, 100, 100, FitSide::height, {}, 11},
        {"picture of no size", 3000, 2000, 0, 0, FitSide::height, {}, 11},
        {"picture of no height", 3000, 2000, 100, 0, FitSide::width, {0, 1000, 3000, 0}, 0},
    };
    for (const auto& c : cases) {
        Outcome outcome = maximized_fit(c.cw, c.ch, c.pw, c.ph);
        EXPECT_EQ(outcome.failure, c.failure) << c.what;
        // A failing row has no rectangle, so the side and the rectangle are checked only on
        // success.
        if (c.failure != 0) continue;
        EXPECT_EQ(outcome.side, c.side) << c.what;
        EXPECT_EQ(outcome.rect, c.rect) << c.what;
    }
}

// For these states the picture goes to the origin at its own size. The window's outer size becomes
// that size plus the frame passed in, 6000+120 by 4500+480, and the client ends equal to the
// picture.
TEST(PlacePicture, NormalAndMinimizedWindowsPutThePictureAtTheOriginAndFitThemselvesToIt) {
    // The picture may still sit where a maximized placement left it.
    for (WindowState state : {WindowState::normal, WindowState::minimized}) {
        FakeHost host;
        host.state = state;
        host.picture_w = 6000;
        host.picture_h = 4500;
        place_picture(host, {Short::of(120), Short::of(480)});
        EXPECT_EQ(host.calls, (std::vector<std::string>{"geometry 0 0 6000 4500", "outer 6120 4980"}));
        EXPECT_EQ(host.client_w, 6000);
        EXPECT_EQ(host.client_h, 4500);
    }
}

// A maximized window turns stretching on before setting the geometry, and no outer size is set.
// The 600 by 200 picture fits to 3000 by 1000, and (2000-1000)/2 puts it at top 500.
TEST(PlacePicture, MaximizedWindowStretchesAndMovesThePicture) {
    FakeHost host;
    host.state = WindowState::maximized;
    host.client_w = 3000;
    host.client_h = 2000;
    host.picture_w = 600;
    host.picture_h = 200;
    place_picture(host, {Short::of(120), Short::of(480)});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"stretch on", "geometry 0 500 3000 1000"}));
}

// The stretch is switched on before the fit is computed. So when the fit fails on a size beyond 32
// bits, the stretch stays on and no geometry call follows.
TEST(PlacePicture, AFailureAfterTheStretchLeavesThePictureStretchedButNotMoved) {
    FakeHost host;
    host.state = WindowState::maximized;
    host.client_w = 3e9f;
    host.client_h = 2000;
    host.picture_w = 3e9f;
    host.picture_h = 1;
    EXPECT_THROW(place_picture(host, {Short::of(120), Short::of(480)}), Failure);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"stretch on"}));
}

}  // namespace
}  // namespace vimbra
