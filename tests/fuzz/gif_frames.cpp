// The GIF frame decoder and the timeline walk on any bytes, from memory. Up
// to 40 frames are composed on a canvas of the size the file's screen claims
// (kept small: the loader's own limits are the picture loader target's
// business). A frame either composes or the decoder stops for good, with
// the canvas it had; the walk counts frames without failing. The sanitizers
// and libFuzzer's time limit watch the rest: a loop that never ends, or work
// out of proportion to the input, shows as a timeout.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/gif_frames.h"
#include "expect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string data(reinterpret_cast<const char*>(bytes), size);
    auto timeline = vimbra::read_gif_timeline(*vimbra::gif_memory_source(data));
    bool gif = size >= 6 && (data.compare(0, 6, "GIF87a") == 0 || data.compare(0, 6, "GIF89a") == 0);
    if (timeline) FUZZ_EXPECT(gif && timeline->frames >= 0 && timeline->loop_hundredths >= 2LL * timeline->frames);

    int width = size >= 10 ? static_cast<unsigned char>(data[6]) | (static_cast<unsigned char>(data[7]) & 1) << 8 : 1;
    int height = size >= 10 ? static_cast<unsigned char>(data[8]) | (static_cast<unsigned char>(data[9]) & 1) << 8 : 1;
    auto frames = vimbra::GifFrames::open(vimbra::gif_memory_source(data), width, height);
    FUZZ_EXPECT(!frames || (gif && width > 0 && height > 0));
    if (!frames) return 0;

    using Advance = vimbra::GifFrames::Advance;
    std::vector<std::uint32_t> held;
    for (int i = 0; i < 40; ++i) {
        Advance result = frames->advance();
        if (i == 0 && result == Advance::frame) frames->animated();
        // A frame that composes is one the walk counts.
        if (i == 0 && result == Advance::frame) FUZZ_EXPECT(timeline->frames > 0);
        if (result != Advance::frame) {
            FUZZ_EXPECT(result == Advance::finished || result == Advance::broken);
            // Stopped for good, the last frame kept as it was.
            FUZZ_EXPECT(frames->advance() == result);
            if (!held.empty()) FUZZ_EXPECT(std::equal(held.begin(), held.end(), frames->pixels()));
            break;
        }
        FUZZ_EXPECT(frames->delay_ms() >= 20 && frames->delay_ms() % 10 == 0);
        held.assign(frames->pixels(), frames->pixels() + std::size_t(width) * std::size_t(height));
        // Premultiplied: a pixel is either transparent or opaque.
        for (std::uint32_t pixel : held) FUZZ_EXPECT(pixel == 0 || pixel >> 24 == 0xFF);
    }
    return 0;
}
