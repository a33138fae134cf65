/*
 * Drives a QtHost with silent sounds through showing its window, loading pictures at their natural
 * size, fitting or placing the window around them, and refusing bad sizes, paths and intervals
 * with the expected failure numbers. It also covers titles, ticks, the message box, commands and
 * quitting. Each fixture test gets a fresh host, and checks what is shown by grabbing the window
 * into an image. Sizes are given in twips, at 15 per pixel under the assumed 96 dots per inch.
 * Timer tests install a tick handler before setting an interval, so the first tick has something
 * to run. Two suites call window_title_text and frame_size_around directly, with no host.
 */
#include "window/qt_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "decoding/decode_ahead.h"
#include "decoding/picture_prefetch.h"
#include "display/placement.h"
#include "display/window.h"
#include "support/failure_number.h"
#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"

namespace vimbra {
namespace {

using test::failure_number;
using test::fixtures;
using test::wait_until;

// The colour at a point of what the window shows.
QRgb shown_at(QtHost& host, int x, int y) { return host.window().grab().toImage().pixel(x, y); }

// Each test builds its own host, so state such as the loaded picture, the timer and the quit flag
// never carries from one test to the next.
class QtHostTest : public ::testing::Test {
protected:
    // Sounds are not under test here.
    QtHost host{std::make_unique<test::NullSounds>()};
};

TEST_F(QtHostTest, TheWindowStartsBlackAndTitledForm1) {
    host.show_window();
    // Every twip figure below is a pixel count times 15, so the test stops here rather than
    // reporting a cascade of wrong sizes on another screen density.
    ASSERT_EQ(host.twips_per_pixel_x(), 15.0) << "the tests assume 96 dots per inch";
    EXPECT_EQ(host.window().windowTitle(), "Form1");
    EXPECT_EQ(host.client_width(), 4680);
    // 3192 / 15 = 212.8 pixels, rounded to 213, which reads back as 213 * 15 = 3195 twips.
    EXPECT_EQ(host.client_height(), 3195);  // 3192 twips, to the nearest pixel
    // 2655 / 15 = 177 and 1815 / 15 = 121 pixels before any picture is loaded.
    EXPECT_EQ(host.picture_width(), 2655);
    EXPECT_EQ(host.picture_height(), 1815);
    EXPECT_EQ(host.window().picture_element().pos(), QPoint(0, 0));
    EXPECT_FALSE(host.window().picture_element().stretched());
    EXPECT_EQ(host.window_state(), WindowState::normal);
    QImage shown = host.window().grab().toImage();
    // The grab covers the client area: 4680 / 15 = 312 by 3195 / 15 = 213 pixels.
    EXPECT_EQ(shown.size(), QSize(312, 213));
    // Two opposite corners and an inner point must all be black.
    for (QPoint p : {QPoint(0, 0), QPoint(100, 100), QPoint(311, 212)}) EXPECT_EQ(shown.pixel(p), qRgb(0, 0, 0));
}

TEST_F(QtHostTest, PicturesTakeTheirNaturalSize) {
    struct Case {
        const char* name;
        float width, height;
        QRgb colour;
    };
    // Expected sizes are the files' pixel sizes times 15. Colours are compared within 4 per
    // channel, since decoding, JPEG above all, may shift them slightly.
    const Case cases[] = {
        {"red.jpg", 320 * 15, 200 * 15, qRgb(220, 30, 30)},
        {"green.bmp", 200 * 15, 300 * 15, qRgb(30, 200, 30)},
        {"blue.gif", 160 * 15, 120 * 15, qRgb(0, 0, 255)},
    };
    host.show_window();
    for (const auto& c : cases) {
        // Each load replaces the previous picture, with nothing reset in between.
        load_at_natural_size(host, fixtures + c.name);
        EXPECT_EQ(host.picture_width(), c.width) << c.name;
        EXPECT_EQ(host.picture_height(), c.height) << c.name;
        // The point (10, 10) lies inside even the smallest picture, 160 by 120.
        QColor shown(shown_at(host, 10, 10));
        QColor expected(c.colour);
        EXPECT_NEAR(shown.red(), expected.red(), 4) << c.name;
        EXPECT_NEAR(shown.green(), expected.green(), 4) << c.name;
        EXPECT_NEAR(shown.blue(), expected.blue(), 4) << c.name;
    }
}

TEST_F(QtHostTest, JpegsAreTurnedAsTheirExifSaysAndATruncatedOneStillShows) {
    host.show_window();
    load_at_natural_size(host, fixtures + "rotated.jpg");  // stored 320 by 200, red left
    // The window is fitted to the turned 200 by 320 picture so that the pixel at (100, 310) is
    // inside the client area.
    fit_window_to_picture(host, measure_border_allowance(host));
    // After turning, the sides swap: 200 * 15 = 3000 twips wide and 320 * 15 = 4800 high.
    EXPECT_EQ(host.picture_width(), 200 * 15);
    EXPECT_EQ(host.picture_height(), 320 * 15);
    EXPECT_GT(QColor(shown_at(host, 100, 10)).red(), 200) << "red is on top once turned";
    EXPECT_GT(QColor(shown_at(host, 100, 310)).blue(), 200);

    load_at_natural_size(host, fixtures + "truncated.jpg");
    // A truncated JPEG still loads and keeps its declared 320 pixel width.
    EXPECT_EQ(host.picture_width(), 320 * 15);
}

TEST_F(QtHostTest, AMaximizedWindowDecodesNoMorePixelsThanItShows) {
    host.window().showMaximized();
    // The maximized state arrives through the window system later, so the size is read only once
    // the host reports it.
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    QSize client = host.window().size();
    load_at_natural_size(host, fixtures + "photo.jpg");  // 1600 by 1200
    // The element reports the natural size in twips even though fewer pixels are kept.
    EXPECT_EQ(host.picture_width(), 1600 * 15) << "the picture element keeps the natural size";
    EXPECT_EQ(host.picture_height(), 1200 * 15);
    // With a 1920 by 1000 client, for example, the kept picture is 1333 by 1000, the largest with
    // the 4:3 ratio that fits.
    EXPECT_EQ(host.window().picture_element().picture().size(), QSize(1600, 1200).scaled(client, Qt::KeepAspectRatio));
}

TEST_F(QtHostTest, AFailedLoadLeavesThePictureElementAsItWas) {
    struct Case {
        std::string name;
        int failure;
    };
    // Each bad name must fail with its own number and leave the earlier red.jpg in place. The "."
    // case names a folder.
    const Case cases[] = {
        {"missing.jpg", 53},
        {"no-folder/x.jpg", 76},
        {"", 52},
        {".", 75},
        {"text.jpg", 481},
        {"huge.bmp", 7},
        {"huge.gif", 7},
        {"pixmap.bmp", 481},  // a format whose size claim is not checked is not decoded
    };
    std::string pixmap = fixtures + "pixmap.bmp";
    // The file is rewritten on every run. It holds a binary PPM header for 4 by 4 pixels at 255
    // levels, then 48 = 4 * 4 * 3 bytes, under a .bmp name.
    std::ofstream(pixmap, std::ios::binary) << "P6\n4 4\n255\n" << std::string(48, '\x7f');
    // A good picture is loaded first so every failure can be checked against it.
    load_at_natural_size(host, fixtures + "red.jpg");
    for (const auto& c : cases) {
        // The empty case passes an empty path itself, not the fixtures folder.
        std::string name = c.name.empty() ? "" : fixtures + c.name;
        // failure_number runs the call and gives the number it failed with, or 0 when it succeeds.
        EXPECT_EQ(failure_number([&] { load_at_natural_size(host, name); }), c.failure) << c.name;
        EXPECT_EQ(host.picture_width(), 320 * 15) << c.name;
        // The element still holds the earlier pixels, not an emptied picture.
        EXPECT_FALSE(host.window().picture_element().picture().isNull()) << c.name;
    }
}

TEST_F(QtHostTest, FittingTheWindowGivesTheClientAreaThePictureSize) {
    host.show_window();
    load_at_natural_size(host, fixtures + "green.bmp");
    fit_window_to_picture(host, measure_border_allowance(host));
    EXPECT_EQ(host.client_width(), 200 * 15);
    EXPECT_EQ(host.client_height(), 300 * 15);
    // The window widget's own size is the client size, 3000 / 15 by 4500 / 15 pixels.
    EXPECT_EQ(host.window().size(), QSize(200, 300));
    // A negative width and one far beyond any screen are both refused with 380.
    EXPECT_EQ(failure_number([&] { host.set_outer_size(-15, 100); }), 380);
    EXPECT_EQ(failure_number([&] { host.set_outer_size(1e12f, 100); }), 380);
}

TEST_F(QtHostTest, AWindowLargerThanX11CanMeasureIsRefused) {
    host.show_window();
    // set_outer_size takes twips, so pixel counts are multiplied by each axis's factor.
    float px = float(host.twips_per_pixel_x()), py = float(host.twips_per_pixel_y());
    // Exactly max_window_side pixels is accepted and becomes the frame width.
    EXPECT_EQ(failure_number([&] { host.set_outer_size(max_window_side * px, 10 * py); }), 0);
    EXPECT_EQ(host.window().frameGeometry().width(), max_window_side);
    EXPECT_EQ(failure_number([&] { host.set_outer_size((max_window_side + 1) * px, 10 * py); }), 380);
    EXPECT_EQ(failure_number([&] { host.set_outer_size(10 * px, (max_window_side + 1) * py); }), 380);
    // The frame keeps the last accepted size after both refusals.
    EXPECT_EQ(host.window().frameGeometry().size(), QSize(max_window_side, 10)) << "a refused size changes nothing";
}

TEST_F(QtHostTest, AMaximizedWindowShowsThePictureScaledAndCentredOnBlack) {
    host.window().showMaximized();
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    load_at_natural_size(host, fixtures + "wide.jpg");  // 400 by 100 pixels
    // The border allowance is measured in the maximized state and handed to the placement.
    place_picture(host, measure_border_allowance(host));

    float cw = host.client_width(), ch = host.client_height();
    // The expected placement comes from scaled_rect fitting the width, in twips, and is divided by
    // 15 to compare with the element's pixel geometry.
    PictureRect rect = scaled_rect(FitSide::width, cw, ch, 400 * 15, 100 * 15);
    const PictureElement& element = host.window().picture_element();
    EXPECT_TRUE(element.stretched());
    EXPECT_EQ(element.geometry(), QRect(rect.left / 15, rect.top / 15, rect.width / 15, rect.height / 15));
    QImage shown = host.window().grab().toImage();
    QRect inside = element.geometry();
    // The centre must be red, a point just inside the corner must match it, and points 2 pixels
    // above and below must be black. A 4:1 picture fitted to the width leaves bands there.
    EXPECT_EQ(QColor(shown.pixel(inside.center())).red() > 200, true);
    EXPECT_EQ(shown.pixel(inside.left() + 2, inside.top() + 2), shown.pixel(inside.center()));
    EXPECT_EQ(shown.pixel(inside.center().x(), inside.top() - 2), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(inside.center().x(), inside.bottom() + 2), qRgb(0, 0, 0));

    // The next picture, placed after the window is restored, sits at the
    // client origin, whole inside the window fitted to it.
    host.window().showNormal();
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::normal; }));
    // The border is measured again once the window is normal, since the placement below fits the
    // window around the picture.
    BorderAllowance border = measure_border_allowance(host);
    load_at_natural_size(host, fixtures + "blue.gif");
    place_picture(host, border);
    // element still refers to the same picture element, which now shows unscaled.
    EXPECT_FALSE(element.stretched());
    EXPECT_EQ(element.geometry(), QRect(0, 0, 160, 120));
    EXPECT_EQ(host.window().size(), QSize(160, 120));
    // (150, 110) lies inside the 160 by 120 picture, near its far corner.
    EXPECT_EQ(QColor(shown_at(host, 150, 110)).blue(), 255);
}

