/*
 * Checks the text a presenter sees for where the show is, and which script lines count as
 * pictures. position_text and hold_text render a Whereabouts, and duration_text turns milliseconds
 * into a clock. is_picture_line decides picture lines. count_picture_lines and PictureCount count
 * them in a script file, and PictureCount's answer is polled until it arrives.
 */
#include "engine/whereabouts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/picture_lines.h"
#include "support/files.h"

namespace vimbra {
namespace {

TEST(Whereabouts, ThePositionAndWhatIsLeftOfTheHoldAsAPresenterReadsThem) {
    struct Case {
        Whereabouts where;
        std::string position, hold;
    };
    // What is left of a hold rounds up to whole seconds: 4200 reads 0:05, 4000 reads 0:04, 1 reads
    // 0:01, 29999 reads 0:30. A picture past the total (14 of 12), or an unknown total, drops
    // "of". A left of -1 reads "held for a key" with hold 0, and empty otherwise. Picture 0 gives
    // no text at all.
    const Case cases[] = {
        {{3, 12, 5000, 4200, false, false}, "picture 3 of 12", "0:05 left"},
        {{3, 12, 5000, 4000, false, false}, "picture 3 of 12", "0:04 left"},
        {{3, 12, 5000, 1, false, false}, "picture 3 of 12", "0:01 left"},
        {{3, std::nullopt, 30000, 29999, false, false}, "picture 3", "0:30 left"},
        {{14, 12, 5000, 5000, false, false}, "picture 14", "0:05 left"},
        {{1, 1, 0, -1, false, false}, "picture 1 of 1", "held for a key"},
        {{2, 5, 8000, 3500, true, false}, "picture 2 of 5", "paused, 0:04 left"},
        {{2, 5, 8000, 3500, true, true}, "picture 2 of 5", "blanked, 0:04 left"},
        {{2, 5, 0, -1, false, true}, "picture 2 of 5", "blanked, held for a key"},
        {{2, 5, 8000, -1, false, false}, "picture 2 of 5", ""},
        {{0, 5, 0, -1, false, false}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(position_text(c.where), c.position) << c.where.picture;
        EXPECT_EQ(hold_text(c.where), c.hold) << c.where.picture << " " << c.where.left_ms;
    }
}

// Unlike the hold text, this rounds down: 65999 is 65 s, so 1:05. Hours appear only when needed
// (3723000 is 1:02:03), and negative values read 0:00.
TEST(Whereabouts, DurationsReadAsAClock) {
    EXPECT_EQ(duration_text(0), "0:00");
    EXPECT_EQ(duration_text(65'999), "1:05");
    EXPECT_EQ(duration_text(3'723'000), "1:02:03");
    EXPECT_EQ(duration_text(-5), "0:00");
}

TEST(PictureLines, ArePictureLinesAsTheStepTellsThemWhateverTheirHold) {
    struct Case {
        const char* line;
        bool picture;
    };
    // Only a lower-case jpg, bmp or gif ending counts, with or without a dot, so "notes: bmp" is a
    // picture while ".JPG" and ".jpeg" are not. A name empty before the comma is no picture, and
    // the hold is never checked.
    const Case cases[] = {
        {"red.jpg", true},    {"  red.jpg  , 5", true}, {"red.jpg, 99999", true}, {"a.gif,x", true},
        {"DSC_1.JPG", false}, {"chime.wav", false},     {"notes: bmp", true},     {"", false},
        {", red.jpg", false}, {"photo.jpeg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_picture_line(c.line), c.picture) << c.line;
}

TEST(PictureLines, AreCountedInAFileButNotInAPipe) {
    test::ScratchFolder folder("picture-lines");
    // The leading byte-order mark and the \r\n do not hide red.jpg, so the count is 3.
    std::string path = folder.write("show.txt", "\xef\xbb\xbfred.jpg\r\nchime.wav\nnotes\ngreen.bmp, 2\nblue.gif");
    EXPECT_EQ(count_picture_lines(path), 3);
    EXPECT_EQ(count_picture_lines((folder.path() / "none.txt").string()), std::nullopt);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "a.jpg\n", 6), 6);
    // A pipe is not counted, so the count is empty, just as for a missing file.
    EXPECT_EQ(count_picture_lines("/dev/fd/" + std::to_string(ends[0])), std::nullopt);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(PictureLines, AreCountedOnAThreadOfTheirOwn) {
    test::ScratchFolder folder("picture-count");
    std::string lines;
    for (int i = 0; i < 50000; ++i) lines += "notes\nred.jpg, 0\n";
    // 100000 lines hold 50000 pictures; get stays empty until the count is done, and is polled for
    // up to 60 s.
    PictureCount count(folder.write("show.txt", lines));
    std::optional<long> got = count.get();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!got && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got = count.get();
    }
    EXPECT_EQ(got, 50000);
    PictureCount missing((folder.path() / "none.txt").string());
    // A missing file also leaves the count empty.
    EXPECT_EQ(missing.get(), std::nullopt);
}

}  // namespace
}  // namespace vimbra
