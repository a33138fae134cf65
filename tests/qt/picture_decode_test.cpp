// The JPEG paths that decode less than the whole picture at once: a part
// first and the whole after it, and a decode shrunk to fit as its rows come.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "display/placement.h"
#include "display/window.h"
#include "decoding/area_shrinker.h"
#include "decoding/decode_watch.h"
#include "decoding/jpeg_decoder.h"
#include "decoding/jpeg_picture.h"
#include "decoding/picture_loader.h"
#include "decoding/picture_prefetch.h"
#include "window/player_window.h"
#include "window/qt_host.h"
#include "support/failure_number.h"
#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"

namespace vimbra {
namespace {

using test::fixtures;
using test::wait_until;
const std::string detail = fixtures + "detail.jpg";  // 901 by 603, 4:2:0, colour changing at every pixel

using test::read_file;

// Where the tests write the variants of detail.jpg they make.
const test::ScratchFolder& scratch() {
    static const test::ScratchFolder folder("decode");
    return folder;
}

// A copy of detail.jpg whose Exif segment says to show it turned `orientation`.
std::string detail_turned(int orientation) {
    return scratch().write("detail-" + std::to_string(orientation) + ".jpg",
                           test::with_exif_orientation(read_file(detail), orientation));
}

// detail.jpg stored as a progressive JPEG: many scans, each over the whole picture.
std::string progressive_detail() {
    std::string name = (scratch() / "progressive.jpg").string();
    QImageWriter writer(QString::fromStdString(name), "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(decode_picture(detail).image));
    return name;
}

// The largest difference of any colour channel, and the mean one.
struct Difference {
    int largest = 0;
    double mean = 0;
};
Difference difference(const QImage& a, const QImage& b) {
    Difference d;
    long long total = 0;
    for (int y = 0; y < a.height(); ++y) {
        auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int channel : {std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                std::abs(qBlue(p[x]) - qBlue(q[x]))}) {
                d.largest = std::max(d.largest, channel);
                total += channel;
            }
        }
    }
    d.mean = double(total) / (3.0 * a.width() * a.height());
    return d;
}

// How much neighbouring pixels differ, on average: what blurring takes away.
double sharpness(const QImage& image) {
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 1; x < image.width(); ++x) total += std::abs(qGray(row[x]) - qGray(row[x - 1]));
    }
    return total / (double(image.width() - 1) * image.height());
}

TEST(PartThenWhole, ThePartAndTheRestAfterItArePixelForPixelAWholeDecode) {
    struct Case {
        int orientation;
        QRect part;  // in the picture as shown
    };
    // At the top left, as a new window shows it; inside, at odd places, so
    // that every edge cuts through blocks; reaching past the picture; for
    // each orientation whose rows stay rows.
    const Case cases[] = {
        {1, QRect(0, 0, 400, 300)},    {1, QRect(133, 71, 301, 209)}, {1, QRect(700, 450, 800, 800)},
        {2, QRect(133, 71, 301, 209)}, {3, QRect(0, 0, 400, 300)},    {3, QRect(133, 71, 301, 209)},
        {4, QRect(57, 333, 211, 170)},
    };
    for (const Case& c : cases) {
        std::string name = c.orientation == 1 ? detail : detail_turned(c.orientation);
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        LoadedPicture whole = decode_picture(name);
        ASSERT_EQ(whole.natural, QSize(901, 603));
        ASSERT_FALSE(whole.part.isValid());

        LoadedPicture first = decode_picture(name, QSize(), c.part);
        QRect part = c.part & QRect(QPoint(0, 0), whole.natural);
        EXPECT_EQ(first.natural, whole.natural) << "the natural size is known at once";
        ASSERT_EQ(first.part, part);
        ASSERT_TRUE(first.rest);
        ASSERT_EQ(first.image.size(), whole.natural);
        EXPECT_TRUE(first.image.copy(part) == whole.image.copy(part));

        std::atomic<bool> cancel{false};
        ASSERT_TRUE(first.rest->decode_rest(cancel));
        EXPECT_TRUE(first.image == whole.image) << "the rest lands in the same picture";
    }
}

