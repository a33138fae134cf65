// The picture loader on any file content, through a file as the player
// reads it: whole, fitted to a size, and a part first then the rest. It
// must give a picture of the screen's formats within the decoded-size
// limit, or fail with Invalid picture or Out of memory; a header that
// claims more than the limit must fail with Out of memory before any
// decoder sees the file. The sanitizers and libFuzzer's memory
// limit watch the rest: a claim the checks miss shows as a huge allocation.
// An animated GIF's further frames are played too, a dozen at most: each
// composes on a canvas of the first frame's size, or the decoder stops.

#include <unistd.h>

#include <QByteArray>
#include <QSize>
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

#include "engine/failure.h"
#include "engine/picture_header.h"
#include "expect.h"
#include "decoding/picture_loader.h"

namespace {

std::string scratch_path() { return "/tmp/vimbra-fuzz-picture-" + std::to_string(::getpid()); }

void write_file(const std::string& path, const char* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, std::streamsize(size));
}

bool claims_too_much(const char* data, std::size_t size) {
    auto header = vimbra::read_picture_header({data, size});
    // In doubles: a BMP's claim of 2^31 by 2^31 pixels overflows 64 bits.
    return header && double(header->width) * double(header->height) * 4 > double(vimbra::max_decoded_bytes);
}

// A 2 by 1 GIF: the decoder plugins must be found, or the run fuzzes nothing.
const char tiny_gif[] =
    "GIF89a\x02\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
    ",\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0a\x00;";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Decoders say why they refuse a file; thousands of such lines a second
    // would bury libFuzzer's own report.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    write_file(scratch_path(), tiny_gif, sizeof tiny_gif - 1);
    QImage picture = vimbra::load_picture_file(scratch_path());
    FUZZ_EXPECT(picture.width() == 2 && picture.height() == 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const char* data = reinterpret_cast<const char*>(bytes);
    static const std::string path = scratch_path();
    write_file(path, data, size);
    try {
        vimbra::LoadedPicture loaded = vimbra::decode_picture(path);
        const QImage& picture = loaded.image;
        FUZZ_EXPECT(!claims_too_much(data, size));
        if (loaded.animation) {
            FUZZ_EXPECT(QSize(loaded.animation->width(), loaded.animation->height()) == loaded.natural);
            FUZZ_EXPECT(picture.size() == loaded.natural);
            for (int i = 0; i < 12; ++i) {
                auto result = loaded.animation->advance();
                if (result != vimbra::GifFrames::Advance::frame) {
                    FUZZ_EXPECT(result != vimbra::GifFrames::Advance::cancelled);
                    break;
                }
            }
        }
        FUZZ_EXPECT(!picture.isNull());
        FUZZ_EXPECT(picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied);
        FUZZ_EXPECT(picture.sizeInBytes() <= vimbra::max_decoded_bytes);

        // Shrunk to fit as it decodes: exactly the fitted size.
        QSize within(61, 47);
        QImage fitted = vimbra::decode_picture(path, within).image;
        FUZZ_EXPECT(fitted.size() == vimbra::fitted_size(loaded.natural, within));

        // A quarter in the middle first, then the rest into the same picture.
        QSize natural = loaded.natural;
        QRect middle(natural.width() / 4, natural.height() / 4, natural.width() / 2, natural.height() / 2);
        vimbra::LoadedPicture first = vimbra::decode_picture(path, QSize(), middle);
        FUZZ_EXPECT(first.natural == natural && first.image.size() == natural);
        if (first.rest) {
            FUZZ_EXPECT(first.part == middle);
            std::atomic<bool> cancel{false};
            first.rest->decode_rest(cancel);
        }
    } catch (const vimbra::Failure& failure) {
        FUZZ_EXPECT(failure.is(vimbra::FailureNumber::invalid_picture) || failure.is(vimbra::FailureNumber::out_of_memory));
        FUZZ_EXPECT(!claims_too_much(data, size) || failure.is(vimbra::FailureNumber::out_of_memory));
    }
    return 0;
}
