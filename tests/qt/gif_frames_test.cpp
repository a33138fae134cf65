// The GIF frame decoder on the animations tools/make_media.py draws; their
// frames are listed there.

#include "engine/gif_frames.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/files.h"

namespace vimbra {
namespace {

using test::fixtures;

// Each value is one canvas pixel in the QRgb layout, alpha in the top byte; 0 is a fully
// transparent pixel.
constexpr std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
constexpr std::uint32_t transparent = 0;

// A missing fixture only records a failure here, so the returned frames still reach the caller,
// whose ASSERT_TRUE on the result stops the test.
std::unique_ptr<GifFrames> open_fixture(const std::string& name, int width, int height) {
    int fd = ::open((fixtures + name).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    return GifFrames::open(gif_file_source(fd), width, height);
}

std::string bytes_of(const std::string& name) { return test::read_file(fixtures + name); }

// The canvas is row-major with width() pixels per row, using the width passed to open rather than
// the file's own. For example, (15, 5) on a 40-wide canvas reads index 5 * 40 + 15 = 215.
std::uint32_t at(const GifFrames& frames, int x, int y) { return frames.pixels()[y * frames.width() + x]; }

using Advance = GifFrames::Advance;

// disposal.gif has four frames, so the fifth advance wraps to the first. Each delay is 200 ms
// because the timeline test gives the file 80 hundredths over four frames, 20 hundredths each.
TEST(GifFrames, ComposesEachFrameAsItsDisposalAndTransparencySay) {
    auto frames = open_fixture("disposal.gif", 40, 40);
    ASSERT_TRUE(frames);
    struct Probe {
        int x, y;
        std::uint32_t colour;
    };
    // After each frame; the fifth is the first again, on a cleared canvas.
    const std::vector<std::vector<Probe>> expected = {
        {{5, 5, red}, {15, 5, red}, {35, 35, transparent}, {27, 27, red}},
        {{5, 5, red}, {15, 5, green}, {35, 35, transparent}, {25, 5, red}},
        {{5, 5, transparent}, {15, 5, transparent}, {35, 35, blue}, {27, 27, red}, {22, 22, blue}},
        {{5, 5, transparent}, {35, 35, transparent}, {22, 22, red}, {5, 25, white}, {15, 25, red}},
        {{5, 5, red}, {15, 5, red}, {35, 35, transparent}, {5, 25, red}, {22, 22, red}},
    };
    for (std::size_t frame = 0; frame < expected.size(); ++frame) {
        // The loop stops at the first frame that does not come, since its probes would read a
        // canvas the decoder never drew.
        ASSERT_EQ(frames->advance(), Advance::frame) << "frame " << frame;
        EXPECT_EQ(frames->delay_ms(), 200);
        for (const Probe& p : expected[frame]) {
            EXPECT_EQ(at(*frames, p.x, p.y), p.colour) << "frame " << frame << " at " << p.x << "," << p.y;
        }
    }
}

// Qt's frames are converted to premultiplied ARGB32, whose pixel() values compare directly with
// the canvas words. Mismatches are counted so that a wrong frame gives one failure, not 19,200.
TEST(GifFrames, DecodesEveryFrameAsQtsReaderDoes) {
    // Full, opaque frames, where composing cannot differ: a table cleared
    // when full, one kept full, and an interlaced frame.
    auto frames = open_fixture("pattern.gif", 160, 120);
    ASSERT_TRUE(frames);
    QImageReader reader(QString::fromStdString(fixtures + "pattern.gif"));
    for (int i = 0; i < 3; ++i) {
        QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(expected.size(), QSize(160, 120)) << "frame " << i;
        ASSERT_EQ(frames->advance(), Advance::frame) << "frame " << i;
        int wrong = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) wrong += at(*frames, x, y) != expected.pixel(x, y);
        }
        EXPECT_EQ(wrong, 0) << "frame " << i;
    }
}

TEST(GifFrames, LoopsAsTheFileSaysAndStopsOnTheLastFrame) {
    // Forever when the file says nothing.
    auto endless = open_fixture("frames.gif", 120, 90);
    ASSERT_TRUE(endless);
    const std::uint32_t colours[] = {red, green, blue};
    const int delays[] = {100, 200, 300};  // the first is stored as 1 hundredth
    // Twelve advances are four plays of the three frames, so i % 3 picks the frame. The timeline
    // test gives this file 10 + 20 + 30 hundredths, which shows as 100, 200 and 300 ms.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(endless->advance(), Advance::frame) << i;
        EXPECT_EQ(at(*endless, 60, 45), colours[i % 3]) << i;
        EXPECT_EQ(endless->delay_ms(), delays[i % 3]) << i;
    }

