#include "decoding/picture_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <memory>
#include <string_view>

#include "engine/failure.h"
#include "engine/open_file.h"
#include "engine/picture_header.h"
#include "decoding/decode_watch.h"
#include "decoding/jpeg_picture.h"
#include "decoding/picture_memory.h"
#include "decoding/png_picture.h"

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
    // EXIF orientations 2 to 8: mirrors and quarter turns. Mirrored, then
    // turned clockwise: 5 is the transpose, 7 the transverse.
    static const struct {
        qreal degrees;
        bool mirror;
    } turns[] = {{0, true}, {180, false}, {180, true}, {270, true}, {90, false}, {90, true}, {270, false}};
    const auto& turn = turns[orientation - 2];
    if (turn.mirror) image = image.mirrored(true, false);
    if (turn.degrees != 0) image = image.transformed(QTransform().rotate(turn.degrees));
    return image;
}

bool turns_sideways(int orientation) { return orientation >= 5; }

void check(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) throw DecodeCancelled();
}

// An animation keeps a few pictures of its size at once (the decoder's
// canvas, the frame on show, the next one, the area a frame restores); one
// larger than this is shown still, its first frame alone.
constexpr long long max_animated_bytes = max_decoded_bytes / 8;

// The further frames of the GIF open as `fd`, when it has them and its first
// frame decodes; the decoder's canvas then holds that frame.
std::unique_ptr<GifFrames> open_animation(int fd, QSize size, const std::atomic<bool>* cancel) {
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
        if (!frames || frames->advance(cancel) != GifFrames::Advance::frame || !frames->animated()) {
            check(cancel);
            return nullptr;
        }
        return frames;
    } catch (const std::bad_alloc&) {
        return nullptr;  // shown still, as the first frame alone needs less
    }
}

// Whether a read of the file this thread decodes has been refused because
// the decode was cancelled.
thread_local bool reading_cancelled = false;

// The file as Qt's readers read it, failing every read once `cancel` turns
// true: the readers give up at their next read, a row or a chunk later.
class CancellableFile : public QFile {
public:
    explicit CancellableFile(const std::atomic<bool>* cancel) : m_cancel(cancel) { reading_cancelled = false; }
    ~CancellableFile() override { reading_cancelled = false; }
    CancellableFile(const CancellableFile&) = delete;
    CancellableFile& operator=(const CancellableFile&) = delete;

protected:
    qint64 readData(char* data, qint64 size) override {
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            reading_cancelled = true;
            return -1;
        }
        qint64 got = QFile::readData(data, size);
        if (got > 0) decode_step(DecodeStep::read);
        return got;
    }

private:
    const std::atomic<bool>* m_cancel;
};

QImage decode_with_qt(int fd, const std::atomic<bool>* cancel) {
    CancellableFile file(cancel);
    // A descriptor of its own, which shares the file offset: from the start.
    if (!file.open(::dup(fd), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || !file.seek(0)) {
        throw Failure(FailureNumber::path_file_access);
    }
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(max_decoded_bytes >> 20));
    QImage picture = reader.read();
    // A reader refused a read may hand over the rows it had as a picture.
    if (reading_cancelled) throw DecodeCancelled();
    if (picture.isNull()) {
        check(cancel);  // the reader met the cancelled device
        throw Failure(FailureNumber::invalid_picture);
    }
    return picture;
}

QSize natural_size(const PictureHeader& header) {
    QSize stored(int(header.width), int(header.height));
    return turns_sideways(header.orientation) ? stored.transposed() : stored;
}

// The whole JPEG, turned upright and, when `shown_within` is valid, fitted
// to it; Qt's reader when libjpeg cannot decode it.
QImage jpeg_picture(int fd, const PictureHeader& header, QSize shown_within, const std::atomic<bool>* cancel) {
    QSize fitted = fitted_size(natural_size(header), shown_within);
    if (turns_sideways(header.orientation)) fitted.transpose();
    QImage image = decode_jpeg(fd, header, fitted, cancel);
    if (!image.isNull()) return oriented(std::move(image), header.orientation);
    return decode_with_qt(fd, cancel);
}