TEST(PartThenWhole, TheRestNeverWritesAPixelOfThePartHandedOver) {
    // The window paints the part while the rest is decoded into the same
    // picture on another thread: Qt's painting is not instrumented, so no
    // sanitizer would see the two meet. A pixel the rest wrote in the part
    // shows here instead.
    for (int orientation : {1, 3}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        std::string name = orientation == 1 ? detail : detail_turned(orientation);
        QImage whole = decode_picture(name).image;
        const QRect part(133, 71, 301, 209);
        LoadedPicture first = decode_picture(name, QSize(), part);
        ASSERT_EQ(first.part, part);
        ASSERT_TRUE(first.rest);
        // Marked in the very buffer the rest writes to: a write through the
        // shared QImage would copy it first.
        const QImage& shared = first.image;
        QImage buffer(const_cast<uchar*>(shared.constBits()), shared.width(), shared.height(), shared.bytesPerLine(),
                      shared.format());
        const QRgb mark = qRgb(255, 0, 255);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) buffer.setPixel(x, y, mark);
        }
        std::atomic<bool> cancel{false};
        ASSERT_TRUE(first.rest->decode_rest(cancel));
        int written = 0, wrong_outside = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                QRgb pixel = first.image.pixel(x, y);
                if (part.contains(x, y)) written += pixel != mark;
                else wrong_outside += pixel != whole.pixel(x, y);
            }
        }
        EXPECT_EQ(written, 0) << "pixels of the part written by the rest";
        EXPECT_EQ(wrong_outside, 0) << "the rest around the part";
    }
}

TEST(PartThenWhole, ATurnedOrSmallPictureIsDecodedInOneStep) {
    struct Case {
        std::string name;
        QSize shown_within;
        QRect part;
    };
    const Case cases[] = {
        {detail, QSize(), QRect(0, 0, 901, 400)},                // more than half the picture: one decode is sooner
        {detail, QSize(), QRect(1000, 0, 300, 300)},             // nothing of it on screen
        {detail, QSize(300, 300), QRect(0, 0, 100, 100)},        // fitted to a size: that decode is small already
        {detail_turned(6), QSize(), QRect(0, 0, 100, 100)},      // turned a quarter: rows become columns
        {fixtures + "green.bmp", QSize(), QRect(0, 0, 20, 20)},  // not a JPEG
        {progressive_detail(), QSize(), QRect(0, 0, 300, 200)},  // several scans: any part costs the whole
    };
    for (const Case& c : cases) {
        LoadedPicture picture = decode_picture(c.name, c.shown_within, c.part);
        EXPECT_FALSE(picture.part.isValid()) << c.name << " " << c.part.width();
        EXPECT_FALSE(picture.rest);
        EXPECT_EQ(picture.image.size(),
                  c.shown_within.isValid() ? fitted_size(picture.natural, c.shown_within) : picture.natural);
    }
}

