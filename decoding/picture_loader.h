#pragma once
// The picture loader: JPEG, BMP and GIF at least, the format taken from the
// content rather than the name.

#include <QImage>
#include <QRect>
#include <QSize>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "engine/gif_frames.h"
#include "engine/picture_header.h"

namespace vimbra {

class TwoStepDecode;

struct LoadedPicture {
    QImage image;   // the pixels: the natural size, or fewer when reduced
    QSize natural;  // the picture's own size, its orientation applied
    // An animated GIF's frames, its first one in `image`: the decoder, on
    // the file still open, its canvas natural-sized. Null for a still picture.
    std::unique_ptr<GifFrames> animation = nullptr;
    // When valid, only this part of `image` (the natural size) is decoded,
    // and `rest` completes it.
    QRect part = QRect();
    std::shared_ptr<const TwoStepDecode> rest = nullptr;
};

// The largest size of `natural`'s proportions that fits `within`.
QSize fitted_size(QSize natural, QSize within);

// Decodes the named file (exact bytes): the first frame of an animation, the
// EXIF orientation applied. A GIF with more than one frame also comes with
// the decoder of its further frames; its first frame is then the one that
// decoder composed, so that every frame is drawn alike. Whether it fails, and
// how, is decided by the first frame alone. When `shown_within` is valid the
// picture will be shown scaled to fit that size, and only that many pixels
// are kept: a JPEG is decoded at a reduced scale, never below the size it is
// shown at, and shrunk to fit as its rows come; any other picture is scaled
// to fit after. When `first_part` is valid instead, and the picture is an
// upright (or mirrored) JPEG of which that part (in natural-size
// coordinates) holds at most half, only that part is decoded now, and the
// result's `rest` completes the picture; a JPEG of several scans (a
// progressive one) is always decoded in one step. Fails as
// open_for_reading() says when the file cannot be opened, with 7 when the
// picture is too large and with 481 when the content cannot be decoded.
// Throws DecodeCancelled (decoding/jpeg_picture.h) soon after `cancel` (when
// given) turns true: a JPEG and a PNG check it every 16 rows and on every
// read of the file, BMP and GIF on every read. Safe to call from any thread.
LoadedPicture decode_picture(const std::string& file_name, QSize shown_within = QSize(), QRect first_part = QRect(),
                             const std::atomic<bool>* cancel = nullptr);

// Whether a decode on the calling thread is under way whose file Qt's
// reader is being refused because the decode was cancelled: what the
// reader says of the failed read then is not the user's business.
bool decode_cancelled_here();

// The picture at its natural size.
inline QImage load_picture_file(const std::string& file_name) { return decode_picture(file_name).image; }

// A JPEG decoded in two steps into one picture at natural size: the part of
// it a screen will show, then the rest, from the same open file.
class TwoStepDecode {
public:
    // Reads `fd` through a descriptor of its own.
    TwoStepDecode(int fd, const PictureHeader& header, QSize natural, QRect part);
    ~TwoStepDecode();
    TwoStepDecode(const TwoStepDecode&) = delete;
    TwoStepDecode& operator=(const TwoStepDecode&) = delete;
    // Decodes the part; false when libjpeg cannot. Throws DecodeCancelled
    // once `cancel` turns true.
    bool decode_part(const std::atomic<bool>* cancel = nullptr);
    // The picture the steps decode into, shared: only the part decoded so far
    // may be shown.
    QImage picture() const { return m_picture; }
    // Decodes every pixel outside the part, in place, writing none of the
    // part's, so another thread may show the part meanwhile. True once the
    // picture is whole. False once `cancel` turns true, or when the content
    // past the part cannot be decoded: what lies outside the part must not be
    // shown then.
    bool decode_rest(const std::atomic<bool>& cancel) const;

private:
    int m_fd = -1;
    PictureHeader m_header;
    QRect m_part;
    QImage m_picture;
    uchar* m_bits = nullptr;  // taken while the picture was not shared yet: bits() on a shared one copies
};

}  // namespace vimbra
