// The window as a person drives it: state changes that place the picture
// again, keys and clicks, pause, the pointer in full screen, the message box
// on the window's screen, and high-density screens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "display/placement.h"
#include "display/window.h"
#include "window/qt_host.h"
#include "player/show.h"
#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"

namespace vimbra {
namespace {

using test::fixtures;
using test::wait_until;

void let_events_run(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    wait_until([&] { return clock.elapsed() > milliseconds; });
}

// Sends the key press straight to the window and returns only once it has been handled, so any
// command it gives is already recorded when press returns; repeat marks the automatic presses of a
// key held down.
void press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
    QApplication::sendEvent(&window, &event);
}

// Only a press is sent, with no release: the tests rely on the press alone giving the command. The
// point (5, 5) lies inside the window, and the one button pressed is also the only one held.
void click(QWidget& window, Qt::MouseButton button) {
    QPointF at(5, 5);
    QMouseEvent event(QEvent::MouseButtonPress, at, window.mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
}

// As the host turns twips into pixels: to the nearest.
QRect pixels_of(const PictureRect& rect) {
    // Rounds to the nearest pixel at 15 twips per pixel: 1507 twips gives 100.47 and so 100, while
    // 1508 gives 100.53 and so 101.
    auto pixels = [](std::int32_t twips) { return int(std::lround(twips / 15.0)); };
    return {pixels(rect.left), pixels(rect.top), pixels(rect.width), pixels(rect.height)};
}

// A host that ended told the application to leave its event loop, and Qt
// then leaves every event loop at once, the message box's among them,
// until the application's own loop has run again.
void forget_earlier_ends() {
    // The exit is queued for the loop's first pass, so exec returns at once. Running the
    // application's own loop once clears the order to leave that an ended host may have left
    // behind.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Each test gets a fresh host. commands records, in order, every command the window's keys, clicks
// and wheel give.
class Presenting : public ::testing::Test {
protected:
    void SetUp() override {
        // This must run before any event loop the test starts, or a host ended in an earlier test
        // could end this test's message boxes and waits early.
        forget_earlier_ends();
        // The geometry checks compare logical pixels with picture pixels, which only match at one
        // device pixel per pixel.
        if (host.window().devicePixelRatioF() != 1.0) GTEST_SKIP() << "at one device pixel per pixel only";
        // The tests that change the window state wait for this handler to place the picture again.
        host.set_replace_handler([this] { replace_picture(host); });
        host.set_command_handler([this](KeyCommand command) { commands.push_back(command); });
    }

    QtHost host{std::make_unique<test::NullSounds>()};
    std::vector<KeyCommand> commands;
};

TEST_F(Presenting, AStateChangePlacesThePictureAgainAtOnce) {
    host.show_window();
    // The fit is computed from the window's client size in twips, at 15 per pixel, and then turned
    // back with pixels_of. This way the expected rect rounds just as the host's does.
    load_at_natural_size(host, fixtures + "wide.jpg");  // 400 by 100 pixels
    place_picture(host, measure_border_allowance(host));
    PictureElement& element = host.window().picture_element();

    host.window().showMaximized();
    auto scaled = [&] {
        QSize client = host.window().size();
        PictureRect rect = scaled_rect(FitSide::width, client.width() * 15.0f, client.height() * 15.0f, 400 * 15,
                                     100 * 15);
        // client.width() > 400 proves the window really grew past the picture's natural width, so
        // the stretch is real and not the natural size.
        return element.stretched() && element.geometry() == pixels_of(rect) && client.width() > 400;
    };
    EXPECT_TRUE(wait_until(scaled)) << "maximized: " << element.geometry().width() << "x" << element.geometry().height()
                                    << "+" << element.geometry().left() << "+" << element.geometry().top() << " in "
                                    << host.window().width() << "x" << host.window().height();

    host.window().showFullScreen();
    EXPECT_TRUE(wait_until([&] { return host.window().isFullScreen() && scaled(); }))
        << host.window().isFullScreen() << " " << host.window().width() << "x" << host.window().height() << " "
        << host.window().picture_element().geometry().width() << "x" << host.window().picture_element().geometry().height() << "+"
        << host.window().picture_element().geometry().left() << "+" << host.window().picture_element().geometry().top();
    // The host reports full screen as maximized, so code asking for the state treats both alike.
    EXPECT_EQ(host.window_state(), WindowState::maximized) << "full screen counts as maximized";

    host.window().showNormal();
    EXPECT_TRUE(wait_until([&] {
        // Restoring shrinks the window back to the picture's 400 by 100, placed unstretched at the
        // origin.
        return host.window().size() == QSize(400, 100) && element.geometry() == QRect(0, 0, 400, 100) && !element.stretched();
    })) << "restored: the window fits the picture at the origin";
    EXPECT_FALSE(host.has_quit());
}

TEST_F(Presenting, BeforeTheFirstPictureAStateChangeChangesNothing) {
    host.show_window(StartState::maximized);
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    let_events_run(50);
    EXPECT_FALSE(host.has_quit());
    // No picture has been loaded yet, so the element keeps its first geometry and the maximize
    // neither places it nor ends the show.
    EXPECT_EQ(host.window().picture_element().geometry(), QRect(0, 0, 177, 121));
}

TEST_F(Presenting, APictureDecodedForASmallerWindowIsDecodedAgainWhenShownLarger) {
    host.show_window(StartState::maximized);
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    load_at_natural_size(host, fixtures + "photo.jpg");  // 1600 by 1200 pixels
    place_picture(host, measure_border_allowance(host));
    // Maximized on the 800 by 600 offscreen screen, the photo is decoded only as large as it is
    // shown. Restoring fits the window to the photo's natural 1600 by 1200, which needs the full
    // decode.
    ASSERT_LT(host.window().picture_element().picture().width(), 1600) << "decoded for the screen only";
    host.window().showNormal();
    EXPECT_TRUE(wait_until([&] { return host.window().picture_element().picture().size() == QSize(1600, 1200); }));
}

TEST_F(Presenting, KeysAndClicksGiveTheirCommands) {
    host.show_window();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<KeyCommand> commands;
    };
    using enum KeyCommand;
    // An empty list means the key gives no command. Return with no digits typed, the blank keys B
    // and Period, Shift+N, Ctrl+Space and X all give none, and a keypad arrow counts as the plain
    // arrow.
    const Case cases[] = {
        {Qt::Key_Space, Qt::NoModifier, {next}},      {Qt::Key_Right, Qt::NoModifier, {next}},
        {Qt::Key_Down, Qt::NoModifier, {next}},       {Qt::Key_PageDown, Qt::NoModifier, {next}},
        {Qt::Key_N, Qt::NoModifier, {next}},          {Qt::Key_Left, Qt::NoModifier, {back}},
        {Qt::Key_Up, Qt::NoModifier, {back}},         {Qt::Key_PageUp, Qt::NoModifier, {back}},
        {Qt::Key_Backspace, Qt::NoModifier, {back}},  {Qt::Key_Home, Qt::NoModifier, {first}},
        {Qt::Key_End, Qt::NoModifier, {last}},        {Qt::Key_Return, Qt::NoModifier, {}},
        {Qt::Key_B, Qt::NoModifier, {}},              {Qt::Key_Period, Qt::NoModifier, {}},
        {Qt::Key_P, Qt::NoModifier, {pause}},         {Qt::Key_Left, Qt::KeypadModifier, {back}},
        {Qt::Key_N, Qt::ShiftModifier, {}},           {Qt::Key_X, Qt::NoModifier, {}},
        {Qt::Key_Space, Qt::ControlModifier, {}},
        // The media keys; a keyboard's play/pause key comes as Key_MediaPlay.
        {Qt::Key_MediaPlay, Qt::NoModifier, {pause}}, {Qt::Key_MediaTogglePlayPause, Qt::NoModifier, {pause}},
        {Qt::Key_MediaPause, Qt::NoModifier, {pause_only}}, {Qt::Key_MediaNext, Qt::NoModifier, {next}},
        {Qt::Key_MediaPrevious, Qt::NoModifier, {back}},
    };
    for (const auto& c : cases) {
        // The list is cleared before each press, so each case checks that press alone.
        commands.clear();
        press(host.window(), c.key, c.modifiers);
        EXPECT_EQ(commands, c.commands) << "key " << c.key;
    }
    commands.clear();
    // An automatic repeat of Space, as a held key sends, adds no command.
    press(host.window(), Qt::Key_Space, Qt::NoModifier, true);
    EXPECT_EQ(commands, std::vector<KeyCommand>{}) << "a key held down counts once";
    click(host.window(), Qt::LeftButton);
    click(host.window(), Qt::RightButton);
    click(host.window(), Qt::MiddleButton);
    // The left button steps forward and the right steps back; the middle button gives nothing.
    EXPECT_EQ(commands, (std::vector<KeyCommand>{next, back}));
    EXPECT_FALSE(host.has_quit());
}

// Sends a wheel event with only an angle delta, in eighths of a degree, where Qt counts 120 as one
// notch; no pixel delta is set and the direction is not inverted.
void turn_wheel(QWidget& window, QPoint angle_delta) {
    QPointF at(5, 5);
    QWheelEvent event(at, window.mapToGlobal(at), QPoint(), angle_delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &event);
}

TEST_F(Presenting, DigitsThenReturnGoToAPictureByItsNumber) {
    host.show_window();
    std::vector<long> went_to;
    host.set_go_to_handler([&went_to](long number) { went_to.push_back(number); });
    using Keys = std::vector<std::pair<int, Qt::KeyboardModifiers>>;
    const auto none = Qt::NoModifier;
    // Twenty-five nines are more digits than a long holds, so the number must stop at the largest
    // long instead of overflowing.
    Keys nines(25, {Qt::Key_9, none});
    nines.push_back({Qt::Key_Return, none});
    struct Case {
        const char* what;
        Keys keys;
        std::vector<long> went_to;
        std::vector<KeyCommand> commands;
    };
    // "Return alone, or after 0" expects no go-to: neither an empty entry nor the number 0 names a
    // picture. In the Space case the 4 is dropped and Space still steps forward.
    const Case cases[] = {
        {"digits, then Return", {{Qt::Key_1, none}, {Qt::Key_2, none}, {Qt::Key_Return, none}}, {12}, {}},
        {"the keypad's", {{Qt::Key_7, Qt::KeypadModifier}, {Qt::Key_Enter, Qt::KeypadModifier}}, {7}, {}},
        {"with Shift, as on AZERTY", {{Qt::Key_3, Qt::ShiftModifier}, {Qt::Key_Return, none}}, {3}, {}},
        {"another key forgets them", {{Qt::Key_4, none}, {Qt::Key_Space, none}, {Qt::Key_Return, none}}, {},
         {KeyCommand::next}},
        {"Return alone, or after 0", {{Qt::Key_Return, none}, {Qt::Key_0, none}, {Qt::Key_Return, none}}, {}, {}},
        {"more digits than a number holds", nines, {std::numeric_limits<long>::max()}, {}},
        {"digits with Ctrl are no number", {{Qt::Key_5, Qt::ControlModifier}, {Qt::Key_Return, none}}, {}, {}},
    };
    for (const Case& c : cases) {
        went_to.clear();
        commands.clear();
        // Keys of one case are pressed in turn with nothing cleared between them, since the typed
        // digits must carry from one press to the next.
        for (auto [key, modifiers] : c.keys) press(host.window(), key, modifiers);
        EXPECT_EQ(went_to, c.went_to) << c.what;
        EXPECT_EQ(commands, c.commands) << c.what;
    }
}

TEST(PresentingWheel, TheWheelStepsOnePictureANotchAndATouchpadsDeltasAddUp) {
    using enum KeyCommand;
    struct Case {
        const char* what;
        std::vector<QPoint> turns;
        std::vector<KeyCommand> commands;
    };
    // Negative deltas step forward. The touchpad case adds 30 × 3 + 29 = 119, short of a notch;
    // five turns of 30 reach 150 and give one next. The -100 is dropped when the turn reverses,
    // and then 100 + 20 = 120 makes one back. A delta of -240 is two notches, so two nexts.
    const Case cases[] = {
        {"a notch down, then up", {{0, -120}, {0, 120}}, {next, back}},
        {"right and left", {{-120, 0}, {120, 0}}, {next, back}},
        {"a touchpad's small deltas", {{0, -30}, {0, -30}, {0, -30}, {0, -29}}, {}},
        {"make a step once they add up", {{0, -30}, {0, -30}, {0, -30}, {0, -30}, {0, -30}}, {next}},
        {"a turn back starts afresh", {{0, -100}, {0, 100}, {0, 20}}, {back}},
        {"two notches at once", {{0, -240}}, {next, next}},
    };
    for (const Case& c : cases) {
        // A fresh host for each case, so no remainder of a touchpad's small deltas carries over
        // into the next case.
        QtHost host{std::make_unique<test::NullSounds>()};
        std::vector<KeyCommand> commands;
        host.set_command_handler([&commands](KeyCommand command) { commands.push_back(command); });
        host.show_window();
        for (QPoint turn : c.turns) turn_wheel(host.window(), turn);
        EXPECT_EQ(commands, c.commands) << c.what;
    }
}

TEST_F(Presenting, FullScreenKeysToggleItAndEscapeLeavesIt) {
    host.show_window();
    // F11 and F each toggle full screen, so pressing either twice returns the window to normal.
    for (int key : {Qt::Key_F11, Qt::Key_F}) {
        press(host.window(), key);
        EXPECT_TRUE(wait_until([&] { return host.window().isFullScreen(); })) << key;
        press(host.window(), key);
        EXPECT_TRUE(wait_until([&] { return !host.window().isFullScreen(); })) << key;
    }
    host.window().showMaximized();
    ASSERT_TRUE(wait_until([&] { return host.window().isMaximized(); }));
    press(host.window(), Qt::Key_F11);
    ASSERT_TRUE(wait_until([&] { return host.window().isFullScreen(); }));
    press(host.window(), Qt::Key_Escape);
    // Escape returns to the state full screen was entered from, here maximized, and not to normal.
    EXPECT_TRUE(wait_until([&] { return host.window().isMaximized() && !host.window().isFullScreen(); }))
        << "back to the state before";
    // A presenter remote's start button sends F5 and Escape in turn.
    for (int round = 0; round < 2; ++round) {
        press(host.window(), Qt::Key_F5);
        EXPECT_TRUE(wait_until([&] { return host.window().isFullScreen(); }));
        press(host.window(), Qt::Key_F5);
        // A second F5 would toggle full screen off if F5 toggled; the short wait gives such a
        // change time to show.
        let_events_run(50);
        EXPECT_TRUE(host.window().isFullScreen()) << "F5 only enters full screen";
        press(host.window(), Qt::Key_Escape);
        EXPECT_TRUE(wait_until([&] { return !host.window().isFullScreen(); }));
        press(host.window(), Qt::Key_Escape);
        let_events_run(50);
        // Escape outside full screen must neither close nor hide the window. Two rounds prove the
        // F5, Escape pattern of a remote can repeat.
        EXPECT_TRUE(host.window().isVisible()) << "Escape outside full screen does nothing";
    }
    EXPECT_FALSE(host.has_quit());
}

TEST_F(Presenting, BlankKeysCoverThePictureUntilPressedAgainWhileTheShowGoesOn) {
    host.show_window();
    load_at_natural_size(host, fixtures + "red.jpg");
    place_picture(host, measure_border_allowance(host));
    PlayerWindow& window = host.window();
    // The colour is grabbed from the window as drawn, at the centre of the picture's place, so a
    // blank covering the picture is seen.
    auto centre = [&] {
        return window.grab().toImage().pixelColor(window.picture_element().geometry().center());
    };
    const QColor red = centre();
    ASSERT_GT(red.red(), 200) << "red.jpg shows";
    struct Case {
        int key;
        Blank blank;
        QColor colour;
    };
    // B and Period toggle black, while Comma and W toggle white. A blank key of the other colour
    // switches colour directly, as Comma after Period and Period after W show. Colours are
    // compared within 8 per channel to allow for encoding.
    const Case cases[] = {
        {Qt::Key_B, Blank::black, Qt::black},      {Qt::Key_B, Blank::none, red},
        {Qt::Key_Period, Blank::black, Qt::black}, {Qt::Key_Comma, Blank::white, Qt::white},
        {Qt::Key_W, Blank::none, red},             {Qt::Key_W, Blank::white, Qt::white},
        {Qt::Key_Period, Blank::black, Qt::black}, {Qt::Key_Period, Blank::none, red},
    };
    for (const auto& c : cases) {
        press(window, c.key);
        EXPECT_EQ(window.blank(), c.blank) << c.key;
        QColor shown = centre();
        EXPECT_TRUE(std::abs(shown.red() - c.colour.red()) < 8 && std::abs(shown.green() - c.colour.green()) < 8 &&
                    std::abs(shown.blue() - c.colour.blue()) < 8)
            << c.key << " shows " << shown.name().toStdString();
    }
    // A pause under a blank keeps its mark hidden until the blank ends.
    press(window, Qt::Key_B);
    // Pausing while blanked keeps the pause mark hidden until the blank lifts.
    window.set_paused(true);
    EXPECT_FALSE(window.paused_mark_shown());
    // A new picture while blanked stays hidden.
    load_at_natural_size(host, fixtures + "blue.gif");
    place_picture(host, measure_border_allowance(host));
    // The newly placed picture stays under the black blank until B is pressed again.
    EXPECT_EQ(centre(), QColor(Qt::black));
    press(window, Qt::Key_B);
    EXPECT_TRUE(window.paused_mark_shown());
    EXPECT_GT(centre().blue(), 200);
    // None of the blank presses reached the command handler.
    EXPECT_EQ(commands, std::vector<KeyCommand>{}) << "blanking is the window's alone";
}

TEST(PresentingQuit, QuitKeysEndTheShowAsTheCloseButtonDoes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // Each quit key gets its own host, because a host that has quit stays quit.
    for (Case c : {Case{Qt::Key_Q, Qt::NoModifier}, Case{Qt::Key_Q, Qt::ControlModifier},
                   Case{Qt::Key_W, Qt::ControlModifier}, Case{Qt::Key_MediaStop, Qt::NoModifier}}) {
        QtHost host{std::make_unique<test::NullSounds>()};
        host.show_window();
        press(host.window(), c.key, c.modifiers);
        EXPECT_TRUE(host.has_quit()) << c.key;
    }
}

TEST_F(Presenting, NoCommandRunsDuringAStepBehindTheBoxOrAfterTheEnd) {
    int during_box = -1;
    // Each step presses Space during the step and then opens a message box. While the box waits in
    // its own loop, the queued timer presses Space and F11, records how many commands arrived and
    // closes the box with OK.
    host.set_tick_handler([&] {
        press(host.window(), Qt::Key_Space);  // during the step
        QTimer::singleShot(50, [&] {
            press(host.window(), Qt::Key_Space);
            press(host.window(), Qt::Key_F11);
            // Only the command count is read here; the F11 is checked after the box closes, as the
            // window not being full screen.
            during_box = int(commands.size());
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        host.message_box(" 62: Input past end of file");
        // Quitting right after the box closes; the Space pressed after quit must give no command
        // either.
        host.quit(0);
    });
    host.show_window();
    host.set_timer_interval(1);
    ASSERT_TRUE(wait_until([&] { return host.has_quit(); }));
    EXPECT_EQ(during_box, 0);
    EXPECT_FALSE(host.window().isFullScreen());
    press(host.window(), Qt::Key_Space);
    EXPECT_TRUE(commands.empty());
}

TEST_F(Presenting, GoingBackInTheScriptStartsTheDecodingAheadFromThere) {
    std::vector<std::uint64_t> restarts;
    bool skipped_first = false;
    host.set_decode_ahead(std::make_unique<DecodeAhead>(
        [&](std::uint64_t offset, bool skip_first, QSize) {
            // The first start at offset 0 with no skip is the ordinary one. Only a start
            // elsewhere, or one skipping its first picture, counts as a restart.
            if (offset != 0 || skip_first) restarts.push_back(offset);
            skipped_first = skip_first;
            // The factory makes no prefetch; only the offsets it is asked for matter here.
            return std::unique_ptr<PicturePrefetch>();
        },
        QSize()));
    host.open_script(fixtures + "show.txt");  // lines end in CR LF
    host.next_script_line();
    host.next_script_line();
    ASSERT_EQ(host.script_line_start(), (LineStart{12, 2}));
    host.seek_script({0, 1});
    // The line comes back without the file's CR.
    EXPECT_EQ(host.next_script_line(), "red.jpg, 1");
    // Once the step there asks for its picture, past which it goes on.
    EXPECT_TRUE(restarts.empty());
    host.load_picture(fixtures + "red.jpg");
    EXPECT_EQ(restarts, std::vector<std::uint64_t>{0});
    // The restart skips the first picture because that step is already taking it.
    EXPECT_TRUE(skipped_first);
}

TEST_F(Presenting, GoingBackShowsThePictureBeforeAsItWasShownUnlessItChangedOrWasAnAnimation) {
    // The show's course is the test's: nothing is decoded ahead.
    host.set_decode_ahead(std::make_unique<DecodeAhead>(
        [](std::uint64_t, bool, QSize) { return std::unique_ptr<PicturePrefetch>(); }, QSize()));
    host.show_window();
    host.open_script(fixtures + "show.txt");  // only for going back in
    test::ScratchFolder folder("back");
    std::string slide = (folder / "slide.jpg").string();
    std::filesystem::copy_file(fixtures + "red.jpg", slide);
    const PictureElement& element = host.window().picture_element();
    auto back_to = [&](const std::string& name) {
        host.seek_script({0, 1});
        host.load_picture(name);
    };

    host.load_picture(slide);
    // A QImage's cacheKey stays the same only while the same pixel data is kept, so it shows
    // whether going back decoded the picture again.
    qint64 shown = element.picture().cacheKey();
    host.load_picture(fixtures + "green.bmp");
    back_to(slide);
    EXPECT_EQ(element.picture().cacheKey(), shown) << "the pixels kept, not decoded again";
    EXPECT_EQ(element.natural_size(), QSize(320, 200));

    host.load_picture(fixtures + "green.bmp");
    // Overwriting the slide with wide.jpg changes its natural size to 400 by 100, which shows that
    // the picture was decoded again.
    std::filesystem::copy_file(fixtures + "wide.jpg", slide, std::filesystem::copy_options::overwrite_existing);
    back_to(slide);
    EXPECT_EQ(element.natural_size(), QSize(400, 100)) << "a file changed since is decoded again";

    host.load_picture(fixtures + "frames.gif");
    host.load_picture(fixtures + "green.bmp");
    back_to(fixtures + "frames.gif");
    EXPECT_TRUE(element.animating()) << "an animation starts again from its file";
}

TEST_F(Presenting, PauseHoldsTheCountWithWhatWasLeftAndShowsAMark) {
    int ticks = 0;
    host.set_tick_handler([&] { ++ticks; });
    host.show_window();
    // With a 400 ms interval, pausing after about 100 ms should leave about 300 ms to run once the
    // show resumes.
    host.set_timer_interval(400);
    let_events_run(100);
    host.set_paused(true);
    EXPECT_TRUE(host.window().paused_mark_shown());
    QImage shown = host.window().grab().toImage();
    QRect corner(shown.width() - 48, 0, 48, 48);
    bool light = false;
    // The 48 by 48 corner is searched for any light pixel, where the mark would be drawn.
    for (int y = corner.top(); y < corner.bottom(); ++y) {
        for (int x = corner.left(); x < corner.right(); ++x) light = light || qGray(shown.pixel(x, y)) > 200;
    }
    EXPECT_TRUE(light) << "the mark in the top right corner";
    // Waiting 600 ms runs past the whole interval, so a timer not held by the pause would already
    // have ticked.
    let_events_run(600);
    EXPECT_EQ(ticks, 0) << "held past the interval";
    QElapsedTimer resumed;
    resumed.start();
    host.set_paused(false);
    EXPECT_FALSE(host.window().paused_mark_shown());
    ASSERT_TRUE(wait_until([&] { return ticks == 1; }));
    // Under 380 ms shows that the remaining part of the interval was kept, not a fresh 400 ms.
    EXPECT_LT(resumed.elapsed(), 380) << "what was left of the interval, not all of it";
}

TEST_F(Presenting, TheMarkKeyShowsThePositionAndTheHoldLeftInACorner) {
    long picture = 3;
    host.set_position_source([&picture] { return Whereabouts{picture, 12}; });
    host.set_tick_handler([] {});
    host.show_window();
    host.load_picture(fixtures + "/red.jpg");
    // An interval of 30000 ms reads as 0:30 left in the mark.
    host.set_timer_interval(30000);
    const PositionMark& mark = host.position_mark();
    EXPECT_FALSE(mark.isVisible()) << "off until asked for";
    press(host.window(), Qt::Key_I);
    ASSERT_TRUE(mark.isVisible());
    EXPECT_EQ(mark.text(), QStringLiteral("picture 3 of 12 \u00b7 0:30 left"));
    EXPECT_LT(mark.geometry().left(), 40);
    EXPECT_GT(mark.geometry().bottom(), host.window().height() - 40) << "in the bottom left corner";
    QImage shown = host.window().grab().toImage();
    bool light = false;
    // Light pixels are searched along the mark's middle row to show its text is drawn onto the
    // window.
    for (int x = mark.geometry().left(); x < mark.geometry().right(); ++x) {
        light = light || qGray(shown.pixel(x, mark.geometry().center().y())) > 200;
    }
    EXPECT_TRUE(light) << "its text drawn on the show";

    // The position source is read again with no call from the test, so the mark must refresh on
    // its own.
    picture = 4;
    ASSERT_TRUE(wait_until([&] { return mark.text().startsWith(QStringLiteral("picture 4 of 12")); }))
        << "it follows the show on its own";
    host.set_paused(true);
    ASSERT_TRUE(wait_until([&] { return mark.text().contains(QStringLiteral("paused, 0:")); }));
    press(host.window(), Qt::Key_B);
    // A blank hides the mark along with the picture, and ending the blank brings the mark back.
    EXPECT_FALSE(mark.isVisible()) << "the audience sees the blank alone";
    press(host.window(), Qt::Key_B);
    EXPECT_TRUE(mark.isVisible());
    host.window().resize(500, 300);
    // After the resize the mark moves with the new bottom edge.
    EXPECT_GT(mark.geometry().bottom(), 300 - 40) << "kept in its corner";
    press(host.window(), Qt::Key_I);
    EXPECT_FALSE(mark.isVisible());
    host.set_paused(false);
}

TEST_F(Presenting, ThePointerHidesInFullScreenAfterASecondAndShowsOnMotion) {
    host.show_window(StartState::full_screen);
    ASSERT_TRUE(wait_until([&] { return host.window().isFullScreen(); }));
    QPointF at(10, 10);
    QMouseEvent move(QEvent::MouseMove, at, host.window().mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&host.window(), &move);
    EXPECT_FALSE(host.window().pointer_hidden());
    // The pointer hides after about a second without motion; five seconds leaves room on a slow
    // machine.
    EXPECT_TRUE(wait_until([&] { return host.window().pointer_hidden(); }, 5000));
    EXPECT_EQ(host.window().cursor().shape(), Qt::BlankCursor);
    QApplication::sendEvent(&host.window(), &move);
    EXPECT_FALSE(host.window().pointer_hidden());
    EXPECT_NE(host.window().cursor().shape(), Qt::BlankCursor);
}

TEST_F(Presenting, TheMessageBoxIsCentredOnTheScreenEvenOverAWindowLargerThanIt) {
    host.show_window();
    // The size is given in twips at 15 per pixel: 3000 by 2000 pixels, far larger than the screen.
    host.set_outer_size(3000 * 15, 2000 * 15);  // the offscreen screen is 800 by 600
    QRect box_geometry;
    host.set_tick_handler([&] {
        QTimer::singleShot(50, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    box_geometry = box->geometry();
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        host.message_box(" 53: File not found");
        host.quit(1);
    });
    host.set_timer_interval(1);
    ASSERT_TRUE(wait_until([&] { return host.has_quit(); }));
    QPoint centre = host.window().screen()->availableGeometry().center();
    // The box must be centred on the screen's available area, within 40 pixels, and not on the
    // oversized window.
    EXPECT_LE((box_geometry.center() - centre).manhattanLength(), 40)
        << box_geometry.center().x() << "," << box_geometry.center().y();
    EXPECT_GE(box_geometry.width(), 280) << "room for the title beside the window manager's buttons";
}

// Run with QT_SCALE_FACTOR=2: one picture pixel on one device pixel.
TEST(HighDensity, APictureAtNaturalSizeShowsOnePixelOnOneDevicePixel) {
    QtHost host{std::make_unique<test::NullSounds>()};
    // Under a scale factor of 2, one picture pixel spans half a logical pixel.
    if (host.window().devicePixelRatioF() != 2.0) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    host.show_window();
    load_at_natural_size(host, fixtures + "checker.bmp");  // 200 by 120, a one-pixel checkerboard
    place_picture(host, measure_border_allowance(host));
    // Twips still count 15 per logical pixel, so the 200 by 120 checkerboard measures 100 by 60
    // logical pixels, which is 1500 by 900 twips.
    EXPECT_EQ(host.twips_per_pixel_x(), 15.0) << "twips still from the logical resolution";
    EXPECT_EQ(host.picture_width(), 100 * 15);
    EXPECT_EQ(host.picture_height(), 60 * 15);
    EXPECT_EQ(host.window().size(), QSize(100, 60));
    QImage shown = host.window().grab().toImage();
    ASSERT_EQ(shown.size(), QSize(200, 120));
    // Every seventh pixel is compared with its right and lower neighbours. In a one-pixel
    // checkerboard they always differ unless scaling has blurred or doubled the pixels.
    for (int y = 0; y < 119; y += 7) {
        for (int x = 0; x < 199; x += 7) {
            ASSERT_NE(shown.pixel(x, y), shown.pixel(x + 1, y)) << x << "," << y;
            ASSERT_NE(shown.pixel(x, y), shown.pixel(x, y + 1)) << x << "," << y;
        }
    }
}

TEST(HighDensity, AScaledPictureIsDecodedAtDeviceResolution) {
    QtHost host{std::make_unique<test::NullSounds>()};
    if (host.window().devicePixelRatioF() != 2.0) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    host.show_window(StartState::maximized);
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    load_at_natural_size(host, fixtures + "photo.jpg");  // 1600 by 1200
    place_picture(host, measure_border_allowance(host));
    // The window's logical size times 2 gives its size in device pixels, which the decode is
    // fitted to with its proportions kept.
    QSize device = host.window().size() * 2;
    EXPECT_EQ(host.window().picture_element().picture().size(), QSize(1600, 1200).scaled(device, Qt::KeepAspectRatio));
    EXPECT_EQ(host.window().grab().toImage().size(), device);
}

}  // namespace
}  // namespace vimbra
