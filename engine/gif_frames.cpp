/*
 * Decodes a GIF, read from a descriptor or from bytes in memory, frame by frame onto a canvas of
 * 32-bit pixels. Blocks reads the stream through a window and walks extensions to each image
 * descriptor, keeping the global colours and the loop count; read_gif_timeline uses it alone to
 * count frames and add up their delays. Each advance() takes the next image, or the one animated()
 * read ahead, and LZW-decodes its palette indices clipped to the canvas. compose() then undoes the
 * previous frame's disposal before drawing. At the end of the data the blocks rewind for another
 * loop until the loop count is spent.
 */
#include "engine/gif_frames.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vimbra {
namespace {

// Full alpha over black; colours that a table does not list keep this value, unlike the canvas's
// 0, which is transparent.
constexpr std::uint32_t opaque_black = 0xFF000000u;
constexpr int max_codes = 4096;  // 12-bit codes

class FileSource final : public GifSource {
public:
    // Owns the descriptor: it is closed with the source.
    explicit FileSource(int fd) : m_fd(fd) {}
    ~FileSource() override { ::close(m_fd); }
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) override {
        std::size_t got = 0;
        while (got < size) {
            // pread reads at an offset without moving the descriptor's file position, so a rewind
            // needs no seek.
            ssize_t n = ::pread(m_fd, buffer + got, size - got, off_t(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // a read error ends the data like the end of the file
            got += std::size_t(n);
        }
        return got;
    }

private:
    int m_fd;
};

class MemorySource final : public GifSource {
public:
    explicit MemorySource(std::string bytes) : m_bytes(std::move(bytes)) {}
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset >= m_bytes.size()) return 0;
        std::size_t n = std::min<std::size_t>(size, m_bytes.size() - std::size_t(offset));
        std::memcpy(buffer, m_bytes.data() + offset, n);
        return n;
    }

private:
    std::string m_bytes;
};

// The sequential row `r` of an image of `height` rows is its row row_of(r):
// an interlaced image stores every eighth row first, then the rows between.
int interlaced_row(int r, int height) {
    // For height 10 the passes hold 2, 1, 2 and 5 rows (0 and 8; 4; 2 and 6; then the odd rows),
    // so sequential row 3 is row 2 and row 5 is row 1.
    int pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
    if (r < pass1) return r * 8;
    r -= pass1;
    if (r < pass2) return 4 + r * 8;
    r -= pass2;
    if (r < pass3) return 2 + r * 4;
    return 1 + (r - pass3) * 2;
}

}  // namespace

std::unique_ptr<GifSource> gif_file_source(int fd) { return std::make_unique<FileSource>(fd); }
std::unique_ptr<GifSource> gif_memory_source(std::string bytes) { return std::make_unique<MemorySource>(std::move(bytes)); }

// One image descriptor, the graphic control values that came before it, and the colours it is
// drawn with, local or global.
struct GifFrames::Image {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int disposal = 0;  // 2 restores the background, 3 the previous picture; anything else leaves it
    int delay_hundredths = 0;
    int transparent = -1;
    std::array<std::uint32_t, 256> colours{};
};

// Reads through a window of the source, so that walking the many small
// blocks of a large file costs one read a window.
class GifFrames::Blocks {
public:
    using Next = GifFrames::Next;

    explicit Blocks(GifSource& source) : m_source(source), m_window(std::size_t(64) * 1024) {}

    // The header, the screen descriptor and the global colour table; false
    // when the bytes are not a GIF.
    bool read_header() {
        char signature[6];
        // byte() gives -1 at the end, which as a char matches neither signature, so a file shorter
        // than six bytes is not a GIF.
        for (char& c : signature) c = char(byte());
        if (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0) return false;
        std::uint8_t screen[7];
        if (!read(screen, sizeof screen)) return false;
        // Entries the table does not reach stay opaque black, so an index past its end still draws
        // a colour.
        m_global.fill(opaque_black);
        if ((screen[4] & 0x80) && !read_colours(screen[4], m_global)) return false;
        m_first_block = m_position;
        return true;
    }

