#include "host/picture_loader.h"

#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <memory>
#include <string_view>

#include "engine/failure.h"
#include "engine/open_file.h"
#include "engine/picture_header.h"

namespace vimbra {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads up to `limit` bytes from the start of the file.
QByteArray read_file(int fd, qint64 limit) {
    QByteArray data;
    data.resize(qsizetype(limit));
    qint64 got = 0;
    while (got < limit) {
        ssize_t n = ::pread(fd, data.data() + got, std::size_t(limit - got), got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(FailureNumber::path_file_access);
        if (n == 0) break;
        got += n;
    }
    data.truncate(qsizetype(got));
    return data;
}

QImage oriented(QImage image, int orientation) {
    if (orientation == 1) return image;
    // EXIF orientations 2 to 8: mirrors and quarter turns.
    static const struct {
        qreal degrees;
        bool mirror;
    } turns[] = {{0, true}, {180, false}, {180, true}, {90, true}, {90, false}, {270, true}, {270, false}};
    const auto& turn = turns[orientation - 2];
    if (turn.mirror) image = image.mirrored(true, false);
    if (turn.degrees != 0) image = image.transformed(QTransform().rotate(turn.degrees));
    return image;
}

bool turns_sideways(int orientation) { return orientation >= 5; }

// The largest TurboJPEG scaling factor needed: the smallest whose result still
// covers the size the picture is shown at.
tjscalingfactor reduced_scale(int width, int height, QSize shown) {
    tjscalingfactor best{1, 1};
    if (!shown.isValid() || (shown.width() >= width && shown.height() >= height)) return best;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor& f = factors[i];
        if (f.num > f.denom) continue;
        if (TJSCALED(width, f) >= shown.width() && TJSCALED(height, f) >= shown.height() &&
            TJSCALED(width, f) < TJSCALED(width, best)) {
            best = f;
        }
    }
    return best;
}

// libjpeg-turbo straight into the picture buffer; a null image when it cannot
// (a colour space it does not convert, say), and Qt's reader gets a turn.
QImage decode_jpeg(const QByteArray& data, const PictureHeader& header, QSize shown) {
    std::unique_ptr<void, decltype(&tjDestroy)> decoder(tjInitDecompress(), tjDestroy);
    if (!decoder) return {};
    auto bytes = reinterpret_cast<const unsigned char*>(data.constData());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes, static_cast<unsigned long>(data.size()), &width, &height, &subsampling,
                            &colourspace) != 0) {
        return {};
    }
    // The size the picture is shown at, in the file's own orientation.
    if (shown.isValid()) {
        QSize natural = turns_sideways(header.orientation) ? QSize(height, width) : QSize(width, height);
        shown = natural.scaled(shown, Qt::KeepAspectRatio);
        if (turns_sideways(header.orientation)) shown.transpose();
    }
    tjscalingfactor scale = reduced_scale(width, height, shown);
    QImage image(TJSCALED(width, scale), TJSCALED(height, scale), QImage::Format_RGB32);
    if (image.isNull()) throw Failure(FailureNumber::out_of_memory);
    if (tjDecompress2(decoder.get(), bytes, static_cast<unsigned long>(data.size()), image.bits(), image.width(),
                      int(image.bytesPerLine()), image.height(), TJPF_BGRX, 0) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING) {
        return {};  // a warning (a truncated file, say) still leaves a picture
    }
    return image;
}

// An animation keeps a few pictures of its size at once (the decoder's
// canvas, the frame on show, the next one, the area a frame restores); one
// larger than this is shown still, its first frame alone.
constexpr long long max_animated_bytes = max_decoded_bytes / 8;

