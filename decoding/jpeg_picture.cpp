#include "decoding/jpeg_picture.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/failure.h"
#include "decoding/area_shrinker.h"
#include "decoding/jpeg_decoder.h"
#include "decoding/picture_memory.h"

namespace vimbra {
namespace {

void check(const std::atomic<bool>* cancel, int row) {
    if (cancel && row % 16 == 0 && cancel->load(std::memory_order_relaxed)) throw DecodeCancelled();
}

// A decoder that failed because it was cancelled says so.
QImage failed(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) throw DecodeCancelled();
    return {};
}

// The decoder's header read, and agreeing with the one the size checks were
// made on.
bool open(JpegDecoder& decoder, const PictureHeader& header) {
    return decoder.read_header() && decoder.width() == header.width && decoder.height() == header.height;
}

}  // namespace

bool jpeg_has_scans(int fd, const PictureHeader& header) {
    JpegDecoder decoder(fd);
    return open(decoder, header) && decoder.multiple_scans();
}

QImage decode_jpeg(int fd, const PictureHeader& header, QSize fitted, const std::atomic<bool>* cancel) {
    JpegDecoder decoder(fd, cancel);
    if (!open(decoder, header)) return failed(cancel);
    int eighths = 8;
    if (fitted.isValid() && fitted.width() <= decoder.width() && fitted.height() <= decoder.height()) {
        for (int e = 7; e >= 1; --e) {
            int width = 0, height = 0;
            if (!decoder.scaled_size(e, width, height)) return {};
            if (width < fitted.width() || height < fitted.height()) break;
            eighths = e;
        }
    } else {
        fitted = QSize();
    }
    int left = 0, width = 0;
    if (!decoder.start(eighths, left, width)) return failed(cancel);
    const QSize decoded(width, decoder.rows());
    if (fitted == decoded) fitted = QSize();  // libjpeg's reduction is the size itself

    QImage image = new_picture(fitted.isValid() ? fitted : decoded, QImage::Format_RGB32);
    if (image.isNull()) throw Failure(FailureNumber::out_of_memory);
    if (!fitted.isValid()) {
        for (int y = 0; y < decoded.height(); ++y) {
            check(cancel, y);
            if (!decoder.read_row(reinterpret_cast<std::uint32_t*>(image.scanLine(y)))) return failed(cancel);
        }
        return image;
    }
    AreaShrinker shrinker(decoded, image);
    std::vector<std::uint32_t> row(std::size_t(decoded.width()));
    for (int y = 0; y < decoded.height(); ++y) {
        check(cancel, y);
        if (!decoder.read_row(row.data())) return failed(cancel);
        shrinker.add_row(row.data());
    }
    return image;
}

bool decodes_in_place(int orientation) { return orientation >= 1 && orientation <= 4; }

bool decode_jpeg_into(int fd, const PictureHeader& header, QRect wanted, QRect done, ShownPixels into,
                      const std::atomic<bool>* cancel) {
    // Where a cropped or skipped decode has an edge inside the picture,
    // libjpeg's smooth chroma upsampling takes that edge for the picture's
    // own, and the pixels along it differ from a whole decode's: the decode
    // reaches this far beyond `wanted` wherever the picture goes on.
    constexpr int margin = 32;  // two of the largest blocks

    JpegDecoder decoder(fd, cancel);
    auto failed = [cancel] {
        if (cancel && cancel->load()) throw DecodeCancelled();
        return false;
    };
    if (!open(decoder, header)) return failed();
    const int width = into.size.width(), height = into.size.height();
    const bool mirrored = header.orientation == 2 || header.orientation == 3;
    const bool flipped = header.orientation == 3 || header.orientation == 4;
    // The rectangles in the file's own rows and columns.
    auto stored = [&](QRect shown) {
        if (!shown.isValid()) return shown;
        int left = mirrored ? width - 1 - shown.right() : shown.left();
        int top = flipped ? height - 1 - shown.bottom() : shown.top();
        return QRect(left, top, shown.width(), shown.height());
    };
    const QRect region = stored(wanted & QRect(QPoint(0, 0), into.size));
    const QRect skipped = stored(done);
    if (region.isEmpty()) return true;

    int left = std::max(0, region.left() - margin);
    int decoded_width = std::min(width, region.right() + 1 + margin) - left;
    if (!decoder.start(8, left, decoded_width)) return failed();
    const int top = std::max(0, region.top() - margin);
    if (!decoder.skip_rows(top)) return failed();
    const bool whole_rows = left == 0 && decoded_width == width && region.width() == width;

    std::vector<std::uint32_t> row(static_cast<std::size_t>(decoded_width));
    // Copies the file's columns [from, to] of the row read to where they are shown.
    auto copy = [&](std::uint32_t* out, int from, int to) {
        if (from > to) return;
        const std::uint32_t* source = row.data() + (from - left);
        if (!mirrored) {
            std::memcpy(out + from, source, std::size_t(to - from + 1) * 4);
            return;
        }
        for (int x = from; x <= to; ++x) out[width - 1 - x] = *source++;
    };
    for (int y = top; y <= region.bottom(); ++y) {
        check(cancel, y);
        auto* out = reinterpret_cast<std::uint32_t*>(into.bits + (flipped ? height - 1 - y : y) * into.bytes_per_line);
        bool row_skipped = skipped.isValid() && y >= skipped.top() && y <= skipped.bottom();
        if (y >= region.top() && whole_rows && !mirrored && !row_skipped) {
            if (!decoder.read_row(out)) return failed();
            continue;
        }
        if (!decoder.read_row(row.data())) return failed();
        if (y < region.top()) continue;
        if (!row_skipped) {
            copy(out, region.left(), region.right());
            continue;
        }
        copy(out, region.left(), std::min(region.right(), skipped.left() - 1));
        copy(out, std::max(region.left(), skipped.right() + 1), region.right());
    }
    return true;
}

}  // namespace vimbra