    // Walks extensions up to the next image block, whose descriptor and
    // colours it reads; the position is then at the image's code size.
    // `colours`: whether the image's colour table is wanted or skipped.
    Next next_image(Image& image, bool colours) {
        // Reset on each call, so a graphic control extension governs only the image that follows
        // it.
        int disposal = 0, delay = 0, transparent = -1;
        for (;;) {
            int introducer = byte();
            // Bytes that start no block end the data like the trailer:
            // files with junk after their last frame are common.
            if (introducer != 0x21 && introducer != 0x2C) return Next::end;
            if (introducer == 0x21) {
                int label = byte();
                bool whole = false;
                if (label == 0xF9) {
                    whole = read_control(disposal, delay, transparent);
                } else if (label == 0xFF) {
                    whole = read_application();
                } else {
                    // label >= 0 turns an end of data right after an introducer into damaged
                    // rather than end.
                    whole = label >= 0 && skip_sub_blocks();
                }
                if (!whole) return Next::damaged;
                continue;
            }
            std::uint8_t d[9];
            if (!read(d, sizeof d)) return Next::damaged;
            // The fields are little-endian 16-bit values; d[8] holds the interlace flag (0x40),
            // the local table flag (0x80) and the table's size exponent.
            image.left = d[0] | d[1] << 8;
            image.top = d[2] | d[3] << 8;
            image.width = d[4] | d[5] << 8;
            image.height = d[6] | d[7] << 8;
            image.interlaced = (d[8] & 0x40) != 0;
            image.disposal = disposal;
            image.delay_hundredths = delay;
            image.transparent = transparent;
            if (d[8] & 0x80) {
                if (!colours) {
                    // A table of 2^(n+1) colours is 3 << (n+1) bytes: n = 7 gives 768 bytes for
                    // 256 colours.
                    skip(3u << ((d[8] & 7) + 1));
                } else {
                    image.colours.fill(opaque_black);
                    if (!read_colours(d[8], image.colours)) return Next::damaged;
                }
            } else if (colours) {
                image.colours = m_global;
            }
            return Next::image;
        }
    }

    // -1 at the end of the data.
    int byte() {
        // A position outside the loaded window, after a skip or a rewind, reloads the window from
        // that position.
        if (m_position < m_window_start || m_position >= m_window_start + m_window_size) {
            m_window_start = m_position;
            m_window_size = m_source.read_at(m_position, m_window.data(), m_window.size());
            if (m_window_size == 0) return -1;
        }
        return static_cast<unsigned char>(m_window[std::size_t(m_position++ - m_window_start)]);
    }

    // May run past the end of the data; the next byte() then reads nothing and reports -1.
    void skip(std::uint64_t count) { m_position += count; }

    // Passes over data sub-blocks up to their terminator; false when the
    // data ends first.
    bool skip_sub_blocks() {
        for (;;) {
            int size = byte();
            if (size < 0) return false;
            if (size == 0) return true;
            skip(std::uint64_t(size));
        }
    }

    void rewind() { m_position = m_first_block; }

    // Whether the animation plays again after `plays` complete loops.
    bool loops_again(int plays) const { return m_repeats == 0 || plays <= m_repeats; }

private:
    bool read(std::uint8_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            int b = byte();
            if (b < 0) return false;
            out[i] = std::uint8_t(b);
        }
        return true;
    }

    bool read_colours(std::uint8_t packed, std::array<std::uint32_t, 256>& colours) {
        // 2 << n colours: size bits of 0 give 2 and of 7 give 256, never more than the array
        // holds.
        int count = 2 << (packed & 7);
        for (int i = 0; i < count; ++i) {
            std::uint8_t rgb[3];
            if (!read(rgb, 3)) return false;
            colours[std::size_t(i)] = opaque_black | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
        }
        return true;
    }

    // A graphic control extension: how the next image is shown.
    bool read_control(int& disposal, int& delay, int& transparent) {
        int size = byte();
        if (size < 0) return false;
        // A control block has 4 bytes: packed flags, a two-byte delay in hundredths, and the
        // transparent index. Extra bytes are skipped, and a shorter block leaves the values as
        // they were.
        if (size >= 4) {
            std::uint8_t c[4];
            if (!read(c, sizeof c)) return false;
            disposal = (c[0] >> 2) & 7;
            delay = c[1] | c[2] << 8;
            transparent = (c[0] & 1) ? c[3] : -1;
            skip(std::uint64_t(size - 4));
        } else if (size == 0) {
            // A zero size is itself the terminator, so no sub-blocks are left to skip.
            return true;
        } else {
            skip(std::uint64_t(size));
        }
        return skip_sub_blocks();
    }

    // An application extension: only the loop count is of interest.
    bool read_application() {
        int size = byte();
        if (size < 0) return false;
        if (size == 0) return true;
        std::uint8_t name[11] = {};
        if (size == 11) {
            if (!read(name, sizeof name)) return false;
        } else {
            skip(std::uint64_t(size));
        }
        bool looping = std::memcmp(name, "NETSCAPE2.0", 11) == 0 || std::memcmp(name, "ANIMEXTS1.0", 11) == 0;
        for (;;) {
            size = byte();
            if (size < 0) return false;
            if (size == 0) return true;
            if (looping && size >= 3) {
                std::uint8_t sub[3];
                if (!read(sub, sizeof sub)) return false;
                if (sub[0] == 1) m_repeats = sub[1] | sub[2] << 8;
                size -= 3;
            }
            skip(std::uint64_t(size));
        }
    }

    GifSource& m_source;
    std::vector<char> m_window;
    std::uint64_t m_window_start = 0;
    std::size_t m_window_size = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_first_block = 0;
    std::array<std::uint32_t, 256> m_global{};
    // With m_repeats 2, loops_again() is true after plays 1 and 2 and false after 3, so the
    // animation runs three times.
    int m_repeats = 0;  // 0: forever, also when the file does not say
};

