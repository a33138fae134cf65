#pragma once
// The picture loader: JPEG, BMP and GIF at least, the format taken from the
// content rather than the name.

#include <QImage>
#include <QSize>
#include <memory>
#include <string>

#include "engine/gif_frames.h"
#include "engine/picture_header.h"

namespace vimbra {

struct LoadedPicture {
    QImage image;   // the pixels: the natural size, or fewer when reduced
    QSize natural;  // the picture's own size, its orientation applied
    // An animated GIF's frames, its first one in `image`: the decoder, on
    // the file still open, its canvas natural-sized. Null for a still picture.
    std::unique_ptr<GifFrames> animation;
};

// The largest size of `natural`'s proportions that fits `within`.
QSize fitted_size(QSize natural, QSize within);

// Decodes the named file (exact bytes): the first frame of an animation, the
// EXIF orientation applied. A GIF with more than one frame also comes with
// the decoder of its further frames; its first frame is then the one that
// decoder composed, so that every frame is drawn alike. Whether it fails, and
// how, is decided by the first frame alone. When `shown_within` is valid the picture will be
// shown scaled to fit that size, and only that many pixels are kept: a JPEG
// is decoded at a reduced scale, never below the size it is shown at, and
// any picture is then scaled to fit. Fails as open_for_reading() says when
// the file cannot be opened, with 7 when the picture is too large and with
// 481 when the content cannot be decoded. Safe to call from any thread.
LoadedPicture decode_picture(const std::string& file_name, QSize shown_within = QSize());

// The picture at its natural size.
inline QImage load_picture_file(const std::string& file_name) { return decode_picture(file_name).image; }

}  // namespace vimbra
