// The presenter view against a real host and show: the next picture comes
// from the decode-ahead before the show reaches it, never decoded twice, or
// is named while it is still being decoded; the notes, the position and the
// hold read as the script and the show have them; its keys drive the show.

#include "window/presenter_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/lookahead.h"
#include "decoding/jpeg_picture.h"
#include "engine/picture_lines.h"
#include "player/show.h"
#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"
#include "window/qt_host.h"

namespace vimbra {
namespace {

using test::fixtures;
using test::wait_until;

const std::string red = fixtures + "red.jpg", green = fixtures + "green.bmp", blue = fixtures + "blue.gif";

class PresenterViewTest : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& lines) {
        {
            std::ofstream out(script);
            for (const std::string& line : lines) out << line << '\n';
        }
        // Shared with the workers, which a show that moved on leaves to end
        // on their own, maybe after the test.
        PicturePrefetch::Decoder decoder = [seen = seen](const std::string& name, QSize within, QRect part,
                                                         const std::atomic<bool>* cancel) {
            // Green is held back until the test lets it through.
            while (name == green && !seen->let_green) {
                if (cancel != nullptr && *cancel) throw DecodeCancelled();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::lock_guard lock(seen->mutex);
            seen->decoded.push_back(name);
            return decode_picture(name, within, part, cancel);
        };
        host.set_decode_ahead(std::make_unique<DecodeAhead>(
            [this, decoder](std::uint64_t from, bool skip_first, QSize within) {
                return std::make_unique<PicturePrefetch>(*picture_lines(script, from, skip_first), within, QRect(),
                                                         nullptr, decoder);
            },
            QtHost::expected_shown_within(StartState::normal, nullptr), decoder));
        host.set_tick_handler([this] { show.step(); });
        host.set_arrival_handler([this] { show.picture_arrived(); });
        host.set_command_handler([this](KeyCommand command) {
            if (command == KeyCommand::next) show.next();
        });
        host.set_position_source([this] { return Whereabouts{show.position(), count.get()}; });
        host.open_script(script);
        host.show_window();
        view = std::make_unique<PresenterView>(presenter_source(host, notes));
        view->show();
    }
    QSize shown() { return host.window().picture_element().natural_size(); }
    // The colour at the centre of a picture the view shows; black for none.
    static QColor centre(const QImage& image) {
        return image.isNull() ? QColor(Qt::black) : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    long decodes_of(const std::string& name) {
        std::lock_guard lock(seen->mutex);
        return std::count(seen->decoded.begin(), seen->decoded.end(), name);
    }

    test::ScratchFolder folder{"presenter-view"};
    std::string script = (folder / "show.txt").string();
    struct Seen {
        std::atomic<bool> let_green{false};
        std::mutex mutex;
        std::vector<std::string> decoded;
    };
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    QtHost host{std::make_unique<test::NullSounds>()};
    Show show{host};
    PictureCount count{script};
    SpeakerNotes notes{script, false};
    std::unique_ptr<PresenterView> view;  // gone before the host it reads
    void TearDown() override { view.reset(); }
};

TEST_F(PresenterViewTest, ShowsTheNextPictureDecodedAheadAndTheNotesBeforeTheShowReachesThem) {
    start({red + ", 0", "  Say hello to the room", "chime.wav", green + ", 0", blue + ", 0"});
    ASSERT_TRUE(wait_until([&] { return shown() == QSize(320, 200); }));
    // Green is still being decoded: named, not shown.
    ASSERT_TRUE(wait_until([&] { return view->notes_text() == "Say hello to the room"; }));
    EXPECT_EQ(view->next_text(), QString::fromStdString("next: " + green));
    EXPECT_EQ(view->position_text(), "picture 1 of 3");
    EXPECT_EQ(view->time_text(), "held for a key");
    ASSERT_TRUE(wait_until([&] { return centre(view->on_show_shown()).red() > 200; })) << "red on show";
    EXPECT_TRUE(view->next_shown().isNull());

    seen->let_green = true;
    ASSERT_TRUE(wait_until([&] { return centre(view->next_shown()).green() > 150; })) << "green in the view";
    EXPECT_EQ(shown(), QSize(320, 200)) << "while the show still holds red";
    QSize half = view->next_shown().size();
    EXPECT_NEAR(double(half.width()) / half.height(), 200.0 / 300.0, 0.02) << "its proportions kept";

    // A key in the view drives the show; green is shown from the one decode.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &space);
    ASSERT_TRUE(wait_until([&] { return shown() == QSize(200, 300); }));
    EXPECT_EQ(decodes_of(green), 1) << "never decoded twice";
    ASSERT_TRUE(wait_until([&] { return view->position_text() == "picture 2 of 3"; }));
    EXPECT_EQ(view->notes_text(), "");
    EXPECT_EQ(view->next_text(), QString::fromStdString("next: " + blue));
    ASSERT_TRUE(wait_until([&] { return centre(view->next_shown()).blue() > 200; })) << "blue next";
}

}  // namespace
}  // namespace vimbra
