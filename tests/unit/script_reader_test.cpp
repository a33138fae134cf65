/*
 * Checks how ScriptReader turns a file's bytes into lines and reports failures. Each test writes
 * its input into a scratch folder, opens it, and reads it back. Most tests read through all_lines,
 * which keeps reading until the input_past_end failure. The cases cover CR, LF and CR LF line
 * ends, a UTF-8 byte order mark, UTF-16 text that opens with a byte order mark, line counting,
 * spotting non-text by NUL bytes, the failure numbers an open gives, pipes, and seeking back to a
 * LineStart. Utf16Decoder and open_for_reading are checked here too.
 */
#include "engine/script_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/failure.h"
#include "engine/open_file.h"
#include "engine/utf16_text.h"
#include "support/failure_number.h"
#include "support/files.h"

namespace vimbra {
namespace {

using test::failure_number;

// Gives each test its own scratch folder, plus helpers that write a file and read it back.
class ScriptReading : public ::testing::Test {
protected:
    // Returns the path that m_folder.write gives back. Calls that keep the default name all use
    // script.txt, so the cases of one test share that name.
    std::string write(const std::string& content, const std::string& name = "script.txt") {
        return m_folder.write(name, content);
    }

    // Reads lines until read_line throws. Only input_past_end counts as the end. A second read
    // after it must throw again, so the end does not give way to more lines.
    static std::vector<std::string> all_lines(const std::string& path) {
        ScriptReader file(path);
        std::vector<std::string> lines;
        for (;;) {
            try {
                lines.push_back(file.read_line());
            } catch (const Failure& failure) {
                // The number is streamed so that any other failure shows up in the message as its
                // number.
                EXPECT_TRUE(failure.is(FailureNumber::input_past_end)) << failure.number();
                EXPECT_THROW(file.read_line(), Failure) << "the end stays the end";
                return lines;
            }
        }
    }

    // Opening happens in the constructor, so building a ScriptReader is the whole test of the
    // open. The result is whatever failure_number gives for that lambda; the media test below
    // expects 0 from a path that opens.
    static int open_failure(const std::string& path) {
        return failure_number([&] { ScriptReader file(path); });
    }

    test::ScratchFolder m_folder{"script-reader"};
};

TEST_F(ScriptReading, LinesEndAtCrCrLfOrLfAndBytesPassUnchanged) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string content;
        Lines lines;
    };
    // The block is one byte short of block_bytes. With block_bytes N, the CR is the last byte of
    // the first read and the LF is the first byte of the next. The reader must join them into one
    // line end and not give an extra empty line.
    const std::string block(ScriptReader::block_bytes - 1, 'x');  // puts a CR LF across two reads
    // A last line with no line end is still returned. A lone CR after an LF ends an empty line, so
    // "a\n\r" gives "a" and "". Bad UTF-8 and NUL bytes pass through unchanged. A UTF-8 byte order
    // mark is dropped only at the very start: a later one is kept as three bytes, and a file
    // holding only the mark gives no lines.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
        {block + "\r\nb", {block, "b"}},
        {"x\xff\xfe\xc3(bad\n" + std::string("nul\0byte", 8), {"x\xff\xfe\xc3(bad", std::string("nul\0byte", 8)}},
        {"\t tabs and blanks \t\n", {"\t tabs and blanks \t"}},
        {"\xef\xbb\xbftitle.bmp\r\n\xef\xbb\xbf", {"title.bmp", "\xef\xbb\xbf"}},
        {"\xef\xbb\xbf", {}},
    };
    // Only the first 30 bytes go into the message, which keeps the 64 KiB-long case readable.
    for (const auto& c : cases) EXPECT_EQ(all_lines(write(c.content)), c.lines) << c.content.substr(0, 30);
}

