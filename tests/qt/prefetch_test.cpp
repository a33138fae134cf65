#include "decoding/picture_prefetch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QImage>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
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

// Takes the calling thread's power to read any file away for its lifetime:
// root reads a file of mode 0 only through these two capabilities.
class WithoutReadOverride {
public:
    WithoutReadOverride() {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, lowered);
    }
    ~WithoutReadOverride() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};

class PrefetchedFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = (m_folder / "slide.bmp").string();
        fs::copy_file(fixtures + "green.bmp", m_name, fs::copy_options::overwrite_existing);
    }

    // Whether a change made to the file once it has been decoded ahead keeps
    // the step from taking the decoded picture.
    bool change_is_seen(const std::function<void()>& change) {
        PicturePrefetch prefetch(Names{{m_name}}.generator());
        EXPECT_TRUE(wait_until([&] { return prefetch.holds(m_name); }));
        change();
        return !prefetch.take(m_name, QSize());
    }

    // The file's status change time moves on the kernel's coarse clock: a
    // change made within the tick of the decode would keep the same time,
    // as it does for any reader.
    void wait_for_the_clock_to_move() {
        struct stat before {};
        ::stat(m_name.c_str(), &before);
        std::string probe = (m_folder / "probe").string();
        ASSERT_TRUE(wait_until([&] {
            std::ofstream(probe) << "x";
            struct stat now {};
            ::stat(probe.c_str(), &now);
            return now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
        }));
    }

    test::ScratchFolder m_folder{"prefetch"};
    std::string m_name;
};

TEST_F(PrefetchedFile, AFileReplacedSinceItWasDecodedIsLoadedAgain) {
    EXPECT_TRUE(
        change_is_seen([&] { fs::copy_file(fixtures + "wide.jpg", m_name, fs::copy_options::overwrite_existing); }));
}

TEST_F(PrefetchedFile, AFileRewrittenInPlaceWithItsSizeAndTimeIsLoadedAgain) {
    // The same size: a BMP of the same measures in another colour.
    std::string blue = (m_folder / "blue.bmp").string();
    {
        QImage green(QString::fromStdString(m_name));
        QImage other(green.size(), green.format());
        other.fill(Qt::blue);
        ASSERT_TRUE(other.save(QString::fromStdString(blue), "BMP"));
        ASSERT_EQ(fs::file_size(blue), fs::file_size(m_name));
    }
    EXPECT_TRUE(change_is_seen([&] {
        struct stat before {};
        ::stat(m_name.c_str(), &before);
        wait_for_the_clock_to_move();
        std::ifstream in(blue, std::ios::binary);
        std::ofstream out(m_name, std::ios::binary | std::ios::in | std::ios::out);
        out << in.rdbuf();
        out.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, m_name.c_str(), times, 0);
    }));
}

TEST_F(PrefetchedFile, AFileTheShowCouldNoLongerOpenIsLoadedAgainToFail) {
    EXPECT_FALSE(change_is_seen([] {})) << "a file left alone is taken";
    EXPECT_TRUE(change_is_seen([&] { fs::remove(m_name); }));
    SetUp();
    EXPECT_TRUE(change_is_seen([&] {
        fs::remove(m_name);
        fs::create_directory(m_name);
    }));
    fs::remove(m_name);
    SetUp();
    WithoutReadOverride as_anyone;
    EXPECT_TRUE(change_is_seen([&] { fs::permissions(m_name, fs::perms::none); }));
}

TEST(PicturePrefetch, DroppingACourseNeverWaitsForItsWorker) {
    // The worker is held where no flag reaches it, as a decode between two
    // of its checks is; dropping the course must return all the same.
    std::promise<void> let_go;
    std::shared_future<void> let_go_now = let_go.get_future().share();
    std::atomic<bool> held{false};
    auto prefetch = std::make_unique<PicturePrefetch>(
        [&held, let_go_now](const std::atomic<bool>&) -> std::optional<std::string> {
            held = true;
            let_go_now.wait();
            return fixtures + "red.jpg";
        });
    ASSERT_TRUE(wait_until([&] { return held.load(); }));
    std::atomic<bool> dropped{false};
    std::thread dropping([&] {
        prefetch.reset();
        dropped = true;
    });
    bool returned = wait_until([&] { return dropped.load(); }, 5000);
    let_go.set_value();
    dropping.join();
    EXPECT_TRUE(returned) << "the course waited for its worker";
    EXPECT_TRUE(PicturePrefetch::wait_for_workers(std::chrono::seconds(20))) << "the worker ends on its own";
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

TEST(PicturePrefetch, TheFirstPictureIsMadeForTheStartWindowAndServesASmallerOne) {
    // A window started maximized has a client area a little smaller than
    // the screen it was decoded for; one shown larger needs more pixels.
    for (QSize wanted : {QSize(1000, 680), QSize(1200, 700), QSize()}) {
        Names names{{fixtures + "photo.jpg"}};
        PicturePrefetch prefetch(names.generator(), QSize(1000, 700));
        auto photo = prefetch.take(fixtures + "photo.jpg", wanted);
        EXPECT_EQ(bool(photo), wanted == QSize(1000, 680)) << wanted.width() << "x" << wanted.height();
        if (photo) {
            EXPECT_EQ(photo->image.size(), QSize(933, 700));
        }
    }
}

}  // namespace
}  // namespace vimbra
