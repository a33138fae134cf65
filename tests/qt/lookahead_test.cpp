/*
 * The tests drain picture_lines' NextPicture callback to see which names it yields from a byte
 * offset in a show script. all_names keeps calling it, with a stop flag that stays false, until it
 * returns nothing. Each case pairs a start offset with skip_first, which drops the picture on the
 * starting line.
 */
#include "app/lookahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/files.h"

namespace vimbra {
namespace {

std::vector<std::string> all_names(PicturePrefetch::NextPicture next) {
    std::atomic<bool> stop{false};
    std::vector<std::string> names;
    while (auto name = next(stop)) names.push_back(*name);
    return names;
}

TEST(Lookahead, NamesThePictureLinesFromWhereTheShowIsAndPassesOverTheOneItHas) {
    test::ScratchFolder folder("lookahead");
    // The CRLF line ends, the sound line and the note must all be passed over, and a line with a
    // hold still yields only its file name.
    const std::string script = "a.jpg\r\nx.wav\r\nb.bmp, 2\r\nnotes\r\nc.gif\r\n";
    std::string path = folder.write("show.txt", script);
    const std::uint64_t b = script.find("b.bmp");
    struct Case {
        std::uint64_t from;
        bool skip_first;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, false, {"a.jpg", "b.bmp", "c.gif"}},
        {b, false, {"b.bmp", "c.gif"}},
        {b, true, {"c.gif"}},  // the show went back to b.bmp and has it
        {0, true, {"b.bmp", "c.gif"}},
    };
    for (const Case& c : cases) {
        auto next = picture_lines(path, c.from, c.skip_first);
        ASSERT_TRUE(next);
        EXPECT_EQ(all_names(*next), c.names) << c.from << " " << c.skip_first;
    }
}

}  // namespace
}  // namespace vimbra
