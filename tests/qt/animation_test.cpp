// Animated GIFs on the real picture element: frames, timing, loops, damage
// and the next picture, watched on the offscreen platform. Timing bounds are
// generous: exact figures are the benchmarks' business.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "display/placement.h"
#include "display/window.h"
#include "decoding/picture_loader.h"
#include "window/qt_host.h"
#include "player/show.h"
#include "support/failure_number.h"
#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"

namespace vimbra {
namespace {

using test::failure_number;
using test::fixtures;
using test::wait_until;

// Each picture the element shows in turn, with when it came.
struct Shown {
    QRgb colour;  // at the picture's centre
    qint64 at_ms;
};

class AnimationTest : public ::testing::Test {
protected:
    const PictureElement& element() { return host.window().picture_element(); }
    QRgb centre_colour() {
        const QImage& picture = element().picture();
        return picture.pixel(picture.width() / 2, picture.height() / 2);
    }
    // The pictures shown, from the current one on, until `enough` of them
    // have been or `ms` have passed.
    std::vector<Shown> watch(std::size_t enough, int ms) {
        QElapsedTimer clock;
        clock.start();
        std::vector<Shown> shown{{centre_colour(), 0}};
        qint64 key = element().picture().cacheKey();
        wait_until(
            [&] {
                if (element().picture().cacheKey() != key) {
                    key = element().picture().cacheKey();
                    shown.push_back({centre_colour(), clock.elapsed()});
                }
                return shown.size() >= enough;
            },
            ms);
        return shown;
    }

    QtHost host{std::make_unique<test::NullSounds>()};
};

const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);

TEST_F(AnimationTest, FramesPlayInTurnForTheirDelaysAndLoopForever) {
    host.show_window();
    load_at_natural_size(host, fixtures + "frames.gif");
    EXPECT_EQ(host.picture_width(), 120 * 15) << "the first frame gives the natural size";
    EXPECT_EQ(host.picture_height(), 90 * 15);
    ASSERT_EQ(centre_colour(), red);
    ASSERT_TRUE(element().animating());

    // Red 100 ms (stored as 1 hundredth), green 200 ms, blue 300 ms, then red again.
    std::vector<Shown> shown = watch(8, 20000);
    ASSERT_EQ(shown.size(), 8u);
    const QRgb colours[] = {red, green, blue};
    const int delays[] = {100, 200, 300};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].colour, colours[i % 3]) << "picture " << i;
        if (i + 1 < shown.size() && i > 0) {
            qint64 stayed = shown[i + 1].at_ms - shown[i].at_ms;
            EXPECT_GE(stayed, delays[i % 3] / 2) << "picture " << i;  // not the 10 ms the first one stores
            EXPECT_LE(stayed, delays[i % 3] + 1000) << "picture " << i;
        }
    }
    // What the element holds is what the window shows.
    QImage screen = host.window().grab().toImage();
    QRgb now = centre_colour();
    EXPECT_EQ(screen.pixel(60, 45), now);
}

TEST_F(AnimationTest, AnAnimationStopsOnItsLastFrameWhenItsLoopsAreDone) {
    host.show_window();
    load_at_natural_size(host, fixtures + "twice.gif");  // three frames, played twice
    std::vector<Shown> shown = watch(7, 2500);
    std::vector<QRgb> colours;
    for (const Shown& s : shown) colours.push_back(s.colour);
    EXPECT_EQ(colours, (std::vector<QRgb>{red, green, blue, red, green, blue})) << "and no more";
    EXPECT_FALSE(element().animating());
    EXPECT_EQ(centre_colour(), blue);
}

TEST_F(AnimationTest, TransparentAndDisposedAreasShowBlack) {
    host.show_window();
    load_at_natural_size(host, fixtures + "disposal.gif");
    auto screen_at = [&](int x, int y) { return host.window().grab().toImage().pixel(x, y); };
    // The first frame's lower right corner is transparent.
    EXPECT_EQ(screen_at(5, 5), red);
    EXPECT_EQ(screen_at(35, 35), qRgb(0, 0, 0));
    // The second frame is disposed of to the background before the third is drawn.
    ASSERT_TRUE(wait_until([&] { return centre_colour() == blue; }));
    EXPECT_EQ(screen_at(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(screen_at(35, 35), blue);
    EXPECT_EQ(screen_at(27, 27), red) << "seen through the third frame's hole";
}

TEST_F(AnimationTest, ABrokenLaterFrameHoldsTheLastGoodOne) {
    host.show_window();
    for (const char* name : {"bad-code.gif", "cut.gif"}) {
        load_at_natural_size(host, fixtures + name);  // no failure: the first frame is good
        std::vector<Shown> shown = watch(3, 1500);
        ASSERT_EQ(shown.size(), 2u) << name << ": red, green, and nothing after";
        EXPECT_EQ(shown[1].colour, green) << name;
        EXPECT_FALSE(element().animating()) << name;
    }
}

TEST_F(AnimationTest, TheNextPictureReplacesTheAnimationAtOnce) {
    host.show_window();
    load_at_natural_size(host, fixtures + "frames.gif");
    ASSERT_TRUE(wait_until([&] { return centre_colour() == green; }));
    load_at_natural_size(host, fixtures + "blue.gif");
    EXPECT_FALSE(element().animating());
    EXPECT_EQ(host.picture_width(), 160 * 15);
    std::vector<Shown> shown = watch(2, 800);
    EXPECT_EQ(shown.size(), 1u) << "no frame of the animation came after it";
    EXPECT_EQ(centre_colour(), blue);
}

TEST_F(AnimationTest, AMaximizedWindowShowsEveryFrameScaledLikeTheFirst) {
    host.window().showMaximized();
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    QSize client = host.window().size();
    load_at_natural_size(host, fixtures + "frames.gif");
    place_picture(host, measure_border_allowance(host));
    EXPECT_EQ(element().picture().size(), fitted_size({120, 90}, client)) << "the first frame, reduced";
    QRect placed = element().geometry();
    ASSERT_TRUE(element().stretched());

    std::vector<Shown> shown = watch(3, 5000);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].colour, green);
    EXPECT_EQ(shown[2].colour, blue);
    EXPECT_EQ(element().picture().size(), placed.size()) << "scaled once, to the size it is shown at";
    QImage screen = host.window().grab().toImage();
    QRgb now = centre_colour();
    EXPECT_EQ(screen.pixel(placed.center()), now);
    EXPECT_EQ(screen.pixel(placed.left() + 1, placed.top() + 1), now);
    // Centred on black along one axis.
    QPoint outside = placed.left() > 2 ? QPoint(placed.left() - 2, placed.center().y())
                                       : QPoint(placed.center().x(), placed.top() - 2);
    EXPECT_EQ(screen.pixel(outside), qRgb(0, 0, 0));
}

