#pragma once
// libjpeg-turbo's decompressor on a JPEG file, driven a row at a time, so
// that a caller can decode a part of a picture, or pass rows on as they come
// instead of holding the whole decode. The file is read a little at a time
// as the decode goes, never held whole.

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <atomic>

#include <jpeglib.h>

namespace vimbra {

class JpegDecoder {
public:
    // Reads the open file `fd` from its start, by position (the descriptor's
    // own offset is left alone); `fd` must outlive the decoder. Once
    // `cancel` (when given) turns true, the next read of the file fails the
    // decoder: libjpeg reads the whole of a multi-scan file within one call.
    explicit JpegDecoder(int fd, const std::atomic<bool>* cancel = nullptr);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Every call below returns false once libjpeg has failed; the decoder is
    // of no further use then. Warnings (a truncated file, damaged data) are
    // not failures: libjpeg fills in what is missing, as any viewer shows it.

    // Reads the header. False also for a colour space libjpeg does not turn
    // into RGB (CMYK, say).
    bool read_header();
    // The stored size, before any orientation is applied.
    int width() const { return int(m_info.image_width); }
    int height() const { return int(m_info.image_height); }
    // Whether the file holds more than one scan (a progressive JPEG, say):
    // libjpeg then decodes every scan of the whole picture before its first
    // row, whatever part of it is read. After read_header().
    bool multiple_scans();
    // The size a decode at eighths/8 of the stored size gives (1 to 8);
    // after read_header() and before start().
    bool scaled_size(int eighths, int& width, int& height);

    // Starts decoding at eighths/8 of the stored size, into rows of 32-bit
    // pixels laid out as QImage::Format_RGB32 (0xffRRGGBB), only the columns
    // from `left`, `width` of them (all when `width` is 0). libjpeg starts a
    // cropped row on a block boundary: `left` and `width` are moved out to
    // one, and the rows read hold those columns.
    bool start(int eighths, int& left, int& width);
    // Passes over `count` rows without converting them.
    bool skip_rows(int count);
    // Reads the next row into `row`, which has room for the width start() gave.
    bool read_row(std::uint32_t* row);
    // The rows of the decode, after start().
    int rows() const { return int(m_info.output_height); }

private:
    struct ErrorManager {
        jpeg_error_mgr base;
        std::jmp_buf resume;
    };
    struct FileSource {
        jpeg_source_mgr base;
        int fd;
        long long offset;
        const std::atomic<bool>* cancel;
        unsigned char buffer[64 * 1024];
    };
    static void on_error(j_common_ptr info);
    static void on_message(j_common_ptr info, int level);
    static boolean fill_buffer(j_decompress_ptr info);
    static void skip_bytes(j_decompress_ptr info, long count);
    static void no_op(j_decompress_ptr) {}
    bool failed();  // marks the decoder failed; returns false

    jpeg_decompress_struct m_info{};
    ErrorManager m_errors{};
    FileSource m_source{};
    bool m_failed = false;
};

}  // namespace vimbra
