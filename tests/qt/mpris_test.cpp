// What the player tells a remote control and what it lets one do, read from
// a real host playing a show; the bus itself is met end to end with
// playerctl.

#include "desktop/mpris.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusObjectPath>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "player/show.h"
#include "window/qt_host.h"
#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"

namespace vimbra {
namespace {

using test::fixtures;

// A relative name is joined to the working folder and an absolute one kept as is. A trailing slash
// on the folder gives no doubled slash. Every byte outside letters, digits and ~-_. is
// percent-encoded, including '/'-free parts such as space, '#', '%' and '?'.
TEST(FileUrl, NamesTheFileByteForByteFromTheWorkingFolder) {
    struct Case {
        std::string name, folder, url;
    };
    const Case cases[] = {
        {"red.jpg", "/home/ann", "file:///home/ann/red.jpg"},
        {"red.jpg", "/", "file:///red.jpg"},
        {"photos/red.jpg", "/home/ann/", "file:///home/ann/photos/red.jpg"},
        {"/srv/show/red.jpg", "/home/ann", "file:///srv/show/red.jpg"},
        {"../a b/#1 50%?.jpg", "/x", "file:///x/../a%20b/%231%2050%25%3F.jpg"},
        {"\xc3\xa9t\xc3\xa9.jpg", "/x", "file:///x/%C3%A9t%C3%A9.jpg"},
        {"bad\xff\x01.jpg", "/x", "file:///x/bad%FF%01.jpg"},  // not UTF-8: the bytes as they are
        {"a~b-c_d.jpg", "/x", "file:///x/a~b-c_d.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_url(c.name, c.folder).toStdString(), c.url) << c.name;
}

// A show without a window: all a service sees of the player.
class FakeShow final : public RemoteShow {
public:
    // The fake records each command instead of acting on it, so a test can compare the list the
    // service sent.
    void command(KeyCommand command) override { commands.push_back(command); }
    const ShownPicture& shown_picture() const override { return shown; }
    QString shown_title() const override { return QString::fromStdString(shown.name); }
    bool paused() const override { return is_paused; }
    bool ending() const override { return is_ending; }
    int hold_remaining() const override { return remaining; }
    bool full_screen() const override { return is_full_screen; }
    void raise() override { ++raised; }
    void set_change_handler(std::function<void()> handler) override { on_change = std::move(handler); }

    ShownPicture shown;
    bool is_paused = false, is_ending = false, is_full_screen = false;
    // raised counts raise() calls, which are kept apart from commands.
    int remaining = -1, raised = 0;
    std::vector<KeyCommand> commands;
    std::function<void()> on_change;
};

// The position is the hold minus what remains, given in microseconds: 8000 ms - 2000 ms = 6000 ms,
// which is 6,000,000. previous() asks the lambda first, so with it false nothing is sent.
TEST(RemoteWithoutWindow, PublishesWhatTheShowSaysAndAsksItForTheRest) {
    FakeShow show;
    show.shown = {4, "sun [*].jpg", "/srv/sun.jpg", 8000};
    show.remaining = 2000;
    bool can_go_back = false;
    Mpris mpris{show, [&] { return can_go_back; }};

    QVariantMap metadata = mpris.metadata();
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/vimbra/line/4");
    EXPECT_EQ(metadata.value("xesam:title").toString(), "sun [*].jpg");
    EXPECT_EQ(metadata.value("xesam:url").toString(), "file:///srv/sun.jpg");
    EXPECT_EQ(mpris.position(), 6'000'000) << "2 s of 8 left";
    EXPECT_EQ(mpris.playback_status(), "Playing");
    show.is_paused = true;
    EXPECT_EQ(mpris.playback_status(), "Paused");

    EXPECT_FALSE(mpris.previous());
    can_go_back = true;
    EXPECT_TRUE(mpris.previous());
    // set_full_screen compares against full_screen() and sends toggle_full_screen only when the
    // two differ, which is why only one toggle appears below.
    mpris.set_full_screen(false);  // it is not: nothing to do
    mpris.set_full_screen(true);
    mpris.raise();
    EXPECT_EQ(show.commands, (std::vector<KeyCommand>{KeyCommand::back, KeyCommand::toggle_full_screen}));
    EXPECT_EQ(show.raised, 1);

    // An ending show reports Stopped and refuses next and previous, even though can_go_back is
    // still true.
    show.is_ending = true;
    EXPECT_EQ(mpris.playback_status(), "Stopped");
    EXPECT_FALSE(mpris.can_go_next());
    EXPECT_FALSE(mpris.previous());
}

// A host that ended earlier told the application to leave its event loop;
// the box's loop would leave at once until the application's has run again.
void forget_earlier_ends() {
    // The zero-delay timer queues an exit, so exec() runs one pass that uses up any pending exit
    // and then returns.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

class Remote : public ::testing::Test {
protected:
    void SetUp() override {
        forget_earlier_ends();
        // The copy's space and brackets make the URL percent-encoding visible in the metadata
        // test.
        std::filesystem::copy_file(fixtures + "red.jpg", folder / "red [*].jpg");
        // Commands a remote sends reach this handler, which records them and passes back and pause
        // on to the show, standing in for the window's own handling.
        host.set_command_handler([this](KeyCommand command) {
            commands.push_back(command);
            if (command == KeyCommand::back) show.back();
            if (command == KeyCommand::pause) show.toggle_pause();
        });
    }

    // The picture's name on its line, as the step reads it.
    std::string named(const std::string& name) { return (folder / name).string(); }

    // Members are built in this order: the host before the show and Mpris that refer to it, and
    // the folder before the host. They are destroyed in reverse.
    test::ScratchFolder folder{"remote"};
    QtHost host{std::make_unique<test::NullSounds>()};
    Show show{host};
    // Mpris asks the show, not the host, whether there is anything to go back to.
    Mpris mpris{host, [this] { return show.can_go_back(); }};
    std::vector<KeyCommand> commands;
};

TEST_F(Remote, MetadataStatusAndPreviousFollowTheShow) {
    std::string red = named("red [*].jpg");
    host.open_script(folder.write("show.txt", "a note\n" + red + ", 3\n" + fixtures + "green.bmp, 0\n"));
    host.show_window();

    QVariantMap before = mpris.metadata();
    EXPECT_EQ(before.keys(), QStringList{"mpris:trackid"}) << "nothing but the id before the first picture";
    EXPECT_EQ(before.value("mpris:trackid").value<QDBusObjectPath>().path(), QString(no_track_id));
    EXPECT_EQ(mpris.playback_status(), "Playing");

    show.step();
    QVariantMap first = mpris.metadata();
    EXPECT_EQ(first.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/vimbra/line/2");
    EXPECT_EQ(first.value("xesam:title").toString().toStdString(), red) << "as the title shows it";
    QString url = file_url(red, "/");
    // The encoded tail is the copy's " [*]" with each of its four bytes percent-encoded.
    EXPECT_TRUE(url.endsWith("/red%20%5B%2A%5D.jpg")) << url.toStdString();
    EXPECT_EQ(first.value("xesam:url").toString(), url);
    EXPECT_EQ(first.value("mpris:artUrl").toString(), url);
    // A 3 s hold gives a length of 3,000,000 µs.
    EXPECT_EQ(first.value("mpris:length").toLongLong(), 3'000'000);
    EXPECT_GE(mpris.position(), 0);
    EXPECT_LE(mpris.position(), 3'000'000);
    EXPECT_FALSE(mpris.can_go_previous());
    EXPECT_FALSE(mpris.previous()) << "nothing to go back to";
    EXPECT_TRUE(commands.empty());

    show.step();
    QVariantMap second = mpris.metadata();
    EXPECT_EQ(second.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/vimbra/line/3");
    EXPECT_FALSE(second.contains("mpris:length")) << "a hold of 0 has no length";
    EXPECT_EQ(mpris.position(), 0);
    // Going through Mpris, pause reaches the fixture's handler and toggles the show, which the
    // recorded commands confirm.
    mpris.command(KeyCommand::pause);
    EXPECT_EQ(mpris.playback_status(), "Paused");
    ASSERT_TRUE(mpris.can_go_previous());
    EXPECT_TRUE(mpris.previous());
    EXPECT_EQ(commands, (std::vector<KeyCommand>{KeyCommand::pause, KeyCommand::back}));
    EXPECT_EQ(mpris.metadata().value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/vimbra/line/2");
    EXPECT_EQ(mpris.playback_status(), "Playing") << "back ends the pause";
}

TEST_F(Remote, BehindTheBoxTheShowIsStoppedAndNothingCanBeDone) {
    host.open_script(folder.write("show.txt", fixtures + "green.bmp, 5\n" + fixtures + "red.jpg, 5\n"));
    host.show_window();
    show.step();
    show.step();
    ASSERT_TRUE(mpris.can_go_previous());
    QString status_behind_box;
    bool next_behind_box = true, previous_behind_box = true;
    // message_box runs its own loop until closed. This timer fires inside that loop, reads the
    // remote's view while the box is up, and then clicks OK so the call returns.
    QTimer::singleShot(50, [&] {
        status_behind_box = mpris.playback_status();
        next_behind_box = mpris.can_go_next();
        previous_behind_box = mpris.previous();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    host.message_box(" 62: Input past end of file");
    EXPECT_EQ(status_behind_box, "Stopped");
    EXPECT_FALSE(next_behind_box);
    EXPECT_FALSE(previous_behind_box);
    EXPECT_TRUE(commands.empty());
}

TEST_F(Remote, TheHostTellsOfEveryChangeEvenBehindTheBox) {
    int changes = 0;
    host.set_change_handler([&] { ++changes; });
    host.show_window();
    test::wait_until([&] { return host.window().isVisible(); });
    int before = changes;
    host.command(KeyCommand::pause);
    // A command raises exactly one change notice.
    EXPECT_EQ(changes, before + 1) << "after a command";
    int at_box = -1, after_full_screen = -1;
    before = changes;
    // Inside the box's loop, wait_until lets events run until the window is full screen. The
    // counts taken before and after show notices arriving while the box is open.
    QTimer::singleShot(50, [&] {
        at_box = changes;
        // Nothing of the show runs behind the box, but the window's state can
        // still change, and a remote shows whether it is full screen.
        host.window().showFullScreen();
        test::wait_until([&] { return host.window().isFullScreen(); });
        after_full_screen = changes;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    host.message_box(" 62: Input past end of file");
    EXPECT_GT(at_box, before) << "as the box opens";
    EXPECT_GT(after_full_screen, at_box) << "as the window goes full screen";
}

}  // namespace
}  // namespace vimbra
