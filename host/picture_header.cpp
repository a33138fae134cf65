/*
 * Reads a picture's format and pixel size from its first bytes without decoding it. JPEG segments
 * are walked to the first start-of-frame, GIF sizes come from the screen descriptor, and BMP sizes
 * come from the info header at byte 14. The helpers read unchecked, so each branch first checks
 * that enough bytes are present.
 */
#include "host/picture_header.h"

#include <cstdint>
#include <cstdlib>

namespace vimbra {
namespace {

std::uint32_t byte(std::string_view data, std::size_t at) { return static_cast<unsigned char>(data[at]); }
// Bytes 0x20 0x03 give 0x0320, which is 800.
std::uint32_t little16(std::string_view d, std::size_t at) { return byte(d, at) | byte(d, at + 1) << 8; }
std::uint32_t big16(std::string_view d, std::size_t at) { return byte(d, at) << 8 | byte(d, at + 1); }
std::int32_t little32(std::string_view d, std::size_t at) {
    return static_cast<std::int32_t>(little16(d, at) | little16(d, at + 2) << 16);
}

std::optional<PictureHeader> jpeg_header(std::string_view d) {
    std::size_t at = 2;
    // at + 9 bytes keep the frame header's height and width, at offsets 5 to 8, in range; any byte
    // other than 0xFF where a marker belongs ends the search.
    while (at + 9 <= d.size()) {
        if (byte(d, at) != 0xFF) return std::nullopt;
        std::uint32_t marker = byte(d, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // C4, C8 and CC lie in the range but do not start a frame; the frame header holds height
        // before width.
        bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (start_of_frame) return PictureHeader{"JPEG", long(big16(d, at + 7)), long(big16(d, at + 5))};
        // Skips the two marker bytes plus the segment length, which counts its own two bytes.
        at += 2 + big16(d, at + 2);
    }
    return std::nullopt;
}

}  // namespace

std::optional<PictureHeader> read_picture_header(std::string_view d) {
    if (d.size() >= 4 && byte(d, 0) == 0xFF && byte(d, 1) == 0xD8 && byte(d, 2) == 0xFF) return jpeg_header(d);
    if (d.size() >= 10 && (d.substr(0, 6) == "GIF87a" || d.substr(0, 6) == "GIF89a")) {
        return PictureHeader{"GIF", long(little16(d, 6)), long(little16(d, 8))};
    }
    if (d.size() >= 26 && d.substr(0, 2) == "BM") {
        std::int32_t info_size = little32(d, 14);
        // A 12-byte core header holds 16-bit sizes; larger headers hold signed 32-bit ones, where
        // a negative height marks rows stored top-down, hence labs.
        if (info_size == 12) return PictureHeader{"BMP", long(little16(d, 18)), long(little16(d, 20))};
        return PictureHeader{"BMP", std::labs(long(little32(d, 18))), std::labs(long(little32(d, 22)))};
    }
    return std::nullopt;
}

}  // namespace vimbra
