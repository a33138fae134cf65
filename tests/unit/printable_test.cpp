#include "engine/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace vimbra {
namespace {

TEST(Printable, EscapesEveryControlCharacterAndNothingElse) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"lake.jpg", "lake.jpg"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {std::string("a\0b\tc\r\n\x7f", 8), "a\\x00b\\x09c\\x0d\\x0a\\x7f"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},  // CSI written in UTF-8
        {"\x9b"
         "2J",
         "\\x9b2J"},  // CSI as an 8-bit terminal reads it
        {"caf\xc3\xa9 \xc2\xa0\xe6\x9d\xb1", "caf\xc3\xa9 \xc2\xa0\xe6\x9d\xb1"},
        {"\xff\xfe\xc3(", "\xff\xfe\xc3("},  // invalid, but no control
        {"C:\\photos\\x1b.jpg", "C:\\photos\\x1b.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace vimbra