std::optional<GifTimeline> read_gif_timeline(GifSource& source, int enough) {
    GifFrames::Blocks blocks(source);
    if (!blocks.read_header()) return std::nullopt;
    GifTimeline timeline;
    GifFrames::Image image;
    // Stops after `enough` frames: 0 counts none, and a negative `enough` is never reached, so
    // every frame is counted. Local colour tables are skipped, not read.
    while (timeline.frames != enough && blocks.next_image(image, false) == GifFrames::Blocks::Next::image) {
        // A frame whose data is cut off is not counted; what was counted up to it is returned.
        if (blocks.byte() < 0 || !blocks.skip_sub_blocks()) break;  // the code size, the data
        ++timeline.frames;
        timeline.loop_hundredths += frame_delay_hundredths(image.delay_hundredths);
    }
    return timeline;
}

std::unique_ptr<GifFrames> GifFrames::open(std::unique_ptr<GifSource> source, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto blocks = std::make_unique<Blocks>(*source);
    if (!blocks->read_header()) return nullptr;
    // Blocks refers to *source; moving the unique_ptr keeps the source at its address, so that
    // reference still holds.
    return std::unique_ptr<GifFrames>(new GifFrames(std::move(source), std::move(blocks), width, height));
}

GifFrames::GifFrames(std::unique_ptr<GifSource> source, std::unique_ptr<Blocks> blocks, int width, int height)
    : m_source(std::move(source)),
      m_blocks(std::move(blocks)),
      m_width(width),
      m_height(height),
      m_canvas(std::size_t(width) * std::size_t(height), 0) {}

GifFrames::~GifFrames() = default;

bool GifFrames::animated() {
    // Reads the next image once and keeps it, with its Next, for advance() to use instead of
    // reading again; repeated calls read nothing more.
    if (!m_ahead) {
        m_ahead = std::make_unique<Image>();
        m_ahead_next = m_blocks->next_image(*m_ahead, true);
    }
    return m_ahead_next == Next::image;
}

GifFrames::Advance GifFrames::advance(const std::atomic<bool>* cancel) {
    if (m_ended) return m_end;
    auto end = [this](Advance how) {
        m_ended = true;
        m_end = how;
        return how;
    };
    Image image;
    for (;;) {
        Next next;
        if (m_ahead) {
            next = m_ahead_next;
            image = *m_ahead;
            m_ahead.reset();
        } else {
            next = m_blocks->next_image(image, true);
        }
        if (next == Next::damaged) return end(Advance::broken);
        if (next == Next::image) break;
        // The end of a loop.
        if (m_frames_this_loop == 0) return end(m_plays == 0 ? Advance::broken : Advance::finished);
        ++m_plays;
        // With a loop count of 1 and 3 frames, the first end makes plays 1, and 1 <= 1 rewinds;
        // the second end makes plays 2 and finishes, after six frames in all.
        if (!m_blocks->loops_again(m_plays)) return end(Advance::finished);
        m_blocks->rewind();
        std::fill(m_canvas.begin(), m_canvas.end(), 0u);
        m_last_disposal = 0;
        m_frames_this_loop = 0;
    }
    bool cancelled = false;
    if (!decode_indices(image, cancel, cancelled)) return end(cancelled ? Advance::cancelled : Advance::broken);
    compose(image);
    m_delay_hundredths = image.delay_hundredths;
    ++m_frames_this_loop;
    return Advance::frame;
}

