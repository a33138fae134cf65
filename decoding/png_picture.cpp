#include "decoding/png_picture.h"

#include <unistd.h>

#include <QRgba64>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <optional>
#include <vector>

#include <png.h>

#include "decoding/area_shrinker.h"
#include "decoding/decode_watch.h"
#include "decoding/jpeg_picture.h"
#include "decoding/picture_memory.h"
#include "engine/failure.h"
#include "engine/picture_header.h"

namespace vimbra {
namespace {

// libpng's reader with our own error handling: a failure jumps back into the
// call that failed, which returns false. Each such call is made from a frame
// that owns nothing with a destructor, which keeps the jump well defined.
class PngReader {
public:
    PngReader(int fd, const std::atomic<bool>* cancel) : m_fd(fd), m_cancel(cancel), m_buffer(std::size_t(64) << 10) {
        // Both handlers are ours: libpng's own would write on standard error.
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
        if (m_png != nullptr) m_info = png_create_info_struct(m_png);
        if (m_info == nullptr) {
            png_destroy_read_struct(&m_png, nullptr, nullptr);
            throw Failure(FailureNumber::out_of_memory);
        }
        png_set_read_fn(m_png, this, read);
    }
    ~PngReader() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the header and asks libpng for rows of 0xAARRGGBB, 8 bits or
    // 16 (big-endian, R G B A in turn) a sample as the file has them.
    bool read_header() {
        if (setjmp(png_jmpbuf(m_png))) return false;
        // The size was checked against the memory there is before: libpng's
        // own limit of a million pixels a side must not refuse a long strip.
        png_set_user_limits(m_png, 0x7fffffff, 0x7fffffff);
        png_read_info(m_png, m_info);
        m_width = int(png_get_image_width(m_png, m_info));
        m_height = int(png_get_image_height(m_png, m_info));
        const int type = png_get_color_type(m_png, m_info);
        m_alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(m_png, m_info, PNG_INFO_tRNS) != 0;
        m_wide = png_get_bit_depth(m_png, m_info) == 16;
        png_set_expand(m_png);  // palette and few-bit grey to 8 bits a sample, tRNS to alpha
        png_set_gray_to_rgb(m_png);
        if (m_wide) {
            if (!m_alpha) png_set_filler(m_png, 0xffff, PNG_FILLER_AFTER);
        } else if (std::endian::native == std::endian::little) {
            png_set_bgr(m_png);
            if (!m_alpha) png_set_filler(m_png, 0xff, PNG_FILLER_AFTER);
        } else if (m_alpha) {
            png_set_swap_alpha(m_png);
        } else {
            png_set_filler(m_png, 0xff, PNG_FILLER_BEFORE);
        }
        m_passes = png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
        return png_get_rowbytes(m_png, m_info) == row_bytes();
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool alpha() const { return m_alpha; }
    bool wide() const { return m_wide; }  // 16 bits a sample
    int passes() const { return m_passes; }
    std::size_t row_bytes() const { return std::size_t(m_width) * (m_wide ? 8 : 4); }
    bool cancelled() const { return m_cancelled; }

    // Reads the next row of the pass, combined into what `row` holds of the
    // passes before.
    bool read_row(png_bytep row) {
        if (setjmp(png_jmpbuf(m_png))) return false;
        png_read_row(m_png, row, nullptr);
        return true;
    }

private:
    [[noreturn]] static void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void on_warning(png_structp, png_const_charp) {
        // Not the user's business: the picture shows what it holds.
    }

    static void read(png_structp png, png_bytep data, std::size_t length) {
        auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
        while (length > 0) {
            if (reader->m_at == reader->m_end && !reader->fill()) png_error(png, "read");
            std::size_t n = std::min(length, reader->m_end - reader->m_at);
            std::copy_n(reader->m_buffer.data() + reader->m_at, n, data);
            reader->m_at += n;
            data += n;
            length -= n;
        }
    }

    // False when the file ends, cannot be read or the decode was cancelled.
    bool fill() {
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            m_cancelled = true;
            return false;
        }
        ssize_t got;
        do {
            got = ::pread(m_fd, m_buffer.data(), m_buffer.size(), m_offset);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        m_offset += got;
        m_at = 0;
        m_end = std::size_t(got);
        decode_step(DecodeStep::read);
        return true;
    }

    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    int m_fd;
    const std::atomic<bool>* m_cancel;
    bool m_cancelled = false;
    std::vector<unsigned char> m_buffer;
    std::size_t m_at = 0, m_end = 0;
    off_t m_offset = 0;
    int m_width = 0, m_height = 0, m_passes = 1;
    bool m_alpha = false, m_wide = false;
};

// A row of 16-bit samples to the player's pixels, as Qt converts them.
void narrow(const png_byte* wide, std::uint32_t* out, int width, bool alpha) {
    for (int x = 0; x < width; ++x, wide += 8) {
        auto sample = [wide](std::size_t i) { return quint16(wide[2 * i] << 8 | wide[2 * i + 1]); };
        QRgba64 pixel = QRgba64::fromRgba64(sample(0), sample(1), sample(2), sample(3));
        out[x] = (alpha ? pixel.premultiplied() : pixel).toArgb32();
    }
}

void premultiply(std::uint32_t* row, int width) {
    for (int x = 0; x < width; ++x) row[x] = qPremultiply(row[x]);
}

}  // namespace

QImage decode_png(int fd, QSize fitted, const std::atomic<bool>* cancel) {
    PngReader reader(fd, cancel);
    auto failed = [&] {
        if (reader.cancelled() || (cancel && cancel->load())) throw DecodeCancelled();
        throw Failure(FailureNumber::invalid_picture);
    };
    if (!reader.read_header()) failed();
    const int width = reader.width(), height = reader.height(), last_pass = reader.passes() - 1;
    const QSize size(width, height);
    // Shrunk as the rows come only where each row is whole when it comes and
    // the shrinker's average of opaque pixels is the picture's.
    const bool shrink = fitted.isValid() && !reader.alpha() && last_pass == 0 && fitted != size &&
                        fitted.width() <= width && fitted.height() <= height;
    QImage image = new_picture(shrink ? fitted : size,
                               reader.alpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) throw Failure(FailureNumber::out_of_memory);
    // Samples of 16 bits are read into rows of their own first, all of them
    // when the passes of an interlaced file combine into them.
    const std::size_t wide_rows = reader.wide() ? (last_pass > 0 ? std::size_t(height) : 1) : 0;
    if (double(wide_rows) * double(reader.row_bytes()) > double(max_decoded_bytes)) {
        throw Failure(FailureNumber::out_of_memory);
    }
    std::vector<png_byte> wide(wide_rows * reader.row_bytes());
    std::vector<std::uint32_t> shrunk_row(shrink ? std::size_t(width) : 0);
    std::optional<AreaShrinker> shrinker;
    if (shrink) shrinker.emplace(size, image);

    int rows_read = 0;
    for (int pass = 0; pass <= last_pass; ++pass) {
        for (int y = 0; y < height; ++y, ++rows_read) {
            if (cancel && rows_read % 16 == 0 && cancel->load(std::memory_order_relaxed)) throw DecodeCancelled();
            auto* out = shrink ? shrunk_row.data() : reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            png_bytep into = reinterpret_cast<png_bytep>(out);
            if (reader.wide()) into = wide.data() + (last_pass > 0 ? std::size_t(y) * reader.row_bytes() : 0);
            if (!reader.read_row(into)) failed();
            decode_step(DecodeStep::row);
            if (pass != last_pass) continue;
            if (reader.wide()) {
                narrow(into, out, width, reader.alpha());
            } else if (reader.alpha()) {
                premultiply(out, width);
            }
            if (shrinker) shrinker->add_row(out);
        }
    }
    return image;
}

}  // namespace vimbra
