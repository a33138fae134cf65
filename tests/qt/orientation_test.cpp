// Photos are shown the way up their camera says, as Qt's own reader shows them.

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include "decoding/picture_loader.h"
#include "support/files.h"

namespace vimbra {
namespace {

TEST(ExifOrientation, EveryOrientationShowsAsQtsReaderTurnsIt) {
    const test::ScratchFolder folder("orientation");
    // 901 by 603, its colour changing at every pixel: any wrong turn or
    // mirror moves every pixel.
    const std::string jpeg = test::read_file(test::fixtures + "detail.jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        std::string name = folder.write("turned-" + std::to_string(orientation) + ".jpg",
                                        test::with_exif_orientation(jpeg, orientation));
        QImageReader reader(QString::fromStdString(name));
        reader.setAutoTransform(true);
        QImage expected = reader.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull());
        LoadedPicture shown = decode_picture(name);
        EXPECT_EQ(shown.natural, expected.size());
        EXPECT_TRUE(shown.image.convertToFormat(QImage::Format_RGB32) == expected);
    }
}

}  // namespace
}  // namespace vimbra
