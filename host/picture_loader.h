#pragma once
// The picture loader: JPEG, BMP and GIF at least, the format taken from the
// content rather than the name.

#include <QImage>
#include <string>

namespace vimbra {

// Pictures whose decoded pixels would pass this are refused before any large
// allocation.
inline constexpr qint64 max_decoded_bytes = qint64{1} << 30;

// Decodes the named file (exact bytes): the first frame of an animation, the
// EXIF orientation applied. Fails as open_for_reading() says when the file
// cannot be opened, with 7 when the picture is too large and with 481 when
// the content cannot be decoded.
QImage load_picture_file(const std::string& file_name);

}  // namespace vimbra
