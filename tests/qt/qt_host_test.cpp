#include "host/qt_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <fstream>
#include <functional>
#include <string>

#include "display/placement.h"
#include "display/window.h"

namespace vimbra {
namespace {

const std::string fixtures = VIMBRA_FIXTURES "/";

// Sounds are not under test here.
class SilentWinmm : public Winmm {
public:
    bool sndPlaySoundA(const std::string&, unsigned) override { return false; }
    bool mciExecute(const std::string&) override { return false; }
    void stop() override {}
};

bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int failure_number(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.number();
    }
    return 0;
}

// The colour at a point of what the window shows.
QRgb shown_at(QtHost& host, int x, int y) { return host.window().grab().toImage().pixel(x, y); }

class QtHostTest : public ::testing::Test {
protected:
    QtHost host{"show.txt", std::make_unique<SilentWinmm>()};
};

TEST_F(QtHostTest, TheWindowStartsBlackAndTitledForm1) {
    host.show_window();
    ASSERT_EQ(host.twips_per_pixel_x(), 15.0) << "the tests assume 96 dots per inch";
    EXPECT_EQ(host.window().windowTitle(), "Form1");
    EXPECT_EQ(host.client_width(), 4680);
    EXPECT_EQ(host.client_height(), 3195);  // 3192 twips, to the nearest pixel
    EXPECT_EQ(host.image_width(), 2655);
    EXPECT_EQ(host.image_height(), 1815);
    EXPECT_EQ(host.window().image().pos(), QPoint(0, 0));
    EXPECT_FALSE(host.window().image().stretch());
    EXPECT_EQ(host.window_state(), WindowState::normal);
    QImage shown = host.window().grab().toImage();
    EXPECT_EQ(shown.size(), QSize(312, 213));
    for (QPoint p : {QPoint(0, 0), QPoint(100, 100), QPoint(311, 212)}) EXPECT_EQ(shown.pixel(p), qRgb(0, 0, 0));
}

TEST_F(QtHostTest, PicturesTakeTheirNaturalSize) {
    struct Case {
        const char* name;
        float width, height;
        QRgb colour;
    };
    const Case cases[] = {
        {"red.jpg", 320 * 15, 200 * 15, qRgb(220, 30, 30)},
        {"green.bmp", 200 * 15, 300 * 15, qRgb(30, 200, 30)},
        {"blue.gif", 160 * 15, 120 * 15, qRgb(0, 0, 255)},
    };
    host.show_window();
    for (const auto& c : cases) {
        load_picture(host, fixtures + c.name);
        EXPECT_EQ(host.image_width(), c.width) << c.name;
        EXPECT_EQ(host.image_height(), c.height) << c.name;
        QColor shown(shown_at(host, 10, 10));
        QColor expected(c.colour);
        EXPECT_NEAR(shown.red(), expected.red(), 4) << c.name;
        EXPECT_NEAR(shown.green(), expected.green(), 4) << c.name;
        EXPECT_NEAR(shown.blue(), expected.blue(), 4) << c.name;
    }
}

TEST_F(QtHostTest, JpegsAreTurnedAsTheirExifSaysAndATruncatedOneStillShows) {
    host.show_window();
    load_picture(host, fixtures + "rotated.jpg");  // stored 320 by 200, red left
    fit_window_to_picture(host, measure_border_allowance(host));
    EXPECT_EQ(host.image_width(), 200 * 15);
    EXPECT_EQ(host.image_height(), 320 * 15);
    EXPECT_GT(QColor(shown_at(host, 100, 10)).red(), 200) << "red is on top once turned";
    EXPECT_GT(QColor(shown_at(host, 100, 310)).blue(), 200);

    load_picture(host, fixtures + "truncated.jpg");
    EXPECT_EQ(host.image_width(), 320 * 15);
}

TEST_F(QtHostTest, AMaximizedWindowDecodesNoMorePixelsThanItShows) {
    host.window().showMaximized();
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    QSize client = host.window().size();
    load_picture(host, fixtures + "photo.jpg");  // 1600 by 1200
    EXPECT_EQ(host.image_width(), 1600 * 15) << "Image1 keeps the natural size";
    EXPECT_EQ(host.image_height(), 1200 * 15);
    EXPECT_EQ(host.window().image().picture().size(), QSize(1600, 1200).scaled(client, Qt::KeepAspectRatio));
}

TEST_F(QtHostTest, AFailedLoadLeavesImage1AsItWas) {
    struct Case {
        std::string name;
        int failure;
    };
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
    std::ofstream(pixmap, std::ios::binary) << "P6\n4 4\n255\n" << std::string(48, '\x7f');
    load_picture(host, fixtures + "red.jpg");
    for (const auto& c : cases) {
        std::string name = c.name.empty() ? "" : fixtures + c.name;
        EXPECT_EQ(failure_number([&] { load_picture(host, name); }), c.failure) << c.name;
        EXPECT_EQ(host.image_width(), 320 * 15) << c.name;
        EXPECT_FALSE(host.window().image().picture().isNull()) << c.name;
    }
}

TEST_F(QtHostTest, FittingTheWindowGivesTheClientAreaThePictureSize) {
    host.show_window();
    load_picture(host, fixtures + "green.bmp");
    fit_window_to_picture(host, measure_border_allowance(host));
    EXPECT_EQ(host.client_width(), 200 * 15);
    EXPECT_EQ(host.client_height(), 300 * 15);
    EXPECT_EQ(host.window().size(), QSize(200, 300));
    EXPECT_EQ(failure_number([&] { host.set_outer_size(-15, 100); }), 380);
    EXPECT_EQ(failure_number([&] { host.set_outer_size(1e12f, 100); }), 380);
}

TEST_F(QtHostTest, AMaximizedWindowShowsThePictureScaledAndCentredOnBlack) {
    host.window().showMaximized();
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    load_picture(host, fixtures + "wide.jpg");  // 400 by 100 pixels
    place_picture(host, measure_border_allowance(host));

    float cw = host.client_width(), ch = host.client_height();
    ImageRect rect = scaled_rect(FitSide::width, cw, ch, 400 * 15, 100 * 15);
    const PictureElement& image = host.window().image();
    EXPECT_TRUE(image.stretch());
    EXPECT_EQ(image.geometry(), QRect(rect.left.value() / 15, rect.top.value() / 15, rect.width.value() / 15,
                                      rect.height.value() / 15));
    QImage shown = host.window().grab().toImage();
    QRect inside = image.geometry();
    EXPECT_EQ(QColor(shown.pixel(inside.center())).red() > 200, true);
    EXPECT_EQ(shown.pixel(inside.left() + 2, inside.top() + 2), shown.pixel(inside.center()));
    EXPECT_EQ(shown.pixel(inside.center().x(), inside.top() - 2), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(inside.center().x(), inside.bottom() + 2), qRgb(0, 0, 0));

    // The next picture, placed after the window is restored, keeps the
    // position the maximized placement gave Image1.
    host.window().showNormal();
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::normal; }));
    BorderAllowance border = measure_border_allowance(host);
    load_picture(host, fixtures + "blue.gif");
    place_picture(host, border);
    EXPECT_FALSE(image.stretch());
    EXPECT_EQ(image.geometry(), QRect(inside.topLeft(), QSize(160, 120)));
    EXPECT_EQ(host.window().size(), QSize(160, 120));
}

