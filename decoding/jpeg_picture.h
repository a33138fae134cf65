#pragma once
// A JPEG file decoded into the player's pixels (0xffRRGGBB) with
// libjpeg-turbo: whole, shrunk to a size while it decodes, or into the
// picture as shown a part at a time. Each reads the open file `fd` from its
// start, by position, so several may read one descriptor.

#include <QImage>
#include <QRect>
#include <QSize>
#include <atomic>

#include "engine/picture_header.h"

namespace vimbra {

// Thrown by a decode once its `cancel` has turned true.
struct DecodeCancelled {};

// The whole JPEG in the file's own orientation. Invalid `fitted` (in the
// file's own orientation too): at natural size. Else at the smallest of
// libjpeg's eighths that still covers `fitted`, shrunk to exactly `fitted`
// as the rows come, so the reduced decode is never held whole; a picture
// smaller than `fitted` comes at natural size, for the caller to enlarge. A
// null image when libjpeg cannot (a colour space it does not convert, say).
// Throws DecodeCancelled once `cancel` (when given) turns true, within a
// block of rows or a read of the file.
QImage decode_jpeg(int fd, const PictureHeader& header, QSize fitted, const std::atomic<bool>* cancel = nullptr);

// Whether the JPEG holds more than one scan (a progressive one, say), of
// which any part costs a decode of the whole.
bool jpeg_has_scans(int fd, const PictureHeader& header);

// Whether a JPEG with this EXIF orientation can be decoded straight into
// the picture as shown: its rows stay rows (no turn, or mirrored only).
bool decodes_in_place(int orientation);

// The pixels of a picture as shown, at natural size.
struct ShownPixels {
    uchar* bits;
    qsizetype bytes_per_line;
    QSize size;
};

// Decodes the pixels of the picture as shown within `wanted` and outside
// `done` into `into`, whose size is the picture's natural size; nothing else
// of `into` is written, so another thread may read `done` meanwhile. Only
// for orientations decodes_in_place() accepts. False when libjpeg fails;
// the pixels it reached are written then. Throws DecodeCancelled once
// `cancel` turns true.
bool decode_jpeg_into(int fd, const PictureHeader& header, QRect wanted, QRect done, ShownPixels into,
                      const std::atomic<bool>* cancel = nullptr);

}  // namespace vimbra