// The further frames of the GIF open as `fd`, when it has them and its first
// frame decodes; the decoder's canvas then holds that frame.
std::unique_ptr<GifFrames> open_animation(int fd, QSize size) {
    if (4LL * size.width() * size.height() > max_animated_bytes) return nullptr;
    // Whether there is a second frame is read from the blocks first: a still
    // GIF is not decoded twice.
    int own = ::dup(fd);
    if (own < 0) return nullptr;
    std::unique_ptr<GifSource> source = gif_file_source(own);
    auto timeline = read_gif_timeline(*source, 2);
    if (!timeline || timeline->frames < 2) return nullptr;
    try {
        auto frames = GifFrames::open(std::move(source), size.width(), size.height());
        if (!frames || frames->advance() != GifFrames::Advance::frame || !frames->animated()) return nullptr;
        return frames;
    } catch (const std::bad_alloc&) {
        return nullptr;  // shown still, as the first frame alone needs less
    }
}

QImage decode_with_qt(QIODevice& device) {
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(max_decoded_bytes >> 20));
    QImage picture = reader.read();
    if (picture.isNull()) throw Failure(FailureNumber::invalid_picture);
    return picture;
}

}  // namespace

QSize fitted_size(QSize natural, QSize within) {
    if (natural.isEmpty() || within.isEmpty()) return {};
    auto scaled = [](int a, int b, int c) { return int((qint64(a) * b + c / 2) / c); };
    // The limiting side is the one with the smaller ratio; equal ratios fit the height.
    if (qint64(within.height()) * natural.width() < qint64(within.width()) * natural.height()) {
        return {std::max(1, scaled(within.height(), natural.width(), natural.height())), within.height()};
    }
    return {within.width(), std::max(1, scaled(within.width(), natural.height(), natural.width()))};
}

LoadedPicture decode_picture(const std::string& file_name, QSize shown_within) {
    Descriptor fd(open_for_reading(file_name));
    QByteArray data = read_file(fd.get(), header_bytes);
    bool jpeg = data.startsWith("\xff\xd8\xff");
    if (jpeg) {
        // Decoded from memory; a file larger than the largest picture it
        // could hold is not read in.
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) throw Failure(FailureNumber::path_file_access);
        if (info.st_size > max_decoded_bytes) throw Failure(FailureNumber::out_of_memory);
        if (info.st_size > data.size()) data = read_file(fd.get(), info.st_size);
    }
    auto header = read_picture_header({data.constData(), std::size_t(data.size())});
    // Only the formats whose size claim can be checked are decoded, and the
    // claim is checked before any decoder sees the file: a few bytes must not
    // make it allocate gigabytes.
    if (!header) throw Failure(FailureNumber::invalid_picture);
    if (too_large_to_decode(*header)) throw Failure(FailureNumber::out_of_memory);

    QImage image;
    std::unique_ptr<GifFrames> animation;
    if (jpeg) {
        image = decode_jpeg(data, *header, shown_within);
        if (!image.isNull()) image = oriented(std::move(image), header->orientation);
        if (image.isNull()) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            image = decode_with_qt(buffer);
        }
    } else {
        QFile file;
        if (!file.open(::dup(fd.get()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            throw Failure(FailureNumber::path_file_access);
        }
        image = decode_with_qt(file);
        if (std::string_view(header->format) == "GIF") animation = open_animation(fd.get(), image.size());
        if (animation) {
            QImage first = QImage(reinterpret_cast<const uchar*>(animation->pixels()), animation->width(),
                                  animation->height(), qsizetype(animation->width()) * 4,
                                  QImage::Format_ARGB32_Premultiplied)
                               .copy();
            if (first.isNull()) animation.reset();  // no room for it: shown still
            else image = std::move(first);
        }
    }
    QSize natural = image.size();
    if (jpeg) {
        natural = turns_sideways(header->orientation) ? QSize(int(header->height), int(header->width))
                                                      : QSize(int(header->width), int(header->height));
    }
    // Painting is fastest from the screen's own formats.
    if (image.format() != QImage::Format_RGB32) {
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    if (QSize size = fitted_size(natural, shown_within); size.isValid() && size != image.size()) {
        // Qt's smooth scaling averages the source area when it shrinks.
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return {std::move(image), natural, std::move(animation)};
}

}  // namespace vimbra