// The picture in the screen's own formats, which paint fastest, and fitted
// to `shown_within` when that is valid and the decoder has not done it.
QImage in_shown_form(QImage image, QSize natural, QSize shown_within) {
    if (image.format() != QImage::Format_RGB32) {
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    if (QSize size = fitted_size(natural, shown_within); size.isValid() && size != image.size()) {
        // Qt's smooth scaling averages the source area when it shrinks.
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace

bool decode_cancelled_here() { return reading_cancelled; }

QSize fitted_size(QSize natural, QSize within) {
    if (natural.isEmpty() || within.isEmpty()) return {};
    auto scaled = [](int a, int b, int c) { return int((qint64(a) * b + c / 2) / c); };
    // The limiting side is the one with the smaller ratio; equal ratios fit the height.
    if (qint64(within.height()) * natural.width() < qint64(within.width()) * natural.height()) {
        return {std::max(1, scaled(within.height(), natural.width(), natural.height())), within.height()};
    }
    return {within.width(), std::max(1, scaled(within.width(), natural.height(), natural.width()))};
}

LoadedPicture decode_picture(const std::string& file_name, QSize shown_within, QRect first_part,
                             const std::atomic<bool>* cancel) {
    Descriptor fd(open_for_reading(file_name));
    QByteArray data = read_file(fd.get(), header_bytes);
    bool jpeg = data.startsWith("\xff\xd8\xff");
    if (jpeg) {
        // A file larger than the largest picture it could hold is refused
        // before any decoder reads it.
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) throw Failure(FailureNumber::path_file_access);
        if (info.st_size > max_decoded_bytes) throw Failure(FailureNumber::out_of_memory);
        // Metadata may come before the frame header in any amount.
        if (info.st_size > data.size() && !read_picture_header({data.constData(), std::size_t(data.size())})) {
            data = read_file(fd.get(), info.st_size);
        }
    }
    auto header = read_picture_header({data.constData(), std::size_t(data.size())});
    data = QByteArray();  // decoders read the file themselves
    // Only the formats whose size claim can be checked are decoded, and the
    // claim is checked before any decoder sees the file: a few bytes must not
    // make it allocate gigabytes.
    if (!header) throw Failure(FailureNumber::invalid_picture);
    if (too_large_to_decode(*header)) throw Failure(FailureNumber::out_of_memory);

    if (!jpeg) {
        if (std::string_view(header->format) == "PNG") {
            QSize natural(int(header->width), int(header->height));
            QImage image = decode_png(fd.get(), fitted_size(natural, shown_within), cancel);
            return {in_shown_form(std::move(image), natural, shown_within), natural};
        }
        QImage image = decode_with_qt(fd.get(), cancel);
        std::unique_ptr<GifFrames> animation;
        if (std::string_view(header->format) == "GIF") animation = open_animation(fd.get(), image.size(), cancel);
        if (animation) {
            QImage first = QImage(reinterpret_cast<const uchar*>(animation->pixels()), animation->width(),
                                  animation->height(), qsizetype(animation->width()) * 4,
                                  QImage::Format_ARGB32_Premultiplied)
                               .copy();
            if (first.isNull()) animation.reset();  // no room for it: shown still
            else image = std::move(first);
        }
        QSize natural = image.size();
        return {in_shown_form(std::move(image), natural, shown_within), natural, std::move(animation)};
    }
    QSize natural = natural_size(*header);
    QRect part = first_part & QRect(QPoint(0, 0), natural);
    // Below half the picture, the part comes sooner by more than decoding
    // its rows a second time with the rest costs; a file of several scans
    // must be decoded whole for any part of it, and goes in one step.
    if (!shown_within.isValid() && !part.isEmpty() && decodes_in_place(header->orientation) &&
        2 * qint64(part.width()) * part.height() <= qint64(natural.width()) * natural.height() &&
        !jpeg_has_scans(fd.get(), *header)) {
        auto steps = std::make_shared<TwoStepDecode>(fd.get(), *header, natural, part);
        if (steps->decode_part(cancel)) return {steps->picture(), natural, nullptr, part, std::move(steps)};
    }
    return {in_shown_form(jpeg_picture(fd.get(), *header, shown_within, cancel), natural, shown_within), natural};
}

TwoStepDecode::TwoStepDecode(int fd, const PictureHeader& header, QSize natural, QRect part)
    : m_header(header), m_part(part), m_picture(new_picture(natural, QImage::Format_RGB32)) {
    if (m_picture.isNull()) throw Failure(FailureNumber::out_of_memory);
    m_bits = m_picture.bits();
    // The same file for both steps, even if its name is given to another
    // one meanwhile.
    m_fd = ::dup(fd);
    if (m_fd < 0) throw Failure(FailureNumber::path_file_access);
}

TwoStepDecode::~TwoStepDecode() { ::close(m_fd); }

bool TwoStepDecode::decode_part(const std::atomic<bool>* cancel) {
    return decode_jpeg_into(m_fd, m_header, m_part, QRect(), {m_bits, m_picture.bytesPerLine(), m_picture.size()},
                            cancel);
}

bool TwoStepDecode::decode_rest(const std::atomic<bool>& cancel) const {
    ShownPixels pixels{m_bits, m_picture.bytesPerLine(), m_picture.size()};
    try {
        return decode_jpeg_into(m_fd, m_header, QRect(QPoint(0, 0), m_picture.size()), m_part, pixels, &cancel);
    } catch (const DecodeCancelled&) {
        return false;
    }
}

}  // namespace vimbra
