/*
 * Reads the format and claimed size of a JPEG, GIF, PNG or BMP file from its leading signature.
 * For a JPEG, its segments are walked up to the frame header, and the orientation is picked up
 * from an Exif segment on the way. The small readers take bytes at an offset in either byte order
 * and check no bounds, so each caller checks the length first.
 */
#include "engine/picture_header.h"

#include <cstdint>
#include <cstdlib>

namespace vimbra {
namespace {

std::uint32_t byte(std::string_view data, std::size_t at) { return static_cast<unsigned char>(data[at]); }
std::uint32_t little16(std::string_view d, std::size_t at) { return byte(d, at) | byte(d, at + 1) << 8; }
std::uint32_t big16(std::string_view d, std::size_t at) { return byte(d, at) << 8 | byte(d, at + 1); }
std::int32_t little32(std::string_view d, std::size_t at) {
    // The two 16-bit halves are joined and then taken as signed, so that a negative BMP side keeps
    // its sign until labs.
    return static_cast<std::int32_t>(little16(d, at) | little16(d, at + 2) << 16);
}

std::uint32_t read16(std::string_view d, std::size_t at, bool big) { return big ? big16(d, at) : little16(d, at); }
std::uint32_t read32(std::string_view d, std::size_t at, bool big) {
    return big ? big16(d, at) << 16 | big16(d, at + 2) : little16(d, at) | little16(d, at + 2) << 16;
}

// The orientation tag of an Exif segment's first image directory.
int exif_orientation(std::string_view segment) {
    if (segment.size() < 14 || segment.substr(0, 6) != std::string_view("Exif\0\0", 6)) return 1;
    std::string_view tiff = segment.substr(6);
    bool big = tiff.substr(0, 2) == "MM";
    if (!big && tiff.substr(0, 2) != "II") return 1;
    // The directory offset counts from the start of `tiff`. The directory holds a 2-byte entry
    // count, followed by entries of 12 bytes each.
    std::size_t directory = read32(tiff, 4, big);
    if (directory + 2 > tiff.size()) return 1;
    std::size_t entries = read16(tiff, directory, big);
    for (std::size_t i = 0; i < entries; ++i) {
        std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > tiff.size()) break;
        if (read16(tiff, entry, big) == 0x0112) {
            std::uint32_t value = read16(tiff, entry + 8, big);
            // An orientation outside 1 to 8 counts as upright.
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

std::optional<PictureHeader> jpeg_header(std::string_view d) {
    int orientation = 1;
    std::size_t at = 2;
    // A frame header needs nine bytes from its marker, since the width sits at at+7. A shorter
    // remainder gives nothing, as does any byte other than 0xFF where a marker should start.
    while (at + 9 <= d.size()) {
        if (byte(d, at) != 0xFF) return std::nullopt;
        std::uint32_t marker = byte(d, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (start_of_frame) {
            // The height is stored at at+5, ahead of the width at at+7, so the two are swapped
            // into the struct's order.
            return PictureHeader{"JPEG", long(big16(d, at + 7)), long(big16(d, at + 5)), orientation};
        }
        std::size_t length = big16(d, at + 2);
        // Only an Exif segment says how to turn the picture; an XMP one after
        // it (APP1 too) must not undo that.
        std::string_view segment = d.substr(at + 4, length - 2);
        if (marker == 0xE1 && at + 2 + length <= d.size() && segment.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
            orientation = exif_orientation(segment);
        }
        // The length counts its own two bytes but not the marker's. For example, a segment of
        // length 16 at offset 2 moves at to 20.
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PictureHeader> read_picture_header(std::string_view d) {
    if (d.size() >= 4 && byte(d, 0) == 0xFF && byte(d, 1) == 0xD8 && byte(d, 2) == 0xFF) return jpeg_header(d);
    if (d.size() >= 10 && (d.substr(0, 6) == "GIF87a" || d.substr(0, 6) == "GIF89a")) {
        return PictureHeader{"GIF", long(little16(d, 6)), long(little16(d, 8))};
    }
    // Qt reads PNG whatever the name says, so a photo saved as PNG under a
    // .jpg name plays: its size claim is checked like the others'.
    if (d.size() >= 24 && d.substr(0, 8) == "\x89PNG\r\n\x1a\n" && d.substr(12, 4) == "IHDR") {
        // PNG sides are 32-bit big-endian, built here from two 16-bit halves. For example, bytes 0
        // 0 1 0 give 256.
        return PictureHeader{"PNG", long(big16(d, 16)) << 16 | big16(d, 18), long(big16(d, 20)) << 16 | big16(d, 22)};
    }
    if (d.size() >= 26 && d.substr(0, 2) == "BM") {
        std::int32_t info_size = little32(d, 14);
        // A 12-byte info header stores 16-bit sides. Larger ones store signed 32-bit sides, and a
        // negative side is taken by its absolute value.
        if (info_size == 12) return PictureHeader{"BMP", long(little16(d, 18)), long(little16(d, 20))};
        return PictureHeader{"BMP", std::labs(long(little32(d, 18))), std::labs(long(little32(d, 22)))};
    }
    return std::nullopt;
}

}  // namespace vimbra
