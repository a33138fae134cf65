#pragma once
// What a picture file's header says, read without decoding the picture.

#include <optional>
#include <string_view>

namespace vimbra {

struct PictureHeader {
    const char* format;  // "JPEG", "BMP", "GIF" or "PNG"
    long width;          // as stored, before any orientation is applied
    long height;
    int orientation = 1;  // EXIF orientation of a JPEG, 1 to 8; 1 is upright
};

// How much of a picture file is read for its header. A JPEG's frame header
// may stand behind metadata of any size: the loader reads a JPEG whole, and
// --check reads on until it finds it.
inline constexpr long long header_bytes = 256LL * 1024;

// Pictures whose decoded pixels would pass this are refused before any large
// allocation.
inline constexpr long long max_decoded_bytes = 1LL << 30;

// Whether the picture the header claims is over max_decoded_bytes decoded;
// computed in doubles, since a header may claim sides near 2^31 each.
inline bool too_large_to_decode(const PictureHeader& header) {
    return double(header.width) * double(header.height) * 4.0 > double(max_decoded_bytes);
}

// The format and pixel size claimed by the first bytes of a file (for JPEG,
// enough of them to reach the frame header); nothing for other content.
std::optional<PictureHeader> read_picture_header(std::string_view head);

}  // namespace vimbra
