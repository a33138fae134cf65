/*
 * Tests parse_line, which splits a script line into a cue's file name, hold time and kind,
 * together with the overflow Failure it raises for an over-long name or hold time. The first table
 * traces each parsing rule through one line, and the second probes the exact limits where overflow
 * starts.
 */
#include "engine/cue.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/failure.h"

namespace vimbra {
namespace {

// The name is the text before the first comma, trimmed of spaces but not tabs. The hold is the
// leading number after the comma: it is 5 when there is no comma and 0 when nothing numeric
// follows. Fractions round half to even (2.5 to 2, 3.5 to 4, -32768.5 to -32768). The kind comes
// from a lowercase ending jpg, bmp, gif, wav or mid, so "xjpg" and "jpg" are pictures while
// "A.JPG" and "a.jpeg" are not.
TEST(ParseLine, SplitsNameAndHoldTimeAndTakesTheKindFromTheEnding) {
    struct Case {
        std::string line;
        std::string name;
        int hold;
        Kind kind;
    };
    const Case cases[] = {
        {"pic.jpg", "pic.jpg", 5, Kind::picture},
        {"   pic.jpg   ,   7   ", "pic.jpg", 7, Kind::picture},
        {"a.bmp,2.5", "a.bmp", 2, Kind::picture},
        {"a.gif,3.5", "a.gif", 4, Kind::picture},
        {"a.jpg,7.6", "a.jpg", 8, Kind::picture},
        {"a.jpg,", "a.jpg", 0, Kind::picture},
        {"a.jpg, soon", "a.jpg", 0, Kind::picture},
        {"a.jpg,1 0", "a.jpg", 10, Kind::picture},
        {"a.jpg,4,5", "a.jpg", 4, Kind::picture},
        {"a.jpg,-3", "a.jpg", -3, Kind::picture},
        {"a.jpg,-32768.5", "a.jpg", -32768, Kind::picture},
        {"", "", 5, Kind::other},
        {"   ", "", 5, Kind::other},
        {",9", "", 9, Kind::other},
        {"A.JPG", "A.JPG", 5, Kind::other},
        {"a.jpeg", "a.jpeg", 5, Kind::other},
        {"song.wav, 3", "song.wav", 3, Kind::wave},
        {"my tune.mid", "my tune.mid", 5, Kind::midi},
        {"jpg", "jpg", 5, Kind::picture},
        {"xjpg", "xjpg", 5, Kind::picture},
        {"pg", "pg", 5, Kind::other},
        {"\tx.gif\t, 2", "\tx.gif\t", 2, Kind::other},
        {"caf\xc3\xa9.jpg, 1", "caf\xc3\xa9.jpg", 1, Kind::picture},
        {"\xff\xfe bad.bmp", "\xff\xfe bad.bmp", 5, Kind::picture},
    };
    for (const auto& c : cases) {
        Cue cue = parse_line(c.line);
        EXPECT_EQ(cue.file_name, c.name) << c.line;
        EXPECT_EQ(cue.hold_time.value(), c.hold) << c.line;
        EXPECT_EQ(cue.kind, c.kind) << c.line;
    }
}

// Returns whether parse_line raised a Failure. Any failure that is not the overflow one still
// returns true here, but EXPECT_TRUE fails the test for it.
bool overflows(const std::string& line) {
    try {
        parse_line(line);
        return false;
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.is(FailureNumber::overflow));
        return true;
    }
}

// The limit counts characters, not bytes: 32765 two-byte é characters before the comma pass and
// 32766 fail, as with ASCII, and each invalid byte counts as one character. A line with no comma
// never overflows, however long. Hold times above 32767 overflow, including ones that only round
// past it, such as 32767.5, and infinite ones such as 1e400.
TEST(ParseLine, OverflowsForAFirstCommaBeyondCharacter32766OrAHugeHoldTime) {
    struct Case {
        std::string line;
        bool overflow;
    };
    const std::string e_acute = "\xc3\xa9";  // two bytes, one character
    auto repeat = [](const std::string& text, int times) {
        std::string result;
        for (int i = 0; i < times; ++i) result += text;
        return result;
    };
    const Case cases[] = {
        {std::string(32765, 'a') + ",1", false},
        {std::string(32766, 'a') + ",1", true},
        {repeat(e_acute, 32765) + ",1", false},
        {repeat(e_acute, 32766) + ",1", true},
        {std::string(32765, '\xff') + ",1", false},
        {std::string(32766, '\xff') + ",1", true},
        {std::string(40000, 'a'), false},
        {"a.jpg,32767", false},
        {"a.jpg,32768", true},
        {"a.jpg,32767.5", true},
        {"a.jpg,1e400", true},
        {"a.wav,99999", true},
    };
    // Only the first 20 bytes and the length are printed, since some lines run to tens of
    // thousands of bytes.
    for (const auto& c : cases) EXPECT_EQ(overflows(c.line), c.overflow) << c.line.substr(0, 20) << "... (" << c.line.size() << " bytes)";
}

}  // namespace
}  // namespace vimbra
