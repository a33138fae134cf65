#include "engine/script_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/failure.h"
#include "engine/open_file.h"
#include "support/failure_number.h"
#include "support/files.h"

namespace vimbra {
namespace {

using test::failure_number;

class ScriptReading : public ::testing::Test {
protected:
    std::string write(const std::string& content, const std::string& name = "script.txt") {
        return m_folder.write(name, content);
    }

    static std::vector<std::string> all_lines(const std::string& path) {
        ScriptReader file(path);
        std::vector<std::string> lines;
        for (;;) {
            try {
                lines.push_back(file.read_line());
            } catch (const Failure& failure) {
                EXPECT_TRUE(failure.is(FailureNumber::input_past_end)) << failure.number();
                EXPECT_THROW(file.read_line(), Failure) << "the end stays the end";
                return lines;
            }
        }
    }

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
    const std::string block(ScriptReader::block_bytes - 1, 'x');  // puts a CR LF across two reads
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
        {"\xff\xfe\xc3(bad\n" + std::string("nul\0byte", 8), {"\xff\xfe\xc3(bad", std::string("nul\0byte", 8)}},
        {"\t tabs and blanks \t\n", {"\t tabs and blanks \t"}},
        {"\xef\xbb\xbftitle.bmp\r\n\xef\xbb\xbf", {"title.bmp", "\xef\xbb\xbf"}},
        {"\xef\xbb\xbf", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(all_lines(write(c.content)), c.lines) << c.content.substr(0, 30);
}

TEST_F(ScriptReading, ReadsALineLongerThanItsBuffer) {
    std::string line(1024 * 1024, 'y');
    EXPECT_EQ(all_lines(write(line + "\r\nlast")), (std::vector<std::string>{line, "last"}));
}

TEST_F(ScriptReading, ALineOverTheCallersLimitFailsWithOutOfMemory) {
    ScriptReader file(write(std::string(1024 * 1024, 'y') + "\nshort\n"));
    try {
        file.next_line(64 * 1024);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), 7);
    }
}

TEST_F(ScriptReading, OpenFailuresCarryTheirNumbers) {
    std::string file = write("x");
    EXPECT_EQ(open_failure((m_folder / "missing.txt").string()), 53);
    EXPECT_EQ(open_failure((m_folder / "no-folder" / "x.txt").string()), 76);
    EXPECT_EQ(open_failure(file + "/below-a-file"), 76);
    EXPECT_EQ(open_failure(m_folder.path().string()), 75);
    EXPECT_EQ(open_failure(""), 52);
    EXPECT_EQ(open_failure(file + std::string(1, '\0') + "tail"), 52);
}

TEST_F(ScriptReading, TheScriptMayBeAPipeWhoseWriterHasGone) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "a.jpg\nb.gif, 2\n", 15), 15);
    ::close(ends[1]);  // as after `vimbra <(echo ...)` once echo has ended
    EXPECT_EQ(all_lines("/dev/fd/" + std::to_string(ends[0])), (std::vector<std::string>{"a.jpg", "b.gif, 2"}));
    ::close(ends[0]);
}

TEST_F(ScriptReading, MediaOpenOnlyAsRegularFilesAndAFifoIsNeverWaitedOn) {
    auto media_failure = [](const std::string& path) {
        return failure_number([&] { ::close(open_for_reading(path)); });
    };
    std::string fifo = (m_folder / "fifo.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(30);  // a wait on the FIFO would end the test here instead of hanging it
    EXPECT_EQ(media_failure(fifo), 75);
    ::alarm(0);
    EXPECT_EQ(media_failure("/dev/null"), 75);
    EXPECT_EQ(media_failure(m_folder.path().string()), 75);
    EXPECT_EQ(media_failure((m_folder / "missing.jpg").string()), 53);
    EXPECT_EQ(media_failure(write("x", "x.jpg")), 0);
}

TEST_F(ScriptReading, AFileThatMayNotBeReadIsPermissionDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::string file = write("x");
    ::chmod(file.c_str(), 0);
    EXPECT_EQ(open_failure(file), 70);
}

}  // namespace
}  // namespace vimbra
