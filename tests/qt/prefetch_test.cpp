#include "host/picture_prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "support/files.h"
#include "support/wait_until.h"

namespace vimbra {
namespace {

namespace fs = std::filesystem;
using test::fixtures;
using test::wait_until;

// Yields the names in order, then nothing; counts the calls.
struct Names {
    std::vector<std::string> names;
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    PicturePrefetch::NextPicture generator() const {
        return [names = names, calls = calls](const std::atomic<bool>&) -> std::optional<std::string> {
            int i = (*calls)++;
            if (i < int(names.size())) return names[std::size_t(i)];
            return std::nullopt;
        };
    }
};

TEST(PicturePrefetch, HandsOverEachPictureOfTheShowInTurn) {
    Names names{{fixtures + "red.jpg", fixtures + "green.bmp", fixtures + "blue.gif"}};
    PicturePrefetch prefetch(names.generator());
    const QSize natural[] = {{320, 200}, {200, 300}, {160, 120}};
    for (std::size_t i = 0; i < names.names.size(); ++i) {
        auto picture = prefetch.take(names.names[i], QSize());
        prefetch.release();
        ASSERT_TRUE(picture) << names.names[i];
        EXPECT_EQ(picture->natural, natural[i]);
        EXPECT_EQ(picture->image.size(), natural[i]);
    }
    EXPECT_FALSE(prefetch.take(fixtures + "red.jpg", QSize())) << "no pictures left";
}

TEST(PicturePrefetch, AnythingButTheRightPictureAsItIsOnDiskIsLoadedAgainAtItsStep) {
    // Each case: what the worker decodes, what the step asks for.
    Names names{{fixtures + "red.jpg", fixtures + "text.jpg", fixtures + "missing.jpg", fixtures + "photo.jpg",
                 fixtures + "green.bmp"}};
    PicturePrefetch prefetch(names.generator());
    EXPECT_FALSE(prefetch.take(fixtures + "blue.gif", QSize())) << "another name";
    prefetch.release();
    EXPECT_FALSE(prefetch.take(fixtures + "text.jpg", QSize())) << "failed to decode";
    prefetch.release();
    EXPECT_FALSE(prefetch.take(fixtures + "missing.jpg", QSize())) << "missing";
    prefetch.release();
    // photo.jpg was decoded for the natural size asked for at the last take.
    auto photo = prefetch.take(fixtures + "photo.jpg", QSize(400, 300));
    prefetch.release();
    ASSERT_TRUE(photo) << "a picture decoded whole serves any size";
    // green.bmp is now decoded to fit 400 by 300, too few pixels for its natural size.
    EXPECT_FALSE(prefetch.take(fixtures + "green.bmp", QSize()));
}

TEST(PicturePrefetch, APictureThatChangedOnDiskSinceItWasDecodedIsNotUsed) {
    test::ScratchFolder folder("prefetch");
    std::string name = (folder / "slide.jpg").string();
    fs::copy_file(fixtures + "red.jpg", name, fs::copy_options::overwrite_existing);
    PicturePrefetch prefetch(Names{{name}}.generator());
    ASSERT_TRUE(wait_until([&] { return prefetch.holds(name); }));
    fs::copy_file(fixtures + "wide.jpg", name, fs::copy_options::overwrite_existing);
    EXPECT_FALSE(prefetch.take(name, QSize()));
}

TEST(PicturePrefetch, TheNextPictureWaitsUntilTheLastOneWasShown) {
    Names names{{fixtures + "red.jpg", fixtures + "green.bmp"}};
    PicturePrefetch prefetch(names.generator());
    ASSERT_TRUE(prefetch.take(fixtures + "red.jpg", QSize()));
    // The window is maximized before the picture taken is shown.
    prefetch.expect_shown_within(QSize(100, 100));
    EXPECT_FALSE(prefetch.holds(fixtures + "green.bmp"));
    prefetch.release();
    auto green = prefetch.take(fixtures + "green.bmp", QSize(100, 100));
    ASSERT_TRUE(green);
    EXPECT_EQ(green->image.size(), QSize(67, 100));
    EXPECT_EQ(*names.calls, 2) << "the worker asked for no name before it was let go";
}

TEST(PicturePrefetch, APictureNeverPaintedDoesNotHoldUpTheNext) {
    // Placed outside the window, a picture is never painted: the next step
    // must still get its picture.
    Names names{{fixtures + "red.jpg", fixtures + "green.bmp", fixtures + "blue.gif"}};
    PicturePrefetch prefetch(names.generator());
    EXPECT_TRUE(prefetch.take(fixtures + "red.jpg", QSize()));
    EXPECT_TRUE(prefetch.take(fixtures + "green.bmp", QSize()));
    EXPECT_TRUE(prefetch.take(fixtures + "blue.gif", QSize()));
}

TEST(PicturePrefetch, PicturesAreMadeAheadAtTheSizeTheyWillBeShownAt) {
    Names names{{fixtures + "red.jpg", fixtures + "photo.jpg"}};
    PicturePrefetch prefetch(names.generator());
    ASSERT_TRUE(prefetch.take(fixtures + "red.jpg", QSize(1000, 700)));
    prefetch.release();
    auto photo = prefetch.take(fixtures + "photo.jpg", QSize(1000, 700));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->natural, QSize(1600, 1200));
    EXPECT_EQ(photo->image.size(), QSize(933, 700)) << "no more pixels than it is shown with";
}

}  // namespace
}  // namespace vimbra