TEST_F(AnimationTest, AStoppedAnimationKeepsItsLastFrameWhenTheWindowChangesState) {
    host.set_replace_handler([this] { replace_picture(host); });
    host.show_window(StartState::maximized);
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::maximized; }));
    // 1200 by 900, larger than the screen: shown maximized with fewer pixels.
    // It ends on blue; its file starts red.
    load_at_natural_size(host, fixtures + "large-twice.gif");
    place_picture(host, measure_border_allowance(host));
    ASSERT_LT(element().picture().width(), 1200);
    ASSERT_TRUE(wait_until([&] { return !element().animating(); }, 10000));
    ASSERT_EQ(centre_colour(), blue);
    // Restored, the window shows the picture at its natural size: the last
    // frame comes again with all its pixels, not the file's first frame.
    host.window().showNormal();
    ASSERT_TRUE(wait_until([&] { return element().picture().size() == QSize(1200, 900); }))
        << element().picture().width() << "x" << element().picture().height();
    EXPECT_EQ(centre_colour(), blue);
}

TEST_F(AnimationTest, StillGifsAndVeryLargeAnimationsAreShownStill) {
    host.show_window();
    struct Case {
        const char* name;
        QSize natural;
    };
    // vast.gif: two frames of 6000 x 6000, over the size an animation may have.
    for (const Case& c : {Case{"blue.gif", {160, 120}}, Case{"vast.gif", {6000, 6000}}}) {
        load_at_natural_size(host, fixtures + c.name);
        EXPECT_EQ(element().natural_size(), c.natural) << c.name;
        EXPECT_FALSE(element().animating()) << c.name;
    }
    EXPECT_EQ(centre_colour(), red);
}

// frames.gif with a long comment after its last frame, read from a source
// that runs out of memory past its first 64 KiB: the walk to the next loop
// fails on the worker, after the blue frame.
class ExhaustedSource : public GifSource {
public:
    ExhaustedSource() {
        std::string gif = test::read_file(fixtures + "frames.gif");
        std::string comment = "\x21\xfe";
        for (int block = 0; block < 300; ++block) comment += '\xff' + std::string(255, 'x');
        m_bytes = gif.substr(0, gif.size() - 1) + comment + '\0' + ';';
    }
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset + size > 64 * 1024) throw std::bad_alloc();
        std::size_t n = std::min<std::size_t>(size, m_bytes.size() - std::min<std::size_t>(offset, m_bytes.size()));
        std::memcpy(buffer, m_bytes.data() + offset, n);
        return n;
    }

private:
    std::string m_bytes;
};

TEST_F(AnimationTest, AFrameThatFailsOnTheWorkerEndsTheShowAtTheNextStep) {
    host.show_window();
    host.open_script(fixtures + "show.txt");
    auto frames = GifFrames::open(std::make_unique<ExhaustedSource>(), 120, 90);
    ASSERT_TRUE(frames);
    QImage first(reinterpret_cast<const uchar*>(frames->pixels()), 120, 90, QImage::Format_ARGB32_Premultiplied);
    host.window().picture_element().set_picture(first.copy(), QSize(120, 90), std::move(frames));
    ASSERT_TRUE(element().animating());
    ASSERT_TRUE(wait_until([&] { return !element().animating(); }, 5000));
    EXPECT_EQ(centre_colour(), blue) << "the last good frame stays";
    EXPECT_EQ(failure_number([&] { host.next_script_line(); }), 7);
    EXPECT_EQ(failure_number([&] { host.next_script_line(); }), 0) << "met once";
}

TEST_F(AnimationTest, EndingTheShowStopsTheAnimation) {
    host.show_window();
    load_at_natural_size(host, fixtures + "frames.gif");
    ASSERT_TRUE(element().animating());
    host.quit(0);
    EXPECT_FALSE(element().animating());
}

}  // namespace
}  // namespace vimbra
