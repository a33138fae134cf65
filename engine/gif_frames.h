#pragma once
// The frames of an animated GIF, decoded one at a time as they fall due, and
// what the file's blocks say about its animation without decoding a pixel.
// No toolkit: the canvas is plain premultiplied ARGB words, so the decoder
// can run on any thread and be fuzzed alone.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vimbra {

// Where GIF bytes come from: a file read as it is walked, or bytes in memory.
class GifSource {
public:
    virtual ~GifSource() = default;
    // Up to `size` bytes from `offset`; fewer only at the end of the data, or
    // when it cannot be read.
    virtual std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) = 0;
};

// Reads the open file `fd` and closes it when done.
std::unique_ptr<GifSource> gif_file_source(int fd);
std::unique_ptr<GifSource> gif_memory_source(std::string bytes);

// A delay of 0 or 1 hundredths counts as 10, as browsers have it: many
// files say 0 and mean "as fast as is sensible".
inline int frame_delay_hundredths(int stored) { return stored <= 1 ? 10 : stored; }

struct GifTimeline {
    int frames = 0;                // complete image blocks before the trailer or the first damage
    long long loop_hundredths = 0; // their delays added
};

// The frames a GIF holds and one loop's length, walking its blocks and
// skipping the image data: work in proportion to the file's size, memory
// independent of it. Stops counting at `enough` frames. Nothing when the
// bytes are not a GIF.
std::optional<GifTimeline> read_gif_timeline(GifSource& source, int enough = -1);

// Plays a GIF's frames into one canvas: each frame is composed over what the
// frames before it left, as their disposal methods and transparency say (a
// disposed area and a transparent one are transparent, 0). Loops as the file
// says: forever when its loop extension says 0 or when it has none; a count
// of n repeats the animation n times after its first play, as browsers do.
// Holds the decoder's state only: the canvas, one frame's colour indices and,
// for a frame to be restored afterwards, the area it covers.
class GifFrames {
public:
    // The GIF in `source`, shown on a canvas of `width` x `height` pixels
    // (the first frame's size as the picture loader found it; frames reaching
    // past it are clipped). Nothing when the bytes are not a GIF or the
    // canvas is empty; no frame is decoded yet.
    static std::unique_ptr<GifFrames> open(std::unique_ptr<GifSource> source, int width, int height);
    ~GifFrames();

    enum class Advance {
        frame,      // the canvas shows the next frame
        finished,   // the loops are done: the canvas keeps the last frame
        broken,     // the next frame cannot be decoded: the canvas keeps the last good one
        cancelled,  // `cancel` turned true: the canvas is as it was
    };
    // Composes the next frame: the first on the first call, after the last
    // one the first again on a cleared canvas, while loops remain. Once it
    // has said finished or broken it says so again.
    Advance advance(const std::atomic<bool>* cancel = nullptr);

    // Whether another image follows the first in the file; reads ahead as far
    // as the next image block. Call after the first advance().
    bool animated();

    // How long the frame composed last stays, in milliseconds.
    int delay_ms() const { return frame_delay_hundredths(m_delay_hundredths) * 10; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The canvas, row after row of width() words, premultiplied ARGB.
    const std::uint32_t* pixels() const { return m_canvas.data(); }

    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    class Blocks;  // the file's block structure, walked as it is met
    struct Image;  // an image block's descriptor and what applies to it

private:
    struct Area {
        int left = 0, top = 0, width = 0, height = 0;
    };
    enum class Next { image, end, damaged };  // what the walk met

    GifFrames(std::unique_ptr<GifSource> source, std::unique_ptr<Blocks> blocks, int width, int height);
    // The image's colour indices, as far as they fall on the canvas, into
    // m_indices; false when its data is damaged or `cancel` turned true.
    bool decode_indices(const Image& image, const std::atomic<bool>* cancel, bool& cancelled);
    // Disposes of the last frame as it asked, then draws `image` over the canvas.
    void compose(const Image& image);

    std::unique_ptr<GifSource> m_source;
    std::unique_ptr<Blocks> m_blocks;
    int m_width, m_height;
    std::vector<std::uint32_t> m_canvas;
    std::vector<std::uint8_t> m_indices;  // the part of the frame in hand that falls on the canvas
    Area m_visible;                        // where that part lies
    int m_rows_done = 0, m_columns_done = 0;  // how far the frame's data reached
    std::vector<std::uint32_t> m_saved;    // what the last frame covers, when it is to be restored
    Area m_last_area;                      // the last frame's part of the canvas
    int m_last_disposal = 0;
    // The LZW string table.
    std::vector<std::uint16_t> m_prefix, m_length;
    std::vector<std::uint8_t> m_suffix, m_first, m_string;
    int m_delay_hundredths = 0;
    int m_frames_this_loop = 0;
    int m_plays = 0;                 // loops completed
    std::unique_ptr<Image> m_ahead;  // the block read ahead by animated()
    Next m_ahead_next = Next::end;
    bool m_ended = false;
    Advance m_end = Advance::finished;
};

}  // namespace vimbra