namespace {

struct Clip {
    int left, top, right, bottom;  // canvas coordinates, right and bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

}  // namespace

bool GifFrames::decode_indices(const Image& image, const std::atomic<bool>* cancel, bool& cancelled) {
    // The image rectangle cut at the canvas's right and bottom; an image that starts past the edge
    // gets a width or height of 0.
    Clip visible{std::min(image.left, m_width), std::min(image.top, m_height),
                 std::min(image.left + image.width, m_width), std::min(image.top + image.height, m_height)};
    m_visible = {visible.left, visible.top, visible.width(), visible.height()};
    m_indices.resize(std::size_t(visible.width()) * std::size_t(visible.height()));
    m_rows_done = 0;
    m_columns_done = 0;

    int code_size_min = m_blocks->byte();
    // A minimum code size outside 1 to 11 is taken as broken data; at 12 the clear code, 4096,
    // would lie past the tables.
    if (code_size_min < 1 || code_size_min > 11) return false;
    // Rows past the canvas's foot are never shown; interlaced rows come back
    // up, so their data is read to the end.
    int rows_wanted = image.interlaced ? image.height : std::min(image.height, visible.bottom - image.top);
    if (visible.width() <= 0 || rows_wanted <= 0) return m_blocks->skip_sub_blocks();

    // With code_size_min 2: colours 0 to 3, clear 4, end 5, first free code 6, and first codes 3
    // bits wide.
    const int clear = 1 << code_size_min, end_of_information = clear + 1;
    // The tables are allocated on the first frame and reused; only the roots are set again for
    // each image.
    if (m_prefix.empty()) {
        m_prefix.resize(max_codes);
        m_suffix.resize(max_codes);
        m_first.resize(max_codes);
        m_length.resize(max_codes);
        m_string.resize(max_codes);
    }
    for (int i = 0; i < clear; ++i) {
        m_suffix[std::size_t(i)] = std::uint8_t(i);
        m_first[std::size_t(i)] = std::uint8_t(i);
        m_length[std::size_t(i)] = 1;
    }
    int code_size = code_size_min + 1, next_code = clear + 2, previous = -1;

    std::uint32_t bits = 0;
    int bit_count = 0;
    int block_left = 0;
    bool terminator_read = false;
    int x = 0, r = 0;  // the next pixel: its column and sequential row in the image

    // Puts code `code` out at (x, r), copying only what lands on the canvas.
    auto put_string = [&](int code) {
        // Example with canvas width 8, image.left 0 and image width 12: a string 4 long at x 6
        // copies string bytes 0 and 1 to columns 6 and 7, while bytes 2 and 3 fall off the canvas;
        // x ends at 10.
        int length = m_length[std::size_t(code)];
        bool spelled = false;
        int offset = 0;
        while (offset < length && r < rows_wanted) {
            int run = std::min(length - offset, image.width - x);
            int y = image.top + (image.interlaced ? interlaced_row(r, image.height) : r);
            int from = std::max(image.left + x, visible.left), to = std::min(image.left + x + run, visible.right);
            if (y < visible.bottom && from < to) {
                // The string is spelled out, last byte first along the prefix chain, once per
                // code, and only when some of it is seen.
                if (!spelled) {
                    int c = code;
                    for (int i = length - 1; i >= 0; --i) {
                        m_string[std::size_t(i)] = m_suffix[std::size_t(c)];
                        c = m_prefix[std::size_t(c)];
                    }
                    spelled = true;
                }
                std::memcpy(&m_indices[std::size_t(y - visible.top) * std::size_t(visible.width()) +
                                       std::size_t(from - visible.left)],
                            &m_string[std::size_t(offset + from - (image.left + x))], std::size_t(to - from));
            }
            offset += run;
            x += run;
            if (x == image.width) {
                x = 0;
                ++r;
            }
        }
    };

    for (unsigned codes = 0; r < rows_wanted; ++codes) {
        if (cancel && codes % 1024 == 0 && cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            return false;
        }
        // Bits arrive least significant first; at most 11 + 8 = 19 are held, which the 32-bit
        // buffer fits.
        while (bit_count < code_size) {
            if (block_left == 0) {
                int size = m_blocks->byte();
                if (size < 0) return false;  // the file ends inside the image
                if (size == 0) {
                    terminator_read = true;
                    break;
                }
                block_left = size;
            }
            int b = m_blocks->byte();
            if (b < 0) return false;
            --block_left;
            bits |= std::uint32_t(b) << bit_count;
            bit_count += 8;
        }
        if (terminator_read) break;  // the data ends short: the pixels it gave stand
        // Takes the low code_size bits: with 3-bit codes and bits 0b101110, the code is 6 and
        // 0b101 stays.
        int code = int(bits & ((1u << code_size) - 1));
        bits >>= code_size;
        bit_count -= code_size;

        if (code == clear) {
            code_size = code_size_min + 1;
            next_code = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end_of_information) break;
        if (previous < 0) {
            if (code > clear) return false;  // only a single colour may follow a clear
            put_string(code);
            previous = code;
            continue;
        }
        // A code may name at most the entry about to be made; once the table is full, that entry
        // is never made.
        if (code > next_code || (code == next_code && next_code >= max_codes)) return false;
        if (next_code < max_codes) {
            // code == next_code is the string not yet in the table: the
            // previous one and its own first colour.
            std::size_t added = std::size_t(next_code);
            m_prefix[added] = std::uint16_t(previous);
            // For code == next_code, the new string is previous plus previous's first colour,
            // which is also the first colour of the string being put out.
            m_suffix[added] = m_first[std::size_t(code == next_code ? previous : code)];
            m_first[added] = m_first[std::size_t(previous)];
            m_length[added] = std::uint16_t(m_length[std::size_t(previous)] + 1);
            ++next_code;
            // The width grows when the next free code needs one more bit, up to 12: with code_size
            // 3, reaching code 8 makes it 4. A full table adds nothing until a clear.
            if (next_code == (1 << code_size) && code_size < 12) ++code_size;
        }
        put_string(code);
        previous = code;
    }
    // Where decoding stopped: whole rows, then columns in the row after; compose() draws no
    // further.
    m_rows_done = r;
    m_columns_done = x;
    if (terminator_read) return true;
    // Stopping at rows_wanted or at an end code can leave data unread; the rest of this block and
    // the sub-blocks after it are passed over, so next_image() starts at the next introducer.
    if (block_left > 0) m_blocks->skip(std::uint64_t(block_left));
    return m_blocks->skip_sub_blocks();
}

void GifFrames::compose(const Image& image) {
    auto row = [this](int y) { return m_canvas.data() + std::size_t(y) * std::size_t(m_width); };
    const Area& last = m_last_area;
    // The previous frame's disposal is applied before this frame draws: 2 clears its area to
    // transparent, and 3 puts back what lay under it.
    if (m_last_disposal == 2) {
        for (int y = last.top; y < last.top + last.height; ++y) std::fill_n(row(y) + last.left, last.width, 0u);
    } else if (m_last_disposal == 3) {
        for (int y = 0; y < last.height; ++y) {
            std::copy_n(m_saved.data() + std::size_t(y) * std::size_t(last.width), last.width,
                        row(last.top + y) + last.left);
        }
    }

    const Area& area = m_visible;
    // A frame to be restored later saves the canvas it is about to cover, its visible area only.
    if (image.disposal == 3) {
        m_saved.resize(std::size_t(area.width) * std::size_t(area.height));
        for (int y = 0; y < area.height; ++y) {
            std::copy_n(row(area.top + y) + area.left, area.width,
                        m_saved.data() + std::size_t(y) * std::size_t(area.width));
        }
    }
    m_last_area = area;
    m_last_disposal = image.disposal == 2 || image.disposal == 3 ? image.disposal : 0;

    // Only the rows the data gave are drawn; short data leaves the rest.
    for (int r = 0; r <= m_rows_done && r < image.height; ++r) {
        int y = image.top + (image.interlaced ? interlaced_row(r, image.height) : r);
        if (y < area.top || y >= area.top + area.height) continue;
        // Rows before m_rows_done are whole; the row at m_rows_done has only m_columns_done
        // pixels, 0 when decoding stopped at a row's end.
        int columns = r < m_rows_done ? image.width : m_columns_done;
        int end = std::min(image.left + columns, area.left + area.width);
        const std::uint8_t* indices = m_indices.data() + std::size_t(y - area.top) * std::size_t(area.width);
        std::uint32_t* pixels = row(y);
        for (int x = area.left; x < end; ++x) {
            int index = indices[x - area.left];
            // The transparent index leaves the canvas pixel as it was; -1 matches no index.
            if (index != image.transparent) pixels[x] = image.colours[std::size_t(index)];
        }
    }
}

}  // namespace vimbra
