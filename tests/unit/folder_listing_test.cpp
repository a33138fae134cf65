// A folder played as the script: what is listed, in what order, and how its
// lines and --hold become cues.

#include "engine/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/failure.h"
#include "support/failure_number.h"
#include "support/files.h"

namespace vimbra {
namespace {

using Names = std::vector<std::string>;

// natural_less compares runs of digits by their value and letters without regard to case, so
// leading zeros do not push 007 after 8. A slash sorts before a space, which keeps a folder's own
// pictures ahead of a sibling whose name extends it.
TEST(NaturalOrder, NumbersCountAsNumbersAndCaseDoesNotMatter) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"2.jpg", "10.jpg"},
        {"img9.jpg", "img10.jpg"},
        {"a.jpg", "B.jpg"},
        {"007.jpg", "8.jpg"},
        {"x/9.jpg", "x/10.jpg"},
        {"a/z.jpg", "b/a.jpg"},
        {"trip/1.jpg", "trip 2/1.jpg"},  // a folder's own pictures before the next name's
        {"A.jpg", "a.jpg"},              // equal but for case: by their bytes, never equal
    };
    // Each pair is checked both ways, so the order must be strict, not merely true in one
    // direction.
    for (const Case& c : cases) {
        EXPECT_TRUE(natural_less(c.before, c.after)) << c.before << " < " << c.after;
        EXPECT_FALSE(natural_less(c.after, c.before)) << c.after << " !< " << c.before;
    }
    // A name is never less than itself, as a strict ordering requires.
    EXPECT_FALSE(natural_less("same.jpg", "same.jpg"));
}

// Picture endings match in any case and include jpeg, jpe and png. Sounds, text, a bare "jpg" with
// no dot and a name holding a newline are left out. Names in subfolders come back as relative
// paths with forward slashes, sorted with the rest by natural_less.
TEST(FolderListing, PicturesOfAnyCaseInSubFoldersInNaturalOrder) {
    test::ScratchFolder scratch("listing");
    namespace fs = std::filesystem;
    fs::create_directories(scratch / "trip/day 2");
    for (const char* name : {"10.jpg", "2.JPG", "DSC_0001.JPEG", "a.Png", "b.jpe", "c.BMP", "d.gif", "chime.wav",
                             "notes.txt", "trip/day 2/1.jpg", "trip/3.jpg", "bad\nname.jpg", "jpg"}) {
        scratch.write(name, "");
    }
    fs::create_directory(scratch / "folder.jpg");                       // a folder is not a picture, whatever its name
    fs::create_directory_symlink(scratch.path(), scratch / "trip/up");  // never followed round
    fs::create_symlink(scratch / "10.jpg", scratch / "link.jpg");       // a link to a picture plays
    EXPECT_EQ(list_folder_pictures(scratch.path().string()),
              (Names{"2.JPG", "10.jpg", "a.Png", "b.jpe", "c.BMP", "d.gif", "DSC_0001.JPEG", "link.jpg", "trip/3.jpg",
                     "trip/day 2/1.jpg"}));
}

TEST(FolderListing, AFolderThatCannotBeListedFailsAsAScriptWould) {
    // A missing folder raises failure number 53.
    EXPECT_EQ(test::failure_number([] { list_folder_pictures("/no/such/folder"); }), 53);
    // The ScratchFolder here is a temporary that lives to the end of the full expression, so the
    // folder exists while it is listed. An empty folder lists nothing rather than failing.
    EXPECT_EQ(list_folder_pictures(test::ScratchFolder("empty-listing").path().string()), Names{});
}

// open_show_script takes a folder path, with or without a trailing slash, as a script whose lines
// are its picture names, and it reports the folder without the slash. Reading past the last name
// raises failure number 62. A path to a text file opens as an ordinary script.
TEST(FolderListing, TheFolderOpensAsAScriptOfItsPicturesListedAnewEachTime) {
    test::ScratchFolder scratch("listed-script");
    scratch.write("b, with comma.jpg", "");
    OpenedScript opened = open_show_script(scratch.path().string() + "/");
    EXPECT_TRUE(opened.is_folder);
    EXPECT_EQ(opened.folder, scratch.path().string());
    EXPECT_TRUE(opened.reader->looks_like_text());
    EXPECT_EQ(opened.reader->read_line(), "b, with comma.jpg");
    EXPECT_EQ(test::failure_number([&] { opened.reader->read_line(); }), 62);
    scratch.write("a.jpg", "");
    // Each open lists the folder anew and replaces the reader, so the new a.jpg now comes first,
    // ahead of the name read before.
    opened = open_show_script(scratch.path().string());
    EXPECT_EQ(opened.reader->read_line(), "a.jpg") << "a picture dropped in is listed";
    std::string script = scratch.write("show.txt", "x.jpg\n");
    opened = open_show_script(script);
    EXPECT_FALSE(opened.is_folder);
    EXPECT_EQ(opened.reader->read_line(), "x.jpg");
}

// show_cue takes a folder line whole as a picture name, commas and spaces included, and holds it
// for the given hold, or 5 when that is 0. A script line is parsed as usual, and the given hold
// replaces only a hold the line leaves out; a hold the line names, even 5, is kept.
TEST(ShowCue, AFolderLineIsAPictureHeldAsHoldSaysAScriptLineOnlyWhenItNamesNoHold) {
    struct Case {
        const char* line;
        bool folder_line;
        int hold;
        const char* name;
        int held;
        Kind kind;
    };
    const Case cases[] = {
        {"b, with comma.jpg", true, 0, "b, with comma.jpg", 5, Kind::picture},
        {" spaced.JPG ", true, 9, " spaced.JPG ", 9, Kind::picture},
        {"p.jpg", false, 0, "p.jpg", 5, Kind::picture},
        {"p.jpg", false, 9, "p.jpg", 9, Kind::picture},
        {"p.jpg, 3", false, 9, "p.jpg", 3, Kind::picture},
        {"p.jpg, 5", false, 9, "p.jpg", 5, Kind::picture},  // named, though it is the default
    };
    for (const Case& c : cases) {
        Cue cue = show_cue(c.line, c.folder_line, c.hold);
        EXPECT_EQ(cue.file_name, c.name) << c.line;
        EXPECT_EQ(cue.hold_time.value(), c.held) << c.line;
        EXPECT_EQ(cue.kind, c.kind) << c.line;
    }
}

}  // namespace
}  // namespace vimbra