TEST_F(QtHostTest, TheTitleShowsTheTextAsWritten) {
    host.show_window();
    // The titles hold Qt's "[*]" placeholder, a UTF-8 accent and tags that look like rich text.
    // Each must reach the native window unchanged.
    const std::string titles[] = {"a[*]b.jpg", "caf\xc3\xa9.gif", "<b>bold</b>.bmp", "notes"};
    for (const auto& title : titles) {
        host.set_title(title);
        host.set_tick_handler([] {});
        host.set_timer_interval(1);
        // The native window handle's title is checked, as that is what the window system shows.
        ASSERT_TRUE(wait_until([&] { return host.window().windowHandle()->title() == QString::fromStdString(title); }))
            << title << " shown as " << host.window().windowHandle()->title().toStdString();
    }
}

TEST_F(QtHostTest, APictureLineHasItsTitleOnTheWindowWhileItsPictureLoads) {
    host.show_window();
    QWindow* native = host.window().windowHandle();
    std::atomic<bool> titled = false;
    // The handler runs on the GUI thread while the worker reads titled, hence the atomic.
    QObject::connect(native, &QWindow::windowTitleChanged, native,
                     [&](const QString& title) { titled = title == QStringLiteral("slow.jpg"); });
    // The decode cannot begin before the window bears the name, or a while,
    // so that the step waits for it as for a slow picture.
    std::atomic<bool> titled_while_loading = false;
    const std::string picture = fixtures + "red.jpg";
    // The decode-ahead factory makes one prefetch. Its worker withholds red.jpg until the native
    // title reads slow.jpg, then records whether it did.
    host.set_decode_ahead(std::make_unique<DecodeAhead>(
        [&](std::uint64_t, bool, QSize) {
            return std::make_unique<PicturePrefetch>(
                [&, given = false](const std::atomic<bool>& stop) mutable -> std::optional<std::string> {
                    // The prefetch gives the picture on its first call only, and nullopt after
                    // that.
                    if (given) return std::nullopt;
                    given = true;
                    // On the worker, with no events of its own to run: a plain poll.
                    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    // The stop flag lets the prefetch be cancelled. The 10 second deadline turns a
                    // title that never comes into a failed expectation instead of a hang.
                    while (!titled && !stop && std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    titled_while_loading = titled.load();
                    return picture;
                });
        },
        QSize()));
    // The title is set before load_picture, and the checks right after rely on load_picture having
    // finished the decode.
    host.set_title("slow.jpg");
    host.load_picture(picture);
    EXPECT_TRUE(titled_while_loading) << "the title came with the pixels, not before";
    EXPECT_EQ(native->title(), "slow.jpg");
    EXPECT_EQ(host.window().picture_element().natural_size(), QSize(320, 200)) << "the picture is the one loaded";
}

TEST(WindowTitleText, AHugeTitleIsCutAtACharacterBoundary) {
    // One byte of "a", then 3 MiB of lone 0xE9 bytes.
    std::string title = "a" + std::string(3 * 1024 * 1024, '\xe9');  // invalid UTF-8 on purpose
    // The extra 1 allows for the appended ellipsis character.
    EXPECT_LE(window_title_text(title).size(), qsizetype(max_title_bytes) + 1);
    std::string accents;
    // 3000 accented characters take 6000 bytes of UTF-8, enough to be cut.
    for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";
    QString text = window_title_text(accents);
    EXPECT_TRUE(text.endsWith(QChar(0x2026)));
    text.chop(1);
    // Once the ellipsis is dropped, every remaining character must be a whole é.
    EXPECT_EQ(text, QString(text.size(), QChar(0xe9))) << "no character was cut in half";
    EXPECT_EQ(window_title_text("short"), "short");
    EXPECT_EQ(window_title_text(""), " ") << "Qt would show the application's name";
}

TEST(WindowFrame, ASideTheWindowManagerHasNotBuiltYetAddsNothing) {
    struct Case {
        const char* what;
        QRect client, frame;
        QSize added;
    };
    // frame_size_around gives the width and height the frame adds to the client. In the title bar
    // case, the client at (101, 124) sized 400 by 100 inside a frame at (100, 100) sized 402 by
    // 125 adds 2 and 25.
    const Case cases[] = {
        {"no frame", {0, 0, 2560, 1440}, {0, 0, 2560, 1440}, {0, 0}},
        {"borders and a title bar", {101, 124, 400, 100}, {100, 100, 402, 125}, {2, 25}},
        // As openbox's frame of a full-screen window is read before the
        // window manager has sized it: the border worked out from it would
        // leave the short range.
        {"a frame of 1 x 1 still", {0, 0, 2560, 1440}, {0, 0, 1, 1}, {0, 0}},
        {"a frame shorter on one side", {10, 30, 300, 200}, {0, 0, 200, 500}, {10, 30 + 270}},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_size_around(c.client, c.frame), c.added) << c.what;
}

TEST_F(QtHostTest, TheTimerTicksAtItsIntervalStopsAtZeroAndRefusesNegatives) {
    int ticks = 0;
    host.set_tick_handler([&] { ++ticks; });
    host.set_timer_interval(20);
    // At 20 ms three ticks come well within the wait.
    EXPECT_TRUE(wait_until([&] { return ticks >= 3; }));
    host.set_timer_interval(0);
    int stopped_at = ticks;
    QElapsedTimer clock;
    clock.start();
    wait_until([&] { return clock.elapsed() > 200; });
    // After 200 ms with the interval at 0, no tick has been added.
    EXPECT_EQ(ticks, stopped_at);
    // A negative interval is refused with 380.
    EXPECT_EQ(failure_number([&] { host.set_timer_interval(-1000); }), 380);
}

TEST_F(QtHostTest, AStepSlowedByItsPictureStillGetsItsWholeHoldAfterIt) {
    // The step loads a large picture and takes at least twice the hold in
    // all; the hold still counts from its set, once the picture is placed.
    const int hold = 150;
    QElapsedTimer clock;
    qint64 set_at = -1, next_tick_at = -1;
    int ticks = 0;
    // The first tick loads a 6000 by 2000 picture and spins until 300 ms have passed, without
    // running events, then sets the hold. The second tick stamps its time and stops the timer.
    host.set_tick_handler([&] {
        if (++ticks == 1) {
            QElapsedTimer step;
            step.start();
            host.load_picture(fixtures + "panorama.jpg");  // 6000 by 2000
            while (step.elapsed() < 2 * hold) {
            }
            set_at = clock.nsecsElapsed();
            host.set_timer_interval(hold);
        } else if (ticks == 2) {
            next_tick_at = clock.nsecsElapsed();
            host.set_timer_interval(0);
        }
    });
    clock.start();
    host.show_window();
    ASSERT_TRUE(wait_until([&] { return ticks >= 2; }));
    // Qt's precise timers never fire early; the millisecond spared is the
    // clocks' rounding.
    EXPECT_GE(next_tick_at - set_at, (hold - 1) * 1000000LL);
}

TEST_F(QtHostTest, TicksNeverOverlapNorRunBehindTheMessageBox) {
    int ticks = 0;
    int inside = 0, overlapping = 0;
    QString title, text;
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::Warning;
    // Any tick that arrives while a step is still inside counts as overlapping and returns at
    // once.
    host.set_tick_handler([&] {
        ++ticks;
        if (inside > 0) {
            ++overlapping;
            return;
        }
        ++inside;
        // A step that lets the event loop run, with the timer running, as a
        // step does while it decodes or waits on the window system.
        host.set_timer_interval(1);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        --inside;
        // Read the box from outside the step, then dismiss it.
        QTimer::singleShot(100, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    title = box->windowTitle();
                    text = box->text();
                    icon = box->icon();
                    buttons = int(box->buttons().size());
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        // The box is shown with the 1 ms timer still set. The single tick counted means none ran
        // behind it either.
        host.message_box(" 62: Input past end of file");
    });
    host.show_window();
    host.set_timer_interval(1);
    ASSERT_TRUE(wait_until([&] { return !title.isEmpty(); }));
    EXPECT_EQ(overlapping, 0);
    EXPECT_EQ(ticks, 1);
    // The box bears the program's title, no icon and one Ok button.
    EXPECT_EQ(title, "Vimbra");
    EXPECT_EQ(text, " 62: Input past end of file");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, 1);
}

TEST_F(QtHostTest, ATickOrCommandThatThrowsLeavesTheNextOnesRunning) {
    int commands = 0;
    host.set_command_handler([&](KeyCommand) {
        // Only the first command throws. bad_alloc leaves command, and the handler stays installed
        // for the second.
        if (++commands == 1) throw std::bad_alloc();
    });
    EXPECT_THROW(host.command(KeyCommand::next), std::bad_alloc);
    host.command(KeyCommand::next);
    EXPECT_EQ(commands, 2);
    int ticks = 0;
    host.set_tick_handler([&] { ++ticks; });
    host.set_timer_interval(1);
    // A tick still arrives after the command that threw.
    EXPECT_TRUE(wait_until([&] { return ticks > 0; }));
}

TEST_F(QtHostTest, QuittingClosesTheScriptAndStopsTheTicks) {
    int ticks = 0;
    host.set_tick_handler([&] { ++ticks; });
    host.open_script(fixtures + "show.txt");
    // Quitting marks the host as quit and makes the script unreadable, with failure 52.
    host.quit(0);
    EXPECT_TRUE(host.has_quit());
    EXPECT_EQ(failure_number([&] { host.next_script_line(); }), 52);
    host.set_timer_interval(1);
    QElapsedTimer clock;
    clock.start();
    // Over 100 ms with a 1 ms interval set after quitting, no tick may arrive.
    wait_until([&] { return clock.elapsed() > 100; });
    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace vimbra