TEST(PartThenWhole, TheProgressiveFixtureHasSeveralScans) {
    std::string name = progressive_detail();
    QFile file(QString::fromStdString(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    JpegDecoder decoder(file.handle());
    ASSERT_TRUE(decoder.read_header());
    EXPECT_TRUE(decoder.multiple_scans());
    QFile baseline(QString::fromStdString(detail));
    ASSERT_TRUE(baseline.open(QIODevice::ReadOnly));
    JpegDecoder one_scan(baseline.handle());
    ASSERT_TRUE(one_scan.read_header());
    EXPECT_FALSE(one_scan.multiple_scans());
}

TEST(CancelledDecode, EveryDecoderGivesUpOnceCancelled) {
    struct Case {
        std::string name;
        QSize shown_within;
        QRect part;
    };
    std::string png = (scratch() / "checker.png").string();
    ASSERT_TRUE(QImage(QString::fromStdString(fixtures + "checker.bmp")).save(QString::fromStdString(png), "PNG"));
    const Case cases[] = {
        {detail, QSize(), QRect()},                         // libjpeg, whole
        {fixtures + "photo.jpg", QSize(400, 300), QRect()},  // libjpeg, shrunk as its rows come
        {detail, QSize(), QRect(0, 0, 300, 200)},           // the part of a two-step decode
        {progressive_detail(), QSize(), QRect()},           // several scans, all read within one libjpeg call
        {fixtures + "green.bmp", QSize(), QRect()},          // Qt's readers, through the device
        {png, QSize(), QRect()},
        {fixtures + "frames.gif", QSize(), QRect()},
    };
    std::atomic<bool> cancelled{true}, wanted{false};
    for (const Case& c : cases) {
        EXPECT_THROW(decode_picture(c.name, c.shown_within, c.part, &cancelled), DecodeCancelled) << c.name;
        EXPECT_NO_THROW(decode_picture(c.name, c.shown_within, c.part, &wanted)) << c.name;
    }
}

// Cancels the decodes on this thread at the `at`-th step of `kind`, as a
// decode ahead is cancelled while it runs, and counts the steps done after.
class CancelPartWay {
public:
    CancelPartWay(DecodeStep kind, int at) {
        watch_decodes([this, kind, at](DecodeStep step) {
            if (cancel.load()) {
                ++(step == DecodeStep::row ? rows_after : reads_after);
            } else if (step == kind && ++m_seen == at) {
                cancel = true;
            }
        });
    }
    ~CancelPartWay() { watch_decodes({}); }
    CancelPartWay(const CancelPartWay&) = delete;
    CancelPartWay& operator=(const CancelPartWay&) = delete;

    std::atomic<bool> cancel{false};
    int rows_after = 0;
    int reads_after = 0;

private:
    int m_seen = 0;
};

// A picture of noise, which no encoder makes much smaller.
QImage noise(QSize size, bool alpha = false) {
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) row[x] = random.generate() | (alpha ? 0 : 0xff000000);
    }
    return image;
}

std::string saved(const QImage& image, const std::string& name, const char* format, bool progressive = false) {
    std::string path = (scratch() / name).string();
    QImageWriter writer(QString::fromStdString(path), format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << name;
    return path;
}

TEST(CancelledDecode, ADecodeCancelledAtARowStopsWithinSixteenRows) {
    // Small enough to be read whole at once: nothing but the rows can stop it.
    QImage smooth(900, 600, QImage::Format_RGB32);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 900; ++x) smooth.setPixel(x, y, qRgb(x / 4, y / 3, 90));
    }
    std::string jpeg = saved(smooth, "smooth.jpg", "jpeg");
    ASSERT_LT(test::read_file(jpeg).size(), 60000u);
    std::string png = saved(smooth, "smooth.png", "png");
    std::string interlaced = fixtures + "png-rgba16-interlaced.png";
    struct Case {
        std::string name;
        QSize shown_within;
        QRect part;
        int row;  // the row the cancel comes at
    };
    const Case cases[] = {
        {jpeg, QSize(), QRect(), 100},                        // whole
        {jpeg, QSize(400, 300), QRect(), 100},                // shrunk as its rows come
        {jpeg, QSize(), QRect(0, 0, 300, 200), 50},          // the part of a two-step decode
        {saved(smooth, "smooth-p.jpg", "jpeg", true), QSize(), QRect(), 100},  // every scan read, then its rows
        {png, QSize(), QRect(), 100},
        {png, QSize(400, 300), QRect(), 100},
        {interlaced, QSize(), QRect(), 40},                   // 16-bit, in seven passes of 23 rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " shown within " + std::to_string(c.shown_within.width()));
        CancelPartWay cancel(DecodeStep::row, c.row);
        EXPECT_THROW(decode_picture(c.name, c.shown_within, c.part, &cancel.cancel), DecodeCancelled);
        EXPECT_TRUE(cancel.cancel);
        EXPECT_LE(cancel.rows_after, 16);
    }
    // The rest of a two-step decode gives up as soon.
    LoadedPicture first = decode_picture(jpeg, QSize(), QRect(0, 0, 300, 200));
    ASSERT_TRUE(first.rest);
    CancelPartWay cancel(DecodeStep::row, 100);
    EXPECT_FALSE(first.rest->decode_rest(cancel.cancel));
    EXPECT_TRUE(cancel.cancel);
    EXPECT_LE(cancel.rows_after, 16);
}

