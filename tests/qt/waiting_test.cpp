// The window's thread never waits for a decode: a step whose picture is
// still being decoded waits through the event loop, keys meanwhile pass
// pictures undecoded, quit is answered at once, and more pixels after a
// change of state come from a worker. The decoder is made slow: each decode
// waits until the test lets its picture through (or it is cancelled).

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/lookahead.h"
#include "decoding/jpeg_picture.h"
#include "player/show.h"
#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"
#include "window/qt_host.h"

namespace vimbra {
namespace {

using test::fixtures;
using test::wait_until;

// A decoder that holds each picture back until it is let through. What it
// records is shared with the decoders it hands out: a worker dropped by the
// show ends on its own, maybe after the test.
class SlowDecoder {
public:
    // Each decoder it returns captures the shared State, so a worker still running after the test
    // ends keeps the records alive. A decode first records its name as started, then waits until
    // let_through has named it or let_all_through was called. A set cancel flag throws
    // DecodeCancelled during that wait, so a cancelled picture never reaches finished. Only then
    // does decode_picture run, with the name recorded as finished afterwards.
    PicturePrefetch::Decoder decoder() {
        return [state = m_state](const std::string& name, QSize within, QRect part, const std::atomic<bool>* cancel) {
            {
                std::unique_lock lock(state->mutex);
                state->started.push_back(name);
                while (!state->all && state->let.count(name) == 0) {
                    if (cancel != nullptr && *cancel) throw DecodeCancelled();
                    // The 2 ms bound lets a set cancel flag be seen even when no let_through or
                    // let_all_through call wakes this wait.
                    state->changed.wait_for(lock, std::chrono::milliseconds(2));
                }
            }
            // The lock is released before the real decode, so let_through and the getters are not
            // held up while a picture decodes; cancel is passed on to it as well.
            LoadedPicture picture = decode_picture(name, within, part, cancel);
            std::lock_guard lock(state->mutex);
            state->finished.push_back(name);
            return picture;
        };
    }
    // Wakes every waiting decode; only those whose name is now in `let` go on, and the others wait
    // again.
    void let_through(const std::string& name) {
        std::lock_guard lock(m_state->mutex);
        m_state->let.insert(name);
        m_state->changed.notify_all();
    }
    void let_all_through() {
        std::lock_guard lock(m_state->mutex);
        m_state->all = true;
        m_state->changed.notify_all();
    }
    // Returns a copy taken under the lock, so the test reads a steady snapshot while workers keep
    // appending.
    std::vector<std::string> started() {
        std::lock_guard lock(m_state->mutex);
        return m_state->started;
    }
    std::vector<std::string> finished() {
        std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string> let;
        bool all = false;
        std::vector<std::string> started, finished;
    };
    // Shared rather than owned, because decoders handed out may outlive this SlowDecoder.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// sendEvent delivers the key at once, so its handler has run when press returns and the tests can
// check the show's state right after.
void press(QWidget& window, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
}

// Runs the event loop until a zero-delay timer ends it, so events already posted before this test
// are handled before it starts.
void forget_earlier_ends() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// The sizes the tests rely on: red shows at 320 by 200, green at 200 by 300, photo at 1600 by
// 1200.
const std::string red = fixtures + "red.jpg", green = fixtures + "green.bmp", blue = fixtures + "blue.gif",
                  photo = fixtures + "photo.jpg", wide = fixtures + "wide.jpg";

// A show wired as main() wires it, its pictures decoded by a SlowDecoder.
class SlowShow : public ::testing::Test {
protected:
    // Writes the script, installs the decode-ahead and every handler, and only then opens the
    // script and shows the window.
    void start(const std::vector<std::string>& lines, StartState state = StartState::normal) {
        forget_earlier_ends();
        {
            std::ofstream out(script);
            for (const std::string& line : lines) out << line << '\n';
        }
        // The factory builds a PicturePrefetch over the script's picture lines from `from` for
        // decoding ahead. When course_failure is set it throws resource_unavailable_try_again, the
        // error std::thread gives when it cannot start a thread.
        host.set_decode_ahead(std::make_unique<DecodeAhead>(
            [this](std::uint64_t from, bool skip_first, QSize within) -> std::unique_ptr<PicturePrefetch> {
                if (course_failure)
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                return std::make_unique<PicturePrefetch>(*picture_lines(script, from, skip_first), within, QRect(),
                                                         nullptr, slow.decoder());
            },
            QtHost::expected_shown_within(state, nullptr), slow.decoder()));
        // Quit has no handler here; the test for Q checks that the host answers it.
        host.set_tick_handler([this] { show.step(); });
        host.set_arrival_handler([this] { show.picture_arrived(); });
        host.set_replace_handler([this] { replace_picture(host); });
        host.set_command_handler([this](KeyCommand command) {
            if (command == KeyCommand::next) show.next();
            if (command == KeyCommand::back) show.back();
            if (command == KeyCommand::pause) show.toggle_pause();
        });
        host.open_script(script);
        host.show_window(state);
    }
    // 0 by 0 until a picture has been placed.
    QSize shown() { return host.window().picture_element().natural_size(); }

