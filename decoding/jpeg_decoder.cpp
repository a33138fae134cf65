#include "decoding/jpeg_decoder.h"

#include <unistd.h>

#include <bit>
#include <cerrno>

#include "decoding/decode_watch.h"

namespace vimbra {

// libjpeg reports a failure by calling on_error, which must not return: it
// jumps back into the call that failed. Each such call below is made from a
// frame that owns nothing with a destructor, which keeps the jump well defined.

void JpegDecoder::on_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(errors->resume, 1);
}

void JpegDecoder::on_message(j_common_ptr, int) {
    // Warnings are not the user's business: the picture shows what is left.
}

boolean JpegDecoder::fill_buffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<FileSource*>(info->src);
    if (source->cancel && source->cancel->load(std::memory_order_relaxed)) {
        info->err->error_exit(reinterpret_cast<j_common_ptr>(info));  // does not return
    }
    ssize_t got;
    do {
        got = ::pread(source->fd, source->buffer, sizeof source->buffer, source->offset);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // A file that ends early (or cannot be read on) ends as libjpeg's
        // own readers end it: with an end marker, the rest of the picture
        // filled in grey.
        static const unsigned char end_of_image[] = {0xFF, JPEG_EOI};
        source->base.next_input_byte = end_of_image;
        source->base.bytes_in_buffer = sizeof end_of_image;
        return TRUE;
    }
    source->offset += got;
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = std::size_t(got);
    decode_step(DecodeStep::read);
    return TRUE;
}

void JpegDecoder::skip_bytes(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<FileSource*>(info->src);
    if (std::size_t(count) <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += count;
        source->base.bytes_in_buffer -= std::size_t(count);
        return;
    }
    source->offset += count - static_cast<long>(source->base.bytes_in_buffer);
    source->base.bytes_in_buffer = 0;
}

JpegDecoder::JpegDecoder(int fd, const std::atomic<bool>* cancel) {
    m_source.base.init_source = no_op;
    m_source.base.fill_input_buffer = fill_buffer;
    m_source.base.skip_input_data = skip_bytes;
    m_source.base.resync_to_restart = jpeg_resync_to_restart;
    m_source.base.term_source = no_op;
    m_source.fd = fd;
    m_source.cancel = cancel;
    m_info.err = jpeg_std_error(&m_errors.base);
    m_errors.base.error_exit = on_error;
    m_errors.base.emit_message = on_message;
    if (setjmp(m_errors.resume)) {
        m_failed = true;
        return;
    }
    jpeg_create_decompress(&m_info);
}

bool JpegDecoder::failed() {
    m_failed = true;
    return false;
}

JpegDecoder::~JpegDecoder() { jpeg_destroy_decompress(&m_info); }

bool JpegDecoder::read_header() {
    if (m_failed) return false;
    if (setjmp(m_errors.resume)) return failed();
    m_info.src = &m_source.base;
    jpeg_read_header(&m_info, TRUE);
    switch (m_info.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB: return true;
        default: return false;
    }
}

bool JpegDecoder::multiple_scans() {
    if (m_failed) return false;
    if (setjmp(m_errors.resume)) return failed();
    return jpeg_has_multiple_scans(&m_info);
}

bool JpegDecoder::scaled_size(int eighths, int& width, int& height) {
    if (m_failed) return false;
    if (setjmp(m_errors.resume)) return failed();
    m_info.scale_num = static_cast<unsigned>(eighths);
    m_info.scale_denom = 8;
    jpeg_calc_output_dimensions(&m_info);
    width = int(m_info.output_width);
    height = int(m_info.output_height);
    return true;
}

bool JpegDecoder::start(int eighths, int& left, int& width) {
    if (m_failed) return false;
    if (setjmp(m_errors.resume)) return failed();
    m_info.scale_num = static_cast<unsigned>(eighths);
    m_info.scale_denom = 8;
    // The bytes of 0xffRRGGBB in memory.
    m_info.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_start_decompress(&m_info);
    if (width > 0 && (left > 0 || width < int(m_info.output_width))) {
        auto x = static_cast<JDIMENSION>(left), w = static_cast<JDIMENSION>(width);
        jpeg_crop_scanline(&m_info, &x, &w);
        left = int(x);
        width = int(w);
    } else {
        left = 0;
        width = int(m_info.output_width);
    }
    return true;
}

bool JpegDecoder::skip_rows(int count) {
    if (m_failed) return false;
    if (setjmp(m_errors.resume)) return failed();
    if (count > 0) jpeg_skip_scanlines(&m_info, static_cast<JDIMENSION>(count));
    return true;
}

bool JpegDecoder::read_row(std::uint32_t* row) {
    if (m_failed) return false;
    if (setjmp(m_errors.resume)) return failed();
    auto* samples = reinterpret_cast<JSAMPROW>(row);
    if (jpeg_read_scanlines(&m_info, &samples, 1) != 1) return false;
    decode_step(DecodeStep::row);
    return true;
}

}  // namespace vimbra