TEST(CancelledDecode, ADecodeCancelledAtAReadOfTheFileReadsNoMore) {
    // Each larger than many reads; a progressive JPEG is read whole before its
    // first row, and a row of the PNG is many times smaller than a read.
    struct Case {
        std::string name;
        int read;  // the read the cancel comes at
    };
    const Case cases[] = {
        {saved(noise(QSize(1600, 1200)), "noise-p.jpg", "jpeg", true), 2},
        {saved(noise(QSize(4000, 200)), "noise.png", "png"), 3},
        {saved(noise(QSize(1000, 800)), "noise.bmp", "bmp"), 2},
        {scratch().write("noise.gif", test::uncompressed_gif(1000, 800)), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelPartWay cancel(DecodeStep::read, c.read);
        EXPECT_THROW(decode_picture(c.name, QSize(), QRect(), &cancel.cancel), DecodeCancelled);
        EXPECT_TRUE(cancel.cancel);
        EXPECT_EQ(cancel.reads_after, 0);
        EXPECT_LE(cancel.rows_after, 16);
    }
}

// What the loader made of PNG content when Qt's reader decoded it.
QImage as_qt_reads(const std::string& name) {
    QImage image = QImageReader(QString::fromStdString(name)).read();
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

TEST(PngDecode, EveryKindOfPngDecodesAsQtsReaderDecodedIt) {
    const char* kinds[] = {"grey1", "grey2",  "grey8-trns", "grey16", "grey-alpha8", "rgb8", "rgb16", "rgba8", "rgba16",
                           "palette4-trns", "rgb8-interlaced", "rgba16-interlaced", "palette4-trns-interlaced"};
    for (const char* kind : kinds) {
        std::string name = fixtures + "png-" + kind + ".png";
        SCOPED_TRACE(kind);
        QImage reference = as_qt_reads(name);
        ASSERT_FALSE(reference.isNull());
        LoadedPicture picture = decode_picture(name);
        EXPECT_EQ(picture.natural, QSize(37, 23));
        EXPECT_EQ(picture.image.format(), reference.format());
        EXPECT_TRUE(picture.image == reference);
        // Shown smaller: shrunk as the rows come where it can be, scaled after where not.
        LoadedPicture fitted = decode_picture(name, QSize(20, 20));
        QImage scaled = reference.scaled(fitted_size(reference.size(), QSize(20, 20)), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
        ASSERT_EQ(fitted.image.size(), scaled.size());
        EXPECT_EQ(fitted.natural, QSize(37, 23));
        EXPECT_LE(difference(fitted.image, scaled).largest, 3);
    }
}

std::string be32(quint32 v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A PNG chunk, its CRC included.
std::string png_chunk(const std::string& kind, const std::string& body) {
    std::string data = kind + body;
    quint32 crc = 0xffffffff;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return be32(quint32(body.size())) + data + be32(~crc);
}

TEST(PngDecode, ABrokenOrOverLargePngFailsAndTheLibrarySaysNothing) {
    const std::string whole = read_file(fixtures + "png-rgb8.png");
    const std::size_t after_header = 8 + 25;
    const std::string end = whole.substr(whole.size() - 12);
    ASSERT_EQ(end.substr(4, 4), "IEND");
    std::string bad_crc = whole;
    bad_crc[after_header + 20] ^= 0x55;  // inside the data, its CRC left as it was
    // An ICC profile too short to be one, and a chunk no reader knows that
    // may be skipped: remarks, never failures.
    std::string remarks = whole.substr(0, after_header) +
                          png_chunk("iCCP", std::string("bad\0\0", 5) + qCompress(QByteArray(200, '\0')).mid(4).toStdString()) +
                          png_chunk("zzZz", "anything") + whole.substr(after_header);
    // A header claiming these sides, depth, colour type and interlacing.
    auto claiming = [&](quint32 width, quint32 height, char depth, char colour, char interlaced) {
        std::string header = be32(width) + be32(height) + std::string{depth, colour, 0, 0, interlaced};
        return whole.substr(0, 8) + png_chunk("IHDR", header) + whole.substr(after_header);
    };
    struct Case {
        std::string name, content;
        int failure;  // 0: shown
    };
    const Case cases[] = {
        {"huge.png", claiming(20000, 20000, 8, 2, 0), 7},
        // Its 16-bit samples, held whole while the passes combine, are too many.
        {"deep.png", claiming(12000, 12000, 16, 2, 1), 7},
        {"cut.png", whole.substr(0, whole.size() / 2), 481},
        {"header-only.png", whole.substr(0, after_header), 481},
        {"bad-crc.png", bad_crc, 481},
        {"bad-type.png", whole.substr(0, after_header) + png_chunk("IDA!", "x") + whole.substr(after_header), 481},
        {"remarks.png", remarks, 0},
        // Every row is there: what the end would say cannot change the picture.
        {"no-end.png", whole.substr(0, whole.size() - 12), 0},
    };
    const QImage reference = as_qt_reads(fixtures + "png-rgb8.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = scratch().write(c.name, c.content);
        ::testing::internal::CaptureStderr();
        int failure = test::failure_number([&] {
            if (!(decode_picture(name).image == reference)) ADD_FAILURE() << "not the picture";
        });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(failure, c.failure);
    }
}

TEST(PartThenWhole, TheRestIsNotDecodedOnceCancelled) {
    LoadedPicture first = decode_picture(detail, QSize(), QRect(0, 0, 100, 100));
    ASSERT_TRUE(first.rest);
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(first.rest->decode_rest(cancel));
}

TEST(PartThenWhole, ACutOffFileShowsWhatItHolds) {
    // The data ends a quarter of the way through: the rest shows what there
    // is, as a whole decode of the cut-off file does.
    std::string data = read_file(detail);
    std::string name = scratch().write("cut.jpg", data.substr(0, data.size() / 4));
    LoadedPicture first = decode_picture(name, QSize(), QRect(0, 0, 200, 100));
    ASSERT_TRUE(first.rest);
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(first.rest->decode_rest(cancel));
    EXPECT_TRUE(first.image == decode_picture(name).image);
}

TEST(PartThenWhole, MetadataOfAnySizeMayComeBeforeTheFrame) {
    // Five full APP2 segments: more than the loader reads to find a header.
    std::string data = read_file(detail);
    std::string segment = "\xff\xe2\xff\xff" + std::string(0xffff - 2, '\0');
    std::string name = scratch().write(
        "metadata.jpg", data.substr(0, 2) + segment + segment + segment + segment + segment + data.substr(2));
    QImage whole = decode_picture(detail).image;
    EXPECT_TRUE(decode_picture(name).image == whole);
    LoadedPicture first = decode_picture(name, QSize(), QRect(0, 0, 300, 200));
    ASSERT_TRUE(first.rest);
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(first.rest->decode_rest(cancel));
    EXPECT_TRUE(first.image == whole);
}

TEST(AreaShrinker, MatchesQtsSmoothScalingRowByRow) {
    QImage source = decode_picture(detail).image;
    const QSize sizes[] = {{450, 301}, {600, 402}, {900, 603}, {901, 1}, {1, 603}, {333, 17}, {901, 603}};
    for (QSize size : sizes) {
        QImage shrunk(size, QImage::Format_RGB32);
        AreaShrinker shrinker(source.size(), shrunk);
        for (int y = 0; y < source.height(); ++y) {
            shrinker.add_row(reinterpret_cast<const std::uint32_t*>(source.constScanLine(y)));
        }
        QImage reference = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Qt rounds down where the shrinker rounds to nearest: half a level
        // apart on average.
        Difference d = difference(shrunk, reference);
        EXPECT_LE(d.largest, 3) << size.width() << "x" << size.height();
        EXPECT_LT(d.mean, 0.75) << size.width() << "x" << size.height();
        if (size == source.size()) {
            EXPECT_TRUE(shrunk == source) << "the same size is a copy";
        }
    }
}

// What the loader made of a JPEG to be shown smaller before it shrank the
// rows as they came: the whole decode at libjpeg's reduced scale, then Qt's
// smooth scaling.
QImage reduced_then_scaled(const std::string& name, QSize fitted) {
    QFile file(QString::fromStdString(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    JpegDecoder decoder(file.handle());
    EXPECT_TRUE(decoder.read_header());
    int eighths = 8;
    for (int e = 7, width = 0, height = 0; e >= 1; --e) {
        EXPECT_TRUE(decoder.scaled_size(e, width, height));
        if (width >= fitted.width() && height >= fitted.height()) eighths = e;
    }
    int left = 0, width = 0;
    EXPECT_TRUE(decoder.start(eighths, left, width));
    QImage reduced(width, decoder.rows(), QImage::Format_RGB32);
    for (int y = 0; y < reduced.height(); ++y) {
        EXPECT_TRUE(decoder.read_row(reinterpret_cast<std::uint32_t*>(reduced.scanLine(y))));
    }
    return reduced.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TEST(ShrunkDecode, AFittedJpegIsTheReducedDecodeScaledAsBefore) {
    struct Case {
        std::string name;
        QSize within;
    };
    // Reduced to 5/8 and to 3/8 by the decoder, then shrunk as the rows
    // come; exactly 1/2, straight from the decoder; a photo to the size of a
    // screen.
    const Case cases[] = {{detail, QSize(500, 400)},
                          {detail, QSize(320, 240)},
                          {detail, QSize(451, 302)},
                          {fixtures + "photo.jpg", QSize(1000, 700)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " within " + std::to_string(c.within.width()) + "x" + std::to_string(c.within.height()));
        LoadedPicture fitted = decode_picture(c.name, c.within);
        QSize size = fitted_size(fitted.natural, c.within);
        ASSERT_EQ(fitted.image.size(), size);
        EXPECT_EQ(fitted.image.format(), QImage::Format_RGB32);
        Difference d = difference(fitted.image, reduced_then_scaled(c.name, size));
        EXPECT_LE(d.largest, 3);
        EXPECT_LT(d.mean, 0.75);
    }
    // A photo stays as close to one scaled from the whole picture.
    LoadedPicture whole = decode_picture(fixtures + "photo.jpg");
    LoadedPicture fitted = decode_picture(fixtures + "photo.jpg", QSize(1000, 700));
    QImage reference = whole.image.scaled(fitted.image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(difference(fitted.image, reference).mean, 1.5);
    EXPECT_GT(sharpness(fitted.image), 0.95 * sharpness(reference));
}

TEST(ShrunkDecode, ATurnedJpegIsShrunkThenTurned) {
    LoadedPicture upright = decode_picture(detail, QSize(400, 500));
    LoadedPicture turned = decode_picture(detail_turned(6), QSize(500, 400));
    EXPECT_EQ(turned.natural, QSize(603, 901));
    EXPECT_TRUE(turned.image == upright.image.transformed(QTransform().rotate(90)));
}

// Two-step decodes through the prefetch and the Qt host.

struct RestSeen {
    std::mutex mutex;
    std::vector<qint64> pictures;
    PicturePrefetch::RestHandler handler() {
        return [this](qint64 picture) {
            std::lock_guard lock(mutex);
            pictures.push_back(picture);
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return pictures.size();
    }
};

PicturePrefetch::NextPicture names(std::vector<std::string> list) {
    return [list, at = std::size_t(0)](const std::atomic<bool>&) mutable -> std::optional<std::string> {
        if (at < list.size()) return list[at++];
        return std::nullopt;
    };
}

// Holds the rests of two-step decodes back until it is opened (at the
// latest as it goes), so that a test sees the part alone, whatever the
// threads' pace.
class RestGate {
public:
    RestGate() = default;
    RestGate(const RestGate&) = delete;
    RestGate& operator=(const RestGate&) = delete;
    ~RestGate() { open(); }
    std::function<void()> waiter() const {
        return [opened = m_opened] { opened.wait(); };
    }
    void open() {
        std::call_once(m_once, [this] { m_promise.set_value(); });
    }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_opened = m_promise.get_future().share();
    std::once_flag m_once;
};

TEST(PrefetchInTwoSteps, HandsOverThePartThatIsOnScreenAndTheWholeAfterIt) {
    QImage whole = decode_picture(detail).image;
    RestSeen seen;
    RestGate gate;
    PicturePrefetch prefetch(names({detail, detail}), QSize(), QRect(0, 0, 300, 200), gate.waiter());
    prefetch.set_rest_handler(seen.handler());
    auto first = prefetch.take(detail, QSize(), QRect(20, 10, 280, 190));
    ASSERT_TRUE(first);
    prefetch.release();
    ASSERT_EQ(first->part, QRect(0, 0, 300, 200)) << "handed over with its rest still to come";
    EXPECT_TRUE(first->image.copy(first->part) == whole.copy(first->part));
    EXPECT_EQ(seen.count(), 0u);
    gate.open();
    ASSERT_TRUE(wait_until([&] { return seen.count() == 1; }));
    EXPECT_EQ(seen.pictures[0], first->image.cacheKey());
    EXPECT_TRUE(first->image == whole);
    // Where more is on screen than the part holds, the step waits for the whole.
    auto second = prefetch.take(detail, QSize(), QRect(-10, 0, 400, 200));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->part.isValid());
    EXPECT_TRUE(second->image == whole);
}

TEST(PrefetchInTwoSteps, APartNoOneShowsIsNotCompleted) {
    RestSeen seen;
    {
        PicturePrefetch prefetch(names({detail, detail}), QSize(), QRect(0, 0, 300, 200));
        prefetch.set_rest_handler(seen.handler());
        // Another name, then a size to fit: neither takes the part.
        EXPECT_FALSE(prefetch.take(fixtures + "red.jpg", QSize(), QRect(0, 0, 300, 200)));
        prefetch.release();
        auto fitted = prefetch.take(detail, QSize(400, 300), QRect(0, 0, 300, 200));
        EXPECT_FALSE(fitted && fitted->part.isValid());
    }
    EXPECT_EQ(seen.count(), 0u);
}

// What the window's buffer holds: what the window system is given to show.
QImage window_buffer(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether the window's buffer shows `picture` (placed at the picture
// element's place) wherever `in_element` says, in element coordinates.
bool buffer_shows(PlayerWindow& window, const QImage& picture, QRect in_element) {
    QRect in_window = in_element.translated(window.picture_element().pos());
    return window_buffer(window).copy(in_window) == picture.copy(in_element);
}

TEST(PrefetchInTwoSteps, TheWindowShowsThePartAtOnceAndTheWholeRightAfter) {
    const std::string photo = fixtures + "photo.jpg";  // 1600 by 1200
    QImage whole = decode_picture(photo).image;
    QtHost host(std::make_unique<test::NullSounds>());
    host.show_window();
    // As main() guesses it before the window exists: a screen's size from
    // the picture's top left.
    QSize screen = QGuiApplication::primaryScreen()->size();
    ASSERT_LE(2LL * screen.width() * screen.height(), 1600LL * 1200) << "the offscreen screen is too large";
    RestGate gate;
    host.set_decode_ahead(std::make_unique<DecodeAhead>(
        [&](std::uint64_t, bool, QSize) {
            return std::make_unique<PicturePrefetch>(names({photo}), QSize(), QRect(QPoint(0, 0), screen),
                                                     gate.waiter());
        },
        QSize()));
    BorderAllowance border = measure_border_allowance(host);
    host.load_picture(photo);
    PictureElement& element = host.window().picture_element();
    EXPECT_EQ(element.size(), QSize(1600, 1200)) << "the element takes the natural size at once";
    place_picture(host, border);
    QRect on_screen_part = on_screen(element).boundingRect();
    ASSERT_EQ(element.part(), QRect(QPoint(0, 0), screen)) << "shown with its rest still to come";
    EXPECT_TRUE(element.part().contains(on_screen_part));
    EXPECT_TRUE(element.picture().copy(element.part()) == whole.copy(element.part()));
    gate.open();
    ASSERT_TRUE(wait_until([&] { return !element.part().isValid(); }));
    EXPECT_TRUE(element.picture() == whole);
    EXPECT_TRUE(wait_until([&] { return buffer_shows(host.window(), whole, on_screen_part); }));
}

TEST(LargeWindow, WhatComesOnScreenIsPaintedThen) {
    // Only what is on screen of a window larger than the screen is painted;
    // moved, the window paints what has come into view.
#if defined(__SANITIZE_THREAD__)
    // Qt paints a window this large on its pool threads and waits for them
    // through a lock ThreadSanitizer cannot see: the test's grab of the
    // window's buffer, copied on this thread, reads as raced with the
    // painting that filled it. Which pixels are painted is none of its
    // business, and the painting reads it cannot see anyway.
    GTEST_SKIP() << "Qt's painting threads are invisible to ThreadSanitizer";
#endif
    QImage photo = decode_picture(fixtures + "photo.jpg").image;  // 1600 by 1200
    PlayerWindow window;
    PictureElement& element = window.picture_element();
    element.set_picture(photo, photo.size());
    window.resize(photo.size());
    window.move(0, 0);
    window.show();
    QRect seen = on_screen(element).boundingRect();
    ASSERT_TRUE(seen.width() < 1600 && seen.height() < 1200) << "the offscreen screen is too large";
    ASSERT_TRUE(wait_until([&] { return buffer_shows(window, photo, seen); }));
    window.move(-800, -600);
    ASSERT_TRUE(wait_until([&] { return on_screen(element).boundingRect() != seen; }));
    QRect come_into_view = on_screen(element).boundingRect();
    EXPECT_GT(come_into_view.top(), seen.bottom() / 2) << "mostly what was off screen";
    EXPECT_TRUE(wait_until([&] { return buffer_shows(window, photo, come_into_view); }));
}

TEST(PrefetchInTwoSteps, OnlyThePartIsDrawnUntilThePictureIsWhole) {
    QtHost host(std::make_unique<test::NullSounds>());
    host.show_window();
    PictureElement& element = host.window().picture_element();
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QImage(picture.bits(), 10, 10, picture.bytesPerLine(), QImage::Format_RGB32).fill(Qt::red);
    element.set_picture(picture, QSize(20, 20), nullptr, QRect(0, 0, 10, 10));
    auto shown = [&](int x, int y) { return host.window().grab().toImage().pixel(x, y); };
    EXPECT_EQ(shown(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(shown(15, 15), qRgb(0, 0, 0)) << "the window's black where nothing is decoded yet";
    element.picture_completed(picture.cacheKey() + 1);
    EXPECT_EQ(element.part(), QRect(0, 0, 10, 10)) << "another picture is whole";
    EXPECT_EQ(shown(15, 15), qRgb(0, 0, 0));
    element.picture_completed(picture.cacheKey());
    EXPECT_FALSE(element.part().isValid());
    EXPECT_EQ(shown(15, 15), qRgb(0, 0, 255));
}

}  // namespace
}  // namespace vimbra

namespace vimbra {
namespace {

TEST(ScaledPicture, IsDrawnCoarselyAtOnceAndSmoothlyOnceAWorkerHasScaledIt) {
    // A one-pixel checkerboard halved: averaged it is grey, sampled black
    // or white.
    QImage checker(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < checker.height(); ++y) {
        for (int x = 0; x < checker.width(); ++x) checker.setPixel(x, y, (x + y) % 2 ? 0xffffffu : 0xff000000u);
    }
    PlayerWindow window;
    if (window.devicePixelRatioF() != 1.0) GTEST_SKIP() << "at one device pixel per pixel only";
    PictureElement& element = window.picture_element();
    element.set_stretched(true);
    element.setGeometry(0, 0, 200, 150);
    element.set_picture(checker, checker.size());
    window.resize(200, 150);
    window.show();
    auto grey = [&] {
        int level = qGray(window.grab().toImage().pixel(100, 75));
        return level > 60 && level < 200;
    };
    EXPECT_FALSE(grey()) << "the paint does not wait for the smooth scale";
    EXPECT_TRUE(wait_until(grey)) << "which comes from a worker";
}

}  // namespace
}  // namespace vimbra
