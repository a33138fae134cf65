#pragma once
// What a picture file's header says, read without decoding the picture.

#include <optional>
#include <string_view>

namespace vimbra {

struct PictureHeader {
    const char* format;  // "JPEG", "BMP" or "GIF"
    long width;
    long height;
};

// The format and pixel size claimed by the first bytes of a file (for JPEG,
// enough of them to reach the frame header); nothing for other content.
std::optional<PictureHeader> read_picture_header(std::string_view head);

}  // namespace vimbra
