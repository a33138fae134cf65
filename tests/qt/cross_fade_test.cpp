#include "window/cross_fade.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWindow>
#include <chrono>
#include <cstdlib>

#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"
#include "window/qt_host.h"

namespace vimbra {
namespace {

QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Blue on its left half, transparent on its right.
QImage half_transparent_blue(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::blue);
    return image;
}

class CrossFadeTest : public ::testing::Test {
protected:
    CrossFadeTest() {
        window.resize(200, 100);
        window.cross_fade().set_clock([this] { return now; });
        window.cross_fade().set_duration(1000);
        window.show();
        test::wait_until([this] { return window.windowHandle()->isExposed(); });
    }

    void show(QImage picture, QRect place) {
        window.picture_element().set_picture(picture, picture.size());
        window.picture_element().setGeometry(place);
        // A fade starts from what the window last painted.
        window.repaint();
    }
    QImage shown() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    qint64 now = 0;
    PlayerWindow window;
};

TEST_F(CrossFadeTest, ShowsExactlyTheOldPictureAtItsStartAndExactlyTheNewAtItsEnd) {
    struct Case {
        const char* what;
        QImage old_picture, new_picture;
        QRect old_place, new_place;
        bool old_stretched = false;
    };
    const Case cases[] = {
        {"the same place", solid({200, 100}, Qt::red), solid({200, 100}, Qt::blue), {0, 0, 200, 100}, {0, 0, 200, 100}},
        {"moved and smaller", solid({120, 80}, Qt::red), solid({60, 40}, Qt::blue), {0, 0, 120, 80}, {110, 50, 60, 40}},
        {"a transparent new one",
         solid({200, 100}, Qt::red),
         half_transparent_blue({100, 100}),
         {0, 0, 200, 100},
         {50, 0, 100, 100}},
        // A step starts by showing its picture at natural size; the old one
        // fades as it was placed.
        {"stretched before",
         solid({50, 25}, Qt::red),
         solid({200, 100}, Qt::blue),
         {0, 0, 200, 100},
         {0, 0, 200, 100},
         true},
    };
    for (const Case& c : cases) {
        window.cross_fade().finish();
        window.picture_element().set_stretched(c.old_stretched);
        show(c.old_picture, c.old_place);
        QImage old_alone = shown();
        now = 0;
        window.picture_element().set_stretched(false);
        window.start_fade();
        show(c.new_picture, c.new_place);
        ASSERT_TRUE(window.cross_fade().running()) << c.what;
        EXPECT_EQ(shown(), old_alone) << c.what;
        now = 1000;
        QImage at_end = shown();
        window.cross_fade().finish();
        EXPECT_EQ(at_end, shown()) << c.what;
        EXPECT_NE(at_end, old_alone) << c.what;
    }
}

TEST_F(CrossFadeTest, HalfwayEachPlaceShowsHalfOfEachPictureOnBlack) {
    // Red at the left, then blue with its right half transparent across
    // the red's right edge: where only the old one was, it fades to black;
    // under the new one's transparent half it fades just as it does there.
    show(solid({130, 100}, Qt::red), {0, 0, 130, 100});
    window.start_fade();
    show(half_transparent_blue({100, 100}), {50, 0, 100, 100});
    now = 500;
    QImage halfway = shown();
    auto near = [](QRgb shown, QRgb expected) {
        return std::abs(qRed(shown) - qRed(expected)) <= 2 && std::abs(qGreen(shown) - qGreen(expected)) <= 2 &&
               std::abs(qBlue(shown) - qBlue(expected)) <= 2;
    };
    EXPECT_PRED2(near, halfway.pixel(20, 50), qRgb(128, 0, 0));    // the old one alone
    EXPECT_PRED2(near, halfway.pixel(70, 50), qRgb(128, 0, 128));  // both
    EXPECT_PRED2(near, halfway.pixel(120, 50), qRgb(128, 0, 0));   // the old one under the transparent half
    EXPECT_PRED2(near, halfway.pixel(140, 50), qRgb(0, 0, 0));     // the transparent half alone
    EXPECT_PRED2(near, halfway.pixel(190, 50), qRgb(0, 0, 0));     // neither
}

TEST_F(CrossFadeTest, PauseFreezesItAndGoingOnResumesFromThere) {
    show(solid({200, 100}, Qt::red), {0, 0, 200, 100});
    window.start_fade();
    show(solid({200, 100}, Qt::blue), {0, 0, 200, 100});
    now = 250;
    window.set_paused(true);
    QImage frozen = shown();
    now = 60'000;
    EXPECT_EQ(shown(), frozen);
    EXPECT_DOUBLE_EQ(window.cross_fade().progress(), 0.25);
    window.set_paused(false);
    now = 60'250;
    EXPECT_DOUBLE_EQ(window.cross_fade().progress(), 0.5);
    EXPECT_NE(shown(), frozen);
}

TEST_F(CrossFadeTest, FinishingShowsTheNewPictureWholeBeforeWhatComesNext) {
    show(solid({200, 100}, Qt::red), {0, 0, 200, 100});
    window.start_fade();
    show(solid({200, 100}, Qt::blue), {0, 0, 200, 100});
    now = 300;
    window.finish_fade();
    // The next picture, as a next key brings it: it fades in from the blue
    // whole, not from the mix on screen when the key came.
    window.start_fade();
    window.picture_element().set_picture(solid({200, 100}, Qt::green), {200, 100});
    EXPECT_EQ(QColor(shown().pixel(100, 50)), QColor(Qt::blue));
}

TEST_F(CrossFadeTest, AWindowThatChangesSizeFadesTheNewPictureInFromBlack) {
    show(solid({200, 100}, Qt::red), {0, 0, 200, 100});
    window.start_fade();
    show(solid({100, 50}, Qt::blue), {0, 0, 100, 50});
    window.resize(100, 50);
    EXPECT_EQ(QColor(shown().pixel(50, 25)), QColor(Qt::black));
    now = 500;
    EXPECT_NEAR(qBlue(shown().pixel(50, 25)), 128, 2);
    EXPECT_EQ(qRed(shown().pixel(50, 25)), 0);
}

TEST_F(CrossFadeTest, BlankingCoversTheFadeAndWhatItCoveredNeverFadesIn) {
    // Blanked mid-fade: the blank alone.
    show(solid({200, 100}, Qt::red), {0, 0, 200, 100});
    window.start_fade();
    show(solid({200, 100}, Qt::blue), {0, 0, 200, 100});
    now = 300;
    window.set_blank(Blank::white);
    EXPECT_EQ(QColor(shown().pixel(100, 50)), QColor(Qt::white));
    // A fade started behind the blank, uncovered halfway: the new picture
    // halfway in from black, no white.
    window.cross_fade().finish();
    window.repaint();
    now = 0;
    window.start_fade();
    show(solid({200, 100}, Qt::green), {0, 0, 200, 100});
    now = 500;
    EXPECT_EQ(QColor(shown().pixel(100, 50)), QColor(Qt::white));
    window.set_blank(Blank::none);
    QRgb halfway = shown().pixel(100, 50);
    EXPECT_EQ(qRed(halfway), 0);
    EXPECT_EQ(qBlue(halfway), 0);
    EXPECT_NEAR(qGreen(halfway), 128, 2);
}

TEST_F(CrossFadeTest, TheFirstPictureAndAShowWithoutTheOptionDoNotFade) {
    window.start_fade();  // nothing shown yet
    EXPECT_FALSE(window.cross_fade().running());
    show(solid({200, 100}, Qt::red), {0, 0, 200, 100});
    window.cross_fade().set_duration(0);
    window.start_fade();
    EXPECT_FALSE(window.cross_fade().running());
}

TEST_F(CrossFadeTest, TheFadeEndsOnItsOwnAtItsLength) {
    window.cross_fade().set_clock([start = std::chrono::steady_clock::now()] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    });
    window.cross_fade().set_duration(100);
    show(solid({200, 100}, Qt::red), {0, 0, 200, 100});
    window.start_fade();
    show(solid({200, 100}, Qt::blue), {0, 0, 200, 100});
    EXPECT_TRUE(test::wait_until([this] { return !window.cross_fade().running(); }, 10'000));
    EXPECT_EQ(QColor(shown().pixel(100, 50)), QColor(Qt::blue));
}

// What a person does during a fade: pausing freezes it and blanking
// covers it; everything else finishes it first.
TEST(CrossFadeCommands, PauseAndBlankingLeaveItRunningAnythingElseFinishesIt) {
    struct Case {
        KeyCommand command;
        bool still_running;
    };
    const Case cases[] = {
        {KeyCommand::pause, true},
        {KeyCommand::pause_only, true},
        {KeyCommand::play, true},
        {KeyCommand::blank_black, true},
        {KeyCommand::blank_white, true},
        {KeyCommand::next, false},
        {KeyCommand::back, false},
        {KeyCommand::first, false},
        {KeyCommand::toggle_full_screen, false},
        {KeyCommand::enter_full_screen, false},
    };
    for (const Case& c : cases) {
        QtHost host(std::make_unique<test::NullSounds>());
        host.window().cross_fade().set_duration(5000);
        host.show_window();
        host.load_picture(test::fixtures + "red.jpg");
        EXPECT_FALSE(host.window().cross_fade().running()) << "nothing to fade from";
        host.load_picture(test::fixtures + "green.bmp");
        ASSERT_TRUE(host.window().cross_fade().running());
        host.command(c.command);
        EXPECT_EQ(host.window().cross_fade().running(), c.still_running) << int(c.command);
    }
}

}  // namespace
}  // namespace vimbra