    // A loop count of 1: once more after the first play.
    auto twice = open_fixture("twice.gif", 120, 90);
    ASSERT_TRUE(twice);
    // One play plus one repeat of three frames gives six frames, after which the file is finished
    // for good.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(twice->advance(), Advance::frame) << i;
    EXPECT_EQ(twice->advance(), Advance::finished);
    EXPECT_EQ(twice->advance(), Advance::finished);
    // Once finished, the canvas keeps the last frame drawn, the third, which is blue.
    EXPECT_EQ(at(*twice, 60, 45), blue);
}

// Both files give two good frames, then broken on the third. Broken is sticky. Both corners still
// holding green show that the second frame's picture stays whole after the failure.
TEST(GifFrames, ABrokenFrameLeavesTheLastGoodOne) {
    for (const char* name : {"bad-code.gif", "cut.gif"}) {
        auto frames = open_fixture(name, 120, 90);
        ASSERT_TRUE(frames) << name;
        EXPECT_EQ(frames->advance(), Advance::frame) << name;
        // animated() is already true after the first frame, because the file holds more than one
        // frame even though its third is damaged.
        EXPECT_TRUE(frames->animated()) << name;
        EXPECT_EQ(frames->advance(), Advance::frame) << name;
        EXPECT_EQ(frames->advance(), Advance::broken) << name;
        EXPECT_EQ(frames->advance(), Advance::broken) << name << ": and never goes on";
        EXPECT_EQ(at(*frames, 0, 0), green) << name;
        EXPECT_EQ(at(*frames, 119, 89), green) << name;
    }
}

TEST(GifFrames, CancellingLeavesTheCanvasAsItWas) {
    auto frames = open_fixture("frames.gif", 120, 90);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->advance(), Advance::frame);
    // The flag is set before the call, so the second frame is never drawn onto the canvas.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(frames->advance(&cancel), Advance::cancelled);
    EXPECT_EQ(at(*frames, 60, 45), red);
}

// The bytes of a GIF, cancelling the decode at the `at`-th read and
// counting the reads after it.
class CancellingSource : public GifSource {
public:
    CancellingSource(std::string bytes, int at, std::atomic<bool>& cancel, int& reads_after)
        : m_bytes(std::move(bytes)), m_at(at), m_cancel(cancel), m_reads_after(reads_after) {}
    // The flag is raised inside the m_at-th read, after it is counted, so the decoder only sees it
    // once this read has returned. Every read after that goes to m_reads_after. std::string::copy
    // clamps to the bytes left, so a read near the end returns fewer bytes than asked, and one at
    // or past the end returns 0.
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (m_cancel) {
            ++m_reads_after;
        } else if (++m_reads == m_at) {
            m_cancel = true;
        }
        if (offset >= m_bytes.size()) return 0;
        return m_bytes.copy(buffer, size, std::size_t(offset));
    }

private:
    std::string m_bytes;
    int m_at;
    int m_reads = 0;
    // Both are references: the test owns the flag and the counter, and they must outlive the
    // source, which GifFrames::open takes over.
    std::atomic<bool>& m_cancel;
    int& m_reads_after;
};

