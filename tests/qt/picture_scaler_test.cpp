// The scaler that keeps smooth scaling off the window's thread: only the
// latest request is heard of, and a picture asked for again after a cancel
// is scaled again rather than taken for the one already in hand.

#include "window/picture_scaler.h"

#include <gtest/gtest.h>

#include <QObject>
#include <vector>

#include "support/wait_until.h"

namespace vimbra {
namespace {

using test::wait_until;

struct Heard {
    QSize size;
    qint64 from;
};

class PictureScalerTest : public ::testing::Test {
protected:
    static QImage filled(QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    QObject receiver;
    std::vector<Heard> heard;
    PictureScaler scaler{&receiver, [this](QImage scaled, qint64 from) { heard.push_back({scaled.size(), from}); }};
};

TEST_F(PictureScalerTest, OnlyTheLatestRequestIsHeardOf) {
    QImage large = filled({3000, 2000}, Qt::red), small = filled({300, 200}, Qt::green);
    scaler.request(large, {150, 100});
    scaler.request(small, {30, 20});
    ASSERT_TRUE(wait_until([&] { return !heard.empty(); }));
    wait_until([] { return false; }, 300);  // time for a stale result to arrive, were it to
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].from, small.cacheKey());
    EXPECT_EQ(heard[0].size, QSize(30, 20));
}

TEST_F(PictureScalerTest, APictureAskedForAgainAfterACancelIsScaledAgain) {
    QImage picture = filled({600, 400}, Qt::blue);
    scaler.request(picture, {60, 40});
    ASSERT_TRUE(wait_until([&] { return heard.size() == 1; }));
    scaler.request(picture, {60, 40});  // the same, in hand already
    scaler.cancel();
    scaler.request(picture, {60, 40});
    ASSERT_TRUE(wait_until([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1].from, picture.cacheKey());
}

}  // namespace
}  // namespace vimbra