// The text in UTF-16 of the given byte order, each code unit as written.
std::string utf16(std::u16string_view text, ByteOrder order) {
    std::string bytes;
    for (char16_t unit : text) {
        // Splits each code unit into its two bytes. For example, U+00E9 becomes E9 00 in little
        // endian and 00 E9 in big endian. A character past U+FFFF is already two units in the
        // u16string, so it comes out as four bytes.
        char high = char(unit >> 8), low = char(unit & 0xFF);
        bytes += order == ByteOrder::little_endian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

TEST_F(ScriptReading, AScriptOpeningWithAUtf16ByteOrderMarkIsReadAsUtf16) {
    using Lines = std::vector<std::string>;
    // Ends long enough to put a CR LF, and a surrogate pair, across the
    // reader's blocks, whatever their size.
    std::u16string long_name(40000, u'x');
    // After decoding, each 'x' is one UTF-8 byte, so the expected lines are the same length as the
    // UTF-16 ones.
    std::string long_utf8(40000, 'x');
    struct Case {
        std::u16string text;  // a byte order mark is put before it
        Lines lines;
    };
    // Every line comes out as UTF-8. A surrogate without its partner, even at the very end,
    // becomes U+FFFD (EF BF BD). A second FEFF after the leading mark is kept as EF BB BF, not
    // dropped.
    const Case cases[] = {
        {u"", {}},
        {u"caf\u00e9.jpg, 3\r\nnotes\n\u6771\u4eac.bmp\rlast",
         {"caf\xc3\xa9.jpg, 3", "notes", "\xe6\x9d\xb1\xe4\xba\xac.bmp", "last"}},
        {u"\r\n\r\n", {"", ""}},
        {u"\U0001F600.gif\n", {"\xf0\x9f\x98\x80.gif"}},
        // Surrogates without their other half name no character.
        {u"a\xd800.jpg\nb\xdc00.jpg\n\xd83d", {"a\xef\xbf\xbd.jpg", "b\xef\xbf\xbd.jpg", "\xef\xbf\xbd"}},
        {u"\xfeffkept\n", {"\xef\xbb\xbfkept"}},
    };
    for (ByteOrder order : {ByteOrder::little_endian, ByteOrder::big_endian}) {
        // The mark is encoded in the same byte order as the text, and that is how the reader picks
        // the order.
        std::string mark = utf16(u"\xfeff", order);
        for (const auto& c : cases) {
            EXPECT_EQ(all_lines(write(mark + utf16(c.text, order))), c.lines) << c.lines.size();
        }
        // Each shift moves the later CR LF and the surrogate pair by one code unit, two bytes.
        // Over the four shifts they land at four different places relative to the reader's block
        // edges.
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::u16string text = long_name.substr(shift) + u"\r\n" + long_name + u"\U0001F600\r\nend";
            Lines lines{long_utf8.substr(shift), long_utf8 + "\xf0\x9f\x98\x80", "end"};
            EXPECT_EQ(all_lines(write(mark + utf16(text, order))), lines) << shift;
        }
        // An odd byte at the end is half a character.
        EXPECT_EQ(all_lines(write(mark + utf16(u"a.jpg\n", order) + "z")), (Lines{"a.jpg", "\xef\xbf\xbd"}));
    }
}

// Decodes the bytes once whole, then once split into two pieces at every byte offset, cut 0 and
// the full size included. Every split must give the same UTF-8. The lone DC00 gives EF BF BD both
// ways.
TEST(Utf16Decoder, GivesTheSameTextWhereverItsInputIsCut) {
    std::string bytes = utf16(u"x\u00e9\u6771\U0001F600\xdc00y", ByteOrder::big_endian);
    std::string whole;
    Utf16Decoder one(ByteOrder::big_endian);
    one.decode(bytes, whole);
    // finish flushes what the decoder still holds, such as a trailing lone surrogate. Without it,
    // the text would be cut short.
    one.finish(whole);
    EXPECT_EQ(whole, "x\xc3\xa9\xe6\x9d\xb1\xf0\x9f\x98\x80\xef\xbf\xbdy");
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::string pieces;
        Utf16Decoder decoder(ByteOrder::big_endian);
        decoder.decode(std::string_view(bytes).substr(0, cut), pieces);
        decoder.decode(std::string_view(bytes).substr(cut), pieces);
        decoder.finish(pieces);
        EXPECT_EQ(pieces, whole) << cut;
    }
}

// The file holds four lines: "a", "", "b" and "c". The count is 0 before the first read, rises by
// one per line, and stays at 4 when the read past the end fails.
TEST_F(ScriptReading, CountsTheLinesItHasRead) {
    ScriptReader file(write("a\r\n\nb\rc"));
    EXPECT_EQ(file.line_number(), 0);
    for (long expected = 1; expected <= 4; ++expected) {
        file.read_line();
        EXPECT_EQ(file.line_number(), expected);
    }
    EXPECT_THROW(file.read_line(), Failure);
    EXPECT_EQ(file.line_number(), 4) << "the end is no line";
}