    test::ScratchFolder folder{"waiting"};
    std::string script = (folder / "show.txt").string();
    // Set before start to make every call of the prefetch factory throw.
    bool course_failure = false;
    SlowDecoder slow;
    QtHost host{std::make_unique<test::NullSounds>()};
    // Declared after host, so the show that refers to it is destroyed first.
    Show show{host};
};

// Red is held back: the step waits with nothing shown and no hold running, and P pauses and then
// resumes meanwhile. Red's hold of 3 s starts only when it is placed, so more than 2000 ms remain
// just after it shows.
TEST_F(SlowShow, TheWindowAnswersWhileAStepWaitsAndTheHoldCountsFromThePicture) {
    start({red + ", 3", green + ", 0"});
    ASSERT_TRUE(wait_until([&] { return show.waiting(); }));
    EXPECT_EQ(shown(), QSize(0, 0)) << "nothing shown yet";
    EXPECT_EQ(host.hold_remaining(), -1) << "no hold runs while the picture is still to come";
    press(host.window(), Qt::Key_P);
    EXPECT_TRUE(show.paused()) << "a key is answered meanwhile";
    press(host.window(), Qt::Key_P);
    slow.let_through(red);
    ASSERT_TRUE(wait_until([&] { return !show.waiting(); }));
    EXPECT_EQ(shown(), QSize(320, 200));
    EXPECT_GT(host.hold_remaining(), 2000) << "the hold is set once the picture is placed";
}

// With every decode let through, green is decoded during red's hold of 0, so N shows it with no
// wait.
TEST_F(SlowShow, AHoldOf0StillDecodesTheNextPictureAhead) {
    slow.let_all_through();
    start({red + ", 0", green + ", 0"});
    ASSERT_TRUE(wait_until([&] { return shown() == QSize(320, 200); }));
    ASSERT_TRUE(wait_until([&] { return slow.finished().size() == 2; })) << "green decoded during the hold of 0";
    press(host.window(), Qt::Key_N);
    EXPECT_FALSE(show.waiting());
    EXPECT_EQ(shown(), QSize(200, 300)) << "shown at the key, without waiting";
}

// Only red is let through, so green's decode starts and waits. Four N presses step through green,
// blue and wide to photo without decoding them; green's waiting decode is cancelled and blue and
// wide never start.
TEST_F(SlowShow, ABurstOfKeysPassesPicturesUndecodedAndShowsTheLastKeysPicture) {
    slow.let_through(red);
    start({red + ", 0", green + ", 0", blue + ", 0", wide + ", 0", photo + ", 0"});
    ASSERT_TRUE(wait_until([&] { return shown() == QSize(320, 200); }));
    ASSERT_TRUE(wait_until([&] { return slow.started().size() == 2; })) << "green's decode is under way";
    for (int i = 0; i < 4; ++i) press(host.window(), Qt::Key_N);
    EXPECT_TRUE(show.waiting()) << "for photo.jpg, the keys already answered";
    EXPECT_EQ(shown(), QSize(320, 200)) << "the picture on show stays meanwhile";
    slow.let_all_through();
    ASSERT_TRUE(wait_until([&] { return !show.waiting(); }));
    EXPECT_EQ(shown(), QSize(1600, 1200));
    EXPECT_EQ(slow.finished(), (std::vector<std::string>{red, photo})) << "green cancelled";
    std::vector<std::string> started = slow.started();
    EXPECT_EQ(std::count(started.begin(), started.end(), blue), 0) << "never started";
    EXPECT_EQ(std::count(started.begin(), started.end(), wide), 0) << "never started";
}

// Back while green is still to come returns to red as it was shown: the same cacheKey proves it
// was not decoded again.
TEST_F(SlowShow, BackFromAPictureStillToComeShowsThePictureOnShowAsItIs) {
    slow.let_through(red);
    start({red + ", 0", green + ", 0"});
    ASSERT_TRUE(wait_until([&] { return shown() == QSize(320, 200); }));
    qint64 on_show = host.window().picture_element().picture().cacheKey();
    press(host.window(), Qt::Key_N);
    ASSERT_TRUE(show.waiting());
    press(host.window(), Qt::Key_Left);
    EXPECT_FALSE(show.waiting());
    EXPECT_EQ(host.window().picture_element().picture().cacheKey(), on_show) << "not decoded again";
}

// Photo is never let through, so its decode is still waiting when Q is pressed. wait_for_workers
// returning true and finished staying empty show that it ended by cancellation.
TEST_F(SlowShow, QuitWhileAStepWaitsIsAnsweredAtOnceAndTheDecodeIsCancelled) {
    start({photo + ", 2"});
    ASSERT_TRUE(wait_until([&] { return show.waiting() && !slow.started().empty(); }));
    press(host.window(), Qt::Key_Q);
    EXPECT_TRUE(host.has_quit());
    EXPECT_TRUE(PicturePrefetch::wait_for_workers(std::chrono::seconds(10)));
    EXPECT_TRUE(slow.finished().empty()) << "cancelled, not finished";
}

// Started maximized, photo is decoded narrower than its 1600 pixels. Going back to normal asks for
// more pixels: exactly one more decode finishes, and the hold remaining does not grow, so it was
// not set again.
TEST_F(SlowShow, MorePixelsAfterAChangeOfStateComeFromAWorkerAndTheHoldRunsOn) {
    slow.let_all_through();
    start({photo + ", 30"}, StartState::maximized);
    PictureElement& element = host.window().picture_element();
    ASSERT_TRUE(wait_until([&] { return shown() == QSize(1600, 1200); }));
    ASSERT_LT(element.picture().width(), 1600) << "decoded for the maximized window";
    int remaining = host.hold_remaining();
    std::size_t decodes = slow.finished().size();
    host.window().showNormal();
    ASSERT_TRUE(wait_until([&] { return host.window_state() == WindowState::normal; }));
    ASSERT_TRUE(wait_until([&] { return element.picture().width() == 1600; }));
    EXPECT_EQ(slow.finished().size(), decodes + 1) << "decoded again by the worker's decoder";
    EXPECT_GT(host.hold_remaining(), 0);
    EXPECT_LE(host.hold_remaining(), remaining) << "the hold was not set again";
}

// Every prefetch factory call throws, yet N still shows green and the host does not quit.
TEST_F(SlowShow, AWorkerThatCannotStartIsALostSpeedUpNotAFailure) {
    course_failure = true;
    slow.let_all_through();
    start({red + ", 0", green + ", 0"});
    ASSERT_TRUE(wait_until([&] { return shown() == QSize(320, 200); }));
    press(host.window(), Qt::Key_N);
    EXPECT_TRUE(wait_until([&] { return shown() == QSize(200, 300); }));
    EXPECT_FALSE(host.has_quit());
}

}  // namespace
}  // namespace vimbra