TEST_F(QtHostTest, TheTitleShowsTheCaptionAsWritten) {
    host.show_window();
    const std::string captions[] = {"a[*]b.jpg", "caf\xc3\xa9.gif", "<b>bold</b>.bmp", "notes"};
    for (const auto& caption : captions) {
        host.set_caption(caption);
        host.set_tick_handler([] {});
        host.set_timer_interval(1);
        ASSERT_TRUE(wait_until([&] { return host.window().windowHandle()->title() == QString::fromStdString(caption); }))
            << caption << " shown as " << host.window().windowHandle()->title().toStdString();
    }
}

TEST(WindowTitleText, AHugeCaptionIsCutAtACharacterBoundary) {
    std::string caption = "a" + std::string(3 * 1024 * 1024, '\xe9');  // invalid UTF-8 on purpose
    EXPECT_LE(window_title_text(caption).size(), qsizetype(max_title_bytes) + 1);
    std::string accents;
    for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";
    QString title = window_title_text(accents);
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));
    title.chop(1);
    EXPECT_EQ(title, QString(title.size(), QChar(0xe9))) << "no character was cut in half";
    EXPECT_EQ(window_title_text("short"), "short");
}

TEST_F(QtHostTest, TheTimerTicksAtItsIntervalStopsAtZeroAndRefusesNegatives) {
    int ticks = 0;
    host.set_tick_handler([&] { ++ticks; });
    host.set_timer_interval(20);
    EXPECT_TRUE(wait_until([&] { return ticks >= 3; }));
    host.set_timer_interval(0);
    int stopped_at = ticks;
    QElapsedTimer clock;
    clock.start();
    wait_until([&] { return clock.elapsed() > 200; });
    EXPECT_EQ(ticks, stopped_at);
    EXPECT_EQ(failure_number([&] { host.set_timer_interval(-1000); }), 380);
}

TEST_F(QtHostTest, TicksNeverOverlapNorRunBehindTheMessageBox) {
    int ticks = 0;
    QString title, text;
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::Warning;
    host.set_tick_handler([&] {
        ++ticks;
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
        host.message_box(" 62: Input past end of file");
    });
    host.show_window();
    host.set_timer_interval(1);
    ASSERT_TRUE(wait_until([&] { return !title.isEmpty(); }));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(title, "Vimbra");
    EXPECT_EQ(text, " 62: Input past end of file");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, 1);
}

TEST_F(QtHostTest, EndingClosesTheScriptAndStopsTheTicks) {
    int ticks = 0;
    host.set_tick_handler([&] { ++ticks; });
    host.open_file(1, fixtures + "show.txt");
    host.end(0);
    EXPECT_TRUE(host.ended());
    EXPECT_EQ(failure_number([&] { host.line_input(1); }), 52);
    host.set_timer_interval(1);
    QElapsedTimer clock;
    clock.start();
    wait_until([&] { return clock.elapsed() > 100; });
    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace vimbra
