/*
 * Tests read_picture_header on the first bytes of a file. For JPEG, GIF, BMP and PNG it must
 * report the format, the width, the height and the Exif orientation. For anything else, or a
 * header too short or broken to reach the size, it must return no value.
 */
#include "engine/picture_header.h"

#include <gtest/gtest.h>

#include <string>

namespace vimbra {
namespace {

using namespace std::string_literals;

TEST(PictureHeader, ReadsFormatAndSizeFromTheFirstBytes) {
    struct Case {
        const char* what;
        std::string head;
        std::string format;  // empty: no picture header
        long width, height;
        int orientation = 1;
    };
    const std::string app0 = "\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"s;
    // sof is the frame segment shared by the Exif cases, and every row that uses it expects a size
    // of 3 by 2.
    const std::string sof = "\xff\xc0\x00\x11\x08\x00\x02\x00\x03\x03"s;
    // Wraps a TIFF body in an APP1 segment after the Exif signature. Its big-endian length counts
    // the two length bytes themselves, as with_exif_orientation in the support files also does.
    auto exif = [](const std::string& tiff) {
        std::string body = "Exif\0\0"s + tiff;
        return "\xff\xe1"s + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xff) + body;
    };
    // The orientation is 1 in each row that does not name it. A cut Exif directory must fall back
    // to 1 rather than fail, and a second APP1 segment after the Exif one must not replace the
    // orientation already found. The top-down BMP must still report a positive height.
    const Case cases[] = {
        {"JPEG after an APP0 segment", "\xff\xd8"s + app0 + "\xff\xc0\x00\x11\x08\x0f\xa0\x17\x70\x03"s, "JPEG", 6000, 4000},
        {"JPEG turned by Exif", "\xff\xd8"s + exif("MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"s) + sof, "JPEG", 3, 2, 6},
        {"JPEG turned by little-endian Exif", "\xff\xd8"s + exif("II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x08\x00\x00\x00"s) + sof, "JPEG", 3, 2, 8},
        {"JPEG turned by Exif, XMP after it", "\xff\xd8"s + exif("MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"s) + "\xff\xe1\x00\x0bhttp://ns"s + sof, "JPEG", 3, 2, 6},
        {"JPEG with a cut Exif directory", "\xff\xd8"s + exif("MM\x00\x2a\x00\x00\xff\x08"s) + sof, "JPEG", 3, 2, 1},
        {"progressive JPEG", "\xff\xd8\xff\xc2\x00\x11\x08\x00\x02\x00\x03\x03"s, "JPEG", 3, 2},
        {"JPEG cut before its frame", "\xff\xd8"s + app0, "", 0, 0},
        {"JPEG with a broken marker", "\xff\xd8\xff\xe0\x00\x04\x00\x00\x12\x34\x56\x78\x9a"s, "", 0, 0},
        {"GIF", "GIF89a\xff\xff\x10\x00\x00\x00"s, "GIF", 65535, 16},
        {"BMP, bottom-up", "BM"s + std::string(12, '\0') + "\x28\x00\x00\x00\x20\x00\x00\x00\x10\x00\x00\x00"s, "BMP", 32, 16},
        {"BMP, top-down", "BM"s + std::string(12, '\0') + "\x28\x00\x00\x00\x20\x00\x00\x00\xf0\xff\xff\xff"s, "BMP", 32, 16},
        {"OS/2 BMP", "BM"s + std::string(12, '\0') + "\x0c\x00\x00\x00\x20\x00\x10\x00\x01\x00\x18\x00"s, "BMP", 32, 16},
        {"PNG", "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x01\x00\x00\x00\x00\x00\x10"s, "PNG", 65536, 16},
        {"text", "this is not a picture", "", 0, 0},
        {"nothing", "", "", 0, 0},
    };
    for (const auto& c : cases) {
        auto header = read_picture_header(c.head);
        // ASSERT ends the test at the first row whose presence is wrong; an empty format in the
        // table means no header is expected.
        ASSERT_EQ(header.has_value(), !c.format.empty()) << c.what;
        if (!header) continue;
        EXPECT_EQ(header->format, c.format) << c.what;
        EXPECT_EQ(header->width, c.width) << c.what;
        EXPECT_EQ(header->height, c.height) << c.what;
        EXPECT_EQ(header->orientation, c.orientation) << c.what;
    }
}

}  // namespace
}  // namespace vimbra