// Only a NUL in the first block makes the file non-text; a NUL after 70 KiB of text is not seen.
// UTF-16 with no mark has zero bytes, so it fails. With a mark it is judged by code units: a zero
// unit still fails, but the zero bytes inside units do not.
TEST_F(ScriptReading, AFileWithNulBytesInItsFirstBlockIsNoText) {
    struct Case {
        std::string content;
        bool text;
    };
    const Case cases[] = {
        {"", true},
        {"a.jpg\nb.gif\n", true},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
        {utf16(u"a.jpg\r\n", ByteOrder::little_endian), false},  // UTF-16 without its byte order mark
        {utf16(u"\ufeffa.jpg\r\n", ByteOrder::little_endian), true},
        {utf16(std::u16string(u"\ufeffa\0.jpg", 7), ByteOrder::big_endian), false},
        {std::string(70 * 1024, 'x') + std::string(1, '\0'), true},  // past the first block
    };
    for (const auto& c : cases) {
        ScriptReader file(write(c.content));
        // Only the first 12 bytes go into the message, since the contents hold NUL and binary
        // bytes.
        EXPECT_EQ(file.looks_like_text(), c.text) << c.content.substr(0, 12);
        if (!c.content.empty()) {
            // The check must not use up input: the first line can still be read afterwards.
            EXPECT_NO_THROW(file.read_line()) << "the first line is still there";
        }
    }
}

TEST_F(ScriptReading, ReadsALineLongerThanItsBuffer) {
    std::string line(1024 * 1024, 'y');
    // The one-MiB line must come back whole, however the reader grows its buffer to hold it.
    EXPECT_EQ(all_lines(write(line + "\r\nlast")), (std::vector<std::string>{line, "last"}));
}

// next_line takes a limit on line length. A one-MiB line against a 64 KiB limit must fail with
// number 7 before the line is returned.
TEST_F(ScriptReading, ALineOverTheCallersLimitFailsWithOutOfMemory) {
    ScriptReader file(write(std::string(1024 * 1024, 'y') + "\nshort\n"));
    try {
        file.next_line(64 * 1024);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), 7);
    }
}

// Open failures map to numbers: a missing file gives 53; a missing folder, or a path that goes
// through a file, gives 76; a folder gives 75; an empty path gives 52.
TEST_F(ScriptReading, OpenFailuresCarryTheirNumbers) {
    std::string file = write("x");
    EXPECT_EQ(open_failure((m_folder / "missing.txt").string()), 53);
    EXPECT_EQ(open_failure((m_folder / "no-folder" / "x.txt").string()), 76);
    EXPECT_EQ(open_failure(file + "/below-a-file"), 76);
    EXPECT_EQ(open_failure(m_folder.path().string()), 75);
    EXPECT_EQ(open_failure(""), 52);
    // The path has a NUL after the name of a file that exists. It must fail with 52, not open the
    // part before the NUL.
    EXPECT_EQ(open_failure(file + std::string(1, '\0') + "tail"), 52);
}

TEST_F(ScriptReading, TheScriptMayBeAPipeWhoseWriterHasGone) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The 15 bytes are the whole string. The writing end is closed before reading, so the reader
    // sees the end after the data instead of waiting.
    ASSERT_EQ(::write(ends[1], "a.jpg\nb.gif, 2\n", 15), 15);
    ::close(ends[1]);  // as after `vimbra <(echo ...)` once echo has ended
    EXPECT_EQ(all_lines("/dev/fd/" + std::to_string(ends[0])), (std::vector<std::string>{"a.jpg", "b.gif, 2"}));
    ::close(ends[0]);
}

TEST_F(ScriptReading, ReadFromItsVeryStartAgainTheByteOrderMarkCountsAgain) {
    const std::string contents[] = {"\xef\xbb\xbf" "a.jpg\n", utf16(u"\xfeff" u"a.jpg\n", ByteOrder::little_endian)};
    for (const std::string& content : contents) {
        ScriptReader file(write(content));
        file.seek({0, 1});  // as a start over does, before any line is read
        EXPECT_EQ(file.read_line(), "a.jpg");
    }
}

TEST_F(ScriptReading, ALineCanBeReadAgainFromWhereItStarts) {
    // Every kind of line end, a byte order mark, an empty line, and a line
    // across the 64 KiB read buffer's edge.
    std::string long_name(70000, 'x');
    // Byte offsets of the line starts: the 3-byte mark puts "a.jpg" at 3. "a.jpg\r\n" adds 7,
    // giving 10. "b.wav\r" adds 6, giving 16. "c.gif\n" adds 6, giving 22. The empty line adds 1,
    // giving 23. The 70000 x's and their LF add 70001, giving 70024.
    std::string path = write("\xef\xbb\xbf" "a.jpg\r\nb.wav\rc.gif\n\n" + long_name + "\nd.bmp\r");
    ScriptReader file(path);
    // A LineStart exists only once a line has been read.
    EXPECT_EQ(file.line_start(), std::nullopt) << "no line read yet";
    std::vector<std::pair<std::string, LineStart>> lines;
    for (int i = 0; i < 6; ++i) {
        std::string line = file.read_line();
        lines.emplace_back(line, file.line_start().value());
    }
    const std::vector<std::pair<std::string, LineStart>> expected = {
        {"a.jpg", {3, 1}}, {"b.wav", {10, 2}},       {"c.gif", {16, 3}},
        {"", {22, 4}},     {long_name, {23, 5}},     {"d.bmp", {70024, 6}}};
    EXPECT_EQ(lines, expected);
    // Seeking in reverse order shows that a seek does not depend on where reading stands. After
    // each seek, the same line, start and line number come back.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
        file.seek(it->second);
        EXPECT_EQ(file.read_line(), it->first);
        EXPECT_EQ(file.line_start(), it->second);
        EXPECT_EQ(file.line_number(), it->second.number) << "the lines are counted from there";
    }
    // After a seek, the following reads carry on from that line, and the count goes on from its
    // number.
    file.seek({10, 2});
    EXPECT_EQ(file.read_line(), "b.wav");
    EXPECT_EQ(file.read_line(), "c.gif") << "reading goes on after a seek";
    EXPECT_EQ(file.line_number(), 3);
}

