/*
 * Checks how speaker notes come out of a slide script. read_notes, started just past a picture
 * line, takes the following lines up to the next picture line, keeping at most max_note_lines of
 * them. SpeakerNotes looks up the notes of picture number n in a UTF-8 or UTF-16 script file. Its
 * answers are polled until they arrive. A missing script or a pipe gives no notes, and the pipe's
 * bytes stay unread.
 */
#include "engine/speaker_notes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/script_reader.h"
#include "support/files.h"

namespace vimbra {
namespace {

using Lines = std::vector<std::string>;

// The notes of picture `number`, once the script has been gone through.
std::optional<PictureNotes> notes_when_found(SpeakerNotes& notes, long number) {
    // The first call's result is dropped, then the lookup is repeated every 5 ms until it answers
    // or 60 s pass. A picture that never turns up costs the whole wait and yields an empty
    // optional.
    notes.of(number);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<PictureNotes> got;
    while (!(got = notes.of(number)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

TEST(SpeakerNotes, AreTheLinesOfNoKindUpToTheNextPictureLine) {
    struct Case {
        const char* script;  // read on from just after its first line
        Lines lines;
        const char* next;
    };
    // Each case shows a rule. Notes are trimmed, and the next picture's name loses its hold. Sound
    // lines, blank lines and other picture lines are not notes, and "  next.gif , x" still names
    // next.gif. With no later picture, next is empty. A picture right after gives no lines.
    // "photo.jpeg" and upper-case "JPG" are not pictures, so they stay notes, and the \r is
    // dropped. A control byte comes back escaped as \x07.
    const Case cases[] = {
        {"a.jpg\nSay hello\n  mention the budget  \nb.bmp, 3\nnot this", {"Say hello", "mention the budget"}, "b.bmp"},
        {"a.jpg\nchime.wav\n\n   \nsmall.mid, 2\nonly me\n  next.gif , x", {"only me"}, "next.gif"},
        {"a.jpg\nlast words\nlast.wav", {"last words"}, ""},
        {"a.jpg\nb.jpg, 0\nnote", {}, "b.jpg"},
        {"a.jpg\nphoto.jpeg, 4\nred.JPG is not ours\r\nc.bmp", {"photo.jpeg, 4", "red.JPG is not ours"}, "c.bmp"},
        {"a.jpg\nbell\x07 rings\nc.bmp", {"bell\\x07 rings"}, "c.bmp"},
    };
    test::ScratchFolder folder("notes-read");
    for (const Case& c : cases) {
        // Each case rewrites show.txt, and next_line skips its first picture line so that
        // read_notes starts on the notes.
        ScriptReader script(folder.write("show.txt", c.script));
        script.next_line();
        PictureNotes notes = read_notes(script);
        EXPECT_EQ(notes.lines, c.lines) << c.script;
        EXPECT_EQ(notes.next, c.next) << c.script;
    }
}

TEST(SpeakerNotes, KeepNoMoreThanAPresentersWorth) {
    test::ScratchFolder folder("notes-many");
    std::string text = "a.jpg\n";
    for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
    ScriptReader script(folder.write("show.txt", text + "b.jpg\n"));
    script.next_line();
    PictureNotes notes = read_notes(script);
    EXPECT_EQ(notes.lines.size(), max_note_lines);
    EXPECT_EQ(notes.lines.front(), "line 0");
    EXPECT_EQ(notes.next, "b.jpg");
}

// Pictures are counted from 1: red.jpg is 1 and gets "Welcome", since chime.wav is no note.
// green.bmp is 2, with only a blank line. blue.gif is 3, with "Thanks" and no picture after it.
TEST(SpeakerNotes, AreFoundByThePicturesNumberInUtf8AndUtf16Scripts) {
    test::ScratchFolder folder("notes-by-number");
    const std::string text = "intro line\nred.jpg\nWelcome\nchime.wav\ngreen.bmp, 2\n\nblue.gif\nThanks\n";
    // A byte-order mark, then each ASCII byte widened to one UTF-16 unit, written in the machine's
    // byte order.
    std::u16string wide = u"\ufeff";
    for (char c : text) wide += char16_t(c);
    const std::string scripts[] = {
        folder.write("utf8.txt", text),
        folder.write("utf16.txt", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)),
    };
    for (const std::string& path : scripts) {
        SpeakerNotes notes(path, false);
        auto first = notes_when_found(notes, 1);
        ASSERT_TRUE(first) << path;
        EXPECT_EQ(first->lines, Lines{"Welcome"}) << path;
        EXPECT_EQ(first->next, "green.bmp") << path;
        // These are read without polling: once picture 1 is found, the test expects pictures 2 and
        // 3 to be ready too.
        EXPECT_EQ(notes.of(2)->lines, Lines{}) << path;
        EXPECT_EQ(notes.of(2)->next, "blue.gif") << path;
        EXPECT_EQ(notes.of(3)->lines, Lines{"Thanks"}) << path;
        EXPECT_EQ(notes.of(3)->next, "") << path;
        // Numbers past the last picture, and 0, give nothing.
        EXPECT_FALSE(notes.of(4)) << path;
        EXPECT_FALSE(notes.of(0)) << path;
    }
    // When looping, the last picture's next wraps round to the first, red.jpg.
    SpeakerNotes looping(scripts[0], true);
    auto last = notes_when_found(looping, 3);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->next, "red.jpg");
}

TEST(SpeakerNotes, AreNotReadFromAPipeOrAMissingScript) {
    test::ScratchFolder folder("notes-none");
    SpeakerNotes missing((folder.path() / "none.txt").string(), false);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "a.jpg\nnote\n", 11), 11);
    // The pipe already holds a script, reachable by name through /dev/fd.
    SpeakerNotes piped("/dev/fd/" + std::to_string(ends[0]), false);
    for (SpeakerNotes* notes : {&missing, &piped}) {
        notes->of(1);
        // Gone through at once: there is nothing to go through.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // For a whole second, polled every 50 ms, neither source ever gives notes.
        while (std::chrono::steady_clock::now() < deadline) {
            EXPECT_FALSE(notes->of(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The pipe's lines are still the show's.
    char first = 0;
    // The pipe's first byte is still there, so SpeakerNotes read nothing from it.
    EXPECT_EQ(::read(ends[0], &first, 1), 1);
    EXPECT_EQ(first, 'a');
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace vimbra