TEST(GifFrames, ACancelPartWayThroughAFrameStopsItBeforeTheNextRead) {
    // 800 kB of codes, read 64 kB at a time; a cancel is seen within a row of them.
    std::atomic<bool> cancel{false};
    int reads_after = 0;
    auto frames =
        GifFrames::open(std::make_unique<CancellingSource>(test::uncompressed_gif(1000, 800), 3, cancel, reads_after),
                        1000, 800);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->advance(&cancel), Advance::cancelled);
    // A raised flag proves the third read happened, so the decode was under way when it was
    // cancelled.
    EXPECT_TRUE(cancel);
    EXPECT_EQ(reads_after, 0);
}

TEST(GifFrames, AStillGifIsNotAnimatedAndOtherBytesAreNoGif) {
    auto still = open_fixture("blue.gif", 160, 120);
    ASSERT_TRUE(still);
    ASSERT_EQ(still->advance(), Advance::frame);
    EXPECT_EQ(at(*still, 80, 60), blue);
    EXPECT_FALSE(still->animated());
    // With a single frame, each advance returns frame again and the canvas stays the same.
    EXPECT_EQ(still->advance(), Advance::frame) << "a still picture loops on itself";

    EXPECT_FALSE(GifFrames::open(gif_memory_source(bytes_of("green.bmp")), 10, 10));
    // A zero canvas width is refused even for a good GIF.
    EXPECT_FALSE(GifFrames::open(gif_memory_source(bytes_of("frames.gif")), 0, 90));
    EXPECT_FALSE(read_gif_timeline(*gif_memory_source(bytes_of("red.jpg"))));
}

TEST(GifFrames, FramesReachingPastTheCanvasAreClipped) {
    // Drawn on a canvas smaller than the file's screen, and on a larger one.
    struct Case {
        int width, height;
        std::uint32_t corner;  // the lower right one
    };
    // On a 30 by 20 canvas the lower right corner falls inside the red first frame. On 200 by 100,
    // past the file's screen, nothing is ever drawn there, so it stays transparent.
    for (const Case& c : {Case{30, 20, red}, Case{200, 100, transparent}}) {
        auto frames = GifFrames::open(gif_memory_source(bytes_of("disposal.gif")), c.width, c.height);
        ASSERT_TRUE(frames);
        // Six advances are the four frames plus the first two again. The probe at (15, 5)
        // therefore matches the green the first test expects after frame two.
        for (int i = 0; i < 6; ++i) ASSERT_EQ(frames->advance(), Advance::frame);  // the second frame, once more
        EXPECT_EQ(at(*frames, 15, 5), green) << c.width;
        EXPECT_EQ(at(*frames, c.width - 1, c.height - 1), c.corner) << c.width;
    }
}

TEST(GifTimeline, CountsFramesAndAddsTheirDelaysWithoutDecoding) {
    struct Case {
        const char* name;
        int frames;
        long long hundredths;
    };
    const Case cases[] = {
        {"frames.gif", 3, 10 + 20 + 30},
        {"twice.gif", 3, 30},
        {"disposal.gif", 4, 80},
        {"blue.gif", 1, 10},      // no delay at all counts as 10
        {"bad-code.gif", 4, 40},  // its damage is in the pixels
        {"cut.gif", 2, 20},       // the third frame's data is cut short
        {"huge.gif", 1, 10},
        {"pattern.gif", 3, 30},
    };
    for (const auto& c : cases) {
        auto timeline = read_gif_timeline(*gif_memory_source(bytes_of(c.name)));
        ASSERT_TRUE(timeline) << c.name;
        EXPECT_EQ(timeline->frames, c.frames) << c.name;
        EXPECT_EQ(timeline->loop_hundredths, c.hundredths) << c.name;
    }
}

}  // namespace
}  // namespace vimbra