TEST_F(ScriptReading, APipeCannotBeReadAgain) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "a.jpg\nb.jpg\n", 12), 12);
    ::close(ends[1]);
    ScriptReader piped("/dev/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    EXPECT_EQ(piped.read_line(), "a.jpg");
    // A pipe gives no line start, and any seek fails with a Failure, even a seek to the very
    // start.
    EXPECT_EQ(piped.line_start(), std::nullopt);
    EXPECT_THROW(piped.seek({0, 1}), Failure);
}

TEST_F(ScriptReading, AUtf16ScriptIsReadAgainFromAnyLine) {
    // Lines past the first converted block, and one of characters that
    // take three bytes in UTF-8, so that converted offsets differ from the
    // file's.
    std::u16string text = u"\xfeff" u"a.jpg\r\n\x00e9t\x00e9.gif\n";
    // Each line is ten code units, 20 bytes in the file, but 14 bytes in UTF-8. So offsets in the
    // decoded text drift further from the file's with each line, and a seek must use the file's
    // own offsets.
    for (int i = 0; i < 9000; ++i) text += u"\x6f22\x5b57.bmp, 1\n";
    text += u"last.jpg";
    for (ByteOrder order : {ByteOrder::little_endian, ByteOrder::big_endian}) {
        ScriptReader wide(write(utf16(text, order)));
        std::vector<std::pair<std::string, LineStart>> lines;
        for (;;) {
            try {
                std::string line = wide.read_line();
                lines.emplace_back(line, wide.line_start().value());
            } catch (const Failure&) {
                break;
            }
        }
        // 9003 lines: the two before the loop, the 9000 it adds, and "last.jpg".
        ASSERT_EQ(lines.size(), 9003u);
        for (std::size_t at : {std::size_t(9002), std::size_t(4500), std::size_t(1), std::size_t(0)}) {
            wide.seek(lines[at].second);
            EXPECT_EQ(wide.read_line(), lines[at].first) << at;
            EXPECT_EQ(wide.line_start(), lines[at].second) << at;
        }
        EXPECT_EQ(wide.read_line(), "\xc3\xa9t\xc3\xa9.gif") << "reading goes on after a seek";
        wide.seek({0, 1});
        EXPECT_EQ(wide.read_line(), "a.jpg") << "the byte order mark is passed over again";
    }
}

TEST_F(ScriptReading, MediaOpenOnlyAsRegularFilesAndAFifoIsNeverWaitedOn) {
    auto media_failure = [](const std::string& path) {
        // open_for_reading's descriptor is closed at once; only whether it opens matters. Success
        // gives 0.
        return failure_number([&] { ::close(open_for_reading(path)); });
    };
    std::string fifo = (m_folder / "fifo.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(30);  // a wait on the FIFO would end the test here instead of hanging it
    // A FIFO, a device such as /dev/null, and a folder all give 75. Only a regular file opens.
    EXPECT_EQ(media_failure(fifo), 75);
    ::alarm(0);
    EXPECT_EQ(media_failure("/dev/null"), 75);
    EXPECT_EQ(media_failure(m_folder.path().string()), 75);
    EXPECT_EQ(media_failure((m_folder / "missing.jpg").string()), 53);
    EXPECT_EQ(media_failure(write("x", "x.jpg")), 0);
}

TEST_F(ScriptReading, AFileThatMayNotBeReadIsPermissionDenied) {
    // Root can read the file despite mode 0, so the test would not see a failure.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::string file = write("x");
    ::chmod(file.c_str(), 0);
    // With every permission removed, the open fails with 70.
    EXPECT_EQ(open_failure(file), 70);
}

}  // namespace
}  // namespace vimbra
