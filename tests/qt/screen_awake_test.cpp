// Keeping the screen awake: which way is taken and let go as the show's
// state changes, and what the host tells it.

#include "desktop/screen_awake.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "display/window.h"
#include "window/qt_host.h"
#include "desktop/wayland_idle_inhibit.h"
#include "support/files.h"
#include "support/null_sounds.h"
#include "support/wait_until.h"

namespace vimbra {
namespace {

using Log = std::vector<std::string>;

// A way that records its calls in a shared log and works or not.
class FakeWay final : public AwakeWay {
public:
    // Each call is written to the shared log in order, so tests compare whole sequences across
    // ways.
    FakeWay(std::string name, bool works, Log& log) : m_name(std::move(name)), m_works(works), m_log(log) {}
    // A working way logs " take", a failing one logs " refuses", and the result tells ScreenAwake
    // whether to try the next way.
    bool take() override {
        m_log.push_back(m_name + (m_works ? " take" : " refuses"));
        return m_works;
    }
    void let_go() override { m_log.push_back(m_name + " let go"); }
    void wake() override { m_log.push_back(m_name + " wake"); }
    std::string name() const override { return m_name; }

private:
    std::string m_name;
    bool m_works;
    // The log is owned by the caller and must outlive the way.
    Log& m_log;
};

struct Awake {
    // log is declared before awake, so awake is destroyed first and its last let go still writes
    // into a live log.
    Log log, said;
    std::unique_ptr<ScreenAwake> awake;
    // Ways are tried in the order given: "bus", then "x". said collects what ScreenAwake reports.
    Awake(bool first_works, bool second_works) {
        std::vector<std::unique_ptr<AwakeWay>> ways;
        ways.push_back(std::make_unique<FakeWay>("bus", first_works, log));
        ways.push_back(std::make_unique<FakeWay>("x", second_works, log));
        awake =
            std::make_unique<ScreenAwake>(std::move(ways), [this](std::string_view text) { said.emplace_back(text); });
    }
};

TEST(ScreenAwake, TheFirstWayThatWorksIsTakenAndWokenWhileAPictureHoldsAndLetGoOtherwise) {
    // With "bus" refusing, every hold ends up on "x".
    Awake a(false, true);
    a.awake->set_state(ShowState::starting);
    // Starting takes nothing.
    EXPECT_EQ(a.log, Log{});
    a.awake->set_state(ShowState::holding);
    a.awake->set_state(ShowState::holding);  // the next picture: still held, not asked again
    EXPECT_EQ(a.log, (Log{"bus refuses", "x take", "x wake"}));
    EXPECT_TRUE(a.awake->awake());
    for (ShowState state : {ShowState::paused, ShowState::box_open, ShowState::ended}) {
        // Returning to starting lets the next hold take afresh, so each leaving state is checked
        // from a new hold.
        a.awake->set_state(ShowState::starting);
        a.log.clear();
        a.awake->set_state(ShowState::holding);
        a.awake->set_state(state);
        EXPECT_EQ(a.log, (Log{"bus refuses", "x take", "x wake", "x let go"})) << int(state);
        EXPECT_FALSE(a.awake->awake());
    }
    // A way was found, so nothing was reported.
    EXPECT_EQ(a.said, Log{});
}

TEST(ScreenAwake, NoWayIsSaidOnceAndTriedAgainAtTheNextHold) {
    Awake a(false, false);
    a.awake->set_state(ShowState::holding);
    a.awake->set_state(ShowState::paused);
    a.awake->set_state(ShowState::holding);
    // Both ways are tried again at the second hold.
    EXPECT_EQ(a.log, (Log{"bus refuses", "x refuses", "bus refuses", "x refuses"}));
    // The report is made once, naming every way tried.
    EXPECT_EQ(a.said, Log{"found no way to keep the screen awake (tried bus, x): the screen saver may start during "
                          "the show"});
}

// A way that asks a service without waiting: it says it took, and the
// service refuses afterwards.
class LateRefusal final : public AwakeWay {
public:
    explicit LateRefusal(Log& log) : m_log(log) {}
    // take reports success at once, as if the service's answer were still to come.
    bool take() override {
        m_log.push_back("late take");
        return true;
    }
    void let_go() override { m_log.push_back("late let go"); }
    std::string name() const override { return "late"; }
    using AwakeWay::refused;

private:
    Log& m_log;
};

TEST(ScreenAwake, AWayRefusedAfterItSaidItTookGivesWayToTheNext) {
    Log log;
    std::vector<std::unique_ptr<AwakeWay>> ways;
    // The raw pointer stays usable after ownership moves into the vector, for as long as awake
    // lives.
    auto* late = new LateRefusal(log);
    ways.emplace_back(late);
    ways.push_back(std::make_unique<FakeWay>("x", true, log));
    ScreenAwake awake(std::move(ways), [](std::string_view) {});
    awake.set_state(ShowState::holding);
    // The late refusal moves the hold to "x" without a let go of "late".
    late->refused();
    EXPECT_EQ(log, (Log{"late take", "x take", "x wake"}));
    awake.set_state(ShowState::paused);
    // A refusal after the hold was let go changes nothing.
    late->refused();  // an answer to a take since let go: nothing more
    EXPECT_EQ(log, (Log{"late take", "x take", "x wake", "x let go"}));
}

TEST(ScreenAwake, GoingAwayLetsGo) {
    Awake a(true, true);
    a.awake->set_state(ShowState::holding);
    a.awake.reset();
    // Destroying ScreenAwake while it holds the screen lets go.
    EXPECT_EQ(a.log, (Log{"bus take", "bus wake", "bus let go"}));
}

// The compositor's side of the idle inhibition: the window's surfaces are
// numbered, 0 for none, and what is asked of it goes to a log.
class FakeInhibitor final : public SurfaceInhibitor {
public:
    // surface is a reference to the caller's int, so the test changes which surface the window
    // has.
    FakeInhibitor(Log& log, const int& surface, bool offered) : m_log(log), m_surface(surface), m_offered(offered) {}
    // 0 means no surface. 1 to 3 map to distinct elements, and inhibit logs the index back from
    // the pointer.
    void* surface() override { return m_surface == 0 ? nullptr : &m_surfaces.at(std::size_t(m_surface)); }
    bool inhibit(void* surface) override {
        m_log.push_back(m_offered ? "inhibit " + std::to_string(static_cast<int*>(surface) - m_surfaces.data())
                                  : "refused");
        return m_offered;
    }
    void release() override { m_log.push_back("release"); }

private:
    Log& m_log;
    const int& m_surface;
    bool m_offered;
    std::array<int, 4> m_surfaces{};
};

// Hides and shows the window, as Qt then gives it a new surface, and waits
// until it is exposed again.
void show_again(QWidget& window) {
    // Waiting for the window to go unexposed before showing it makes sure a new exposure is seen.
    window.hide();
    ASSERT_TRUE(test::wait_until([&] { return !window.windowHandle()->isExposed(); }));
    window.show();
    ASSERT_TRUE(test::wait_until([&] { return window.windowHandle()->isExposed(); }));
}

TEST(IdleInhibitWay, TheInhibitorFollowsTheWindowsSurfaceWhileHeld) {
    Log log;
    int surface = 0;
    QWidget window;
    IdleInhibitWay way(window, std::make_unique<FakeInhibitor>(log, surface, true));
    // Before any surface exists, take fails without asking the compositor.
    EXPECT_FALSE(way.take()) << "no surface before the window is shown";
    EXPECT_EQ(log, Log{});
    window.show();
    ASSERT_TRUE(test::wait_until([&] { return window.windowHandle()->isExposed(); }));
    surface = 1;
    EXPECT_TRUE(way.take());
    show_again(window);
    // Re-exposed on the same surface, the inhibition is kept, not made again.
    EXPECT_EQ(log, Log{"inhibit 1"}) << "the same surface exposed again: kept";
    surface = 2;
    show_again(window);
    // A new surface releases the old inhibition and inhibits the new one.
    EXPECT_EQ(log, (Log{"inhibit 1", "release", "inhibit 2"})) << "made again on the new surface";
    way.let_go();
    surface = 3;
    show_again(window);
    // After let go, further surfaces make nothing.
    EXPECT_EQ(log, (Log{"inhibit 1", "release", "inhibit 2", "release"})) << "nothing made once let go";
}

TEST(IdleInhibitWay, ACompositorWithoutTheInhibitionIsNoWay) {
    Log log;
    int surface = 1;
    QWidget window;
    window.show();
    IdleInhibitWay way(window, std::make_unique<FakeInhibitor>(log, surface, false));
    EXPECT_FALSE(way.take());
    // The compositor was asked once and refused, so the way does not take.
    EXPECT_EQ(log, Log{"refused"});
}

// A host that ended told the application to leave its event loop, and Qt
// then leaves every event loop at once, the message box's among them,
// until the application's own loop has run again.
void forget_earlier_ends() {
    // The exit is queued before exec, so the application's loop runs once and leaves at once.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST(ScreenAwakeHost, TheHostTellsAHoldAPauseTheBoxAndTheEnd) {
    // Run first in each host test, so a quit left by an earlier test cannot end this test's
    // message box.
    forget_earlier_ends();
    Log log, at_box;  // outlives the host, whose going away may still let go
    QtHost host{std::make_unique<test::NullSounds>()};
    std::vector<std::unique_ptr<AwakeWay>> ways;
    ways.push_back(std::make_unique<FakeWay>("way", true, log));
    host.set_screen_awake(std::make_unique<ScreenAwake>(std::move(ways), [](std::string_view) {}));
    int ticks = 0;
    host.set_tick_handler([&] {
        if (++ticks == 1) {
            // The first picture's step itself must not take the screen.
            EXPECT_EQ(log, Log{}) << "nothing before the first picture, nor during its step";
            load_at_natural_size(host, test::fixtures + "red.jpg");
            // An interval of 0 after loading leaves the picture held indefinitely.
            host.set_timer_interval(0);  // held for good: still held
            return;
        }
        // This second tick comes from the 1 ms interval set later. The box's state is copied after
        // 50 ms, while it is open, then the box is closed.
        QTimer::singleShot(50, [&] {
            at_box = log;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->close();
            }
        });
        host.message_box(" 62: Input past end of file");
        host.quit(0);
    });
    // Each pause command flips the paused state, read from the pause mark the window shows.
    host.set_command_handler([&](KeyCommand) { host.set_paused(!host.window().paused_mark_shown()); });
    host.show_window();
    ASSERT_TRUE(test::wait_until([&] { return !log.empty(); }));
    EXPECT_EQ(log, (Log{"way take", "way wake"}));
    host.command(KeyCommand::pause);
    host.command(KeyCommand::pause);
    // The pause lets go and the resume takes and wakes again.
    EXPECT_EQ(log, (Log{"way take", "way wake", "way let go", "way take", "way wake"})) << "woken after a pause";
    host.set_timer_interval(1);
    ASSERT_TRUE(test::wait_until([&] { return host.has_quit(); }));
    // The copy made while the box was open already shows the let go.
    EXPECT_EQ(at_box, (Log{"way take", "way wake", "way let go", "way take", "way wake", "way let go"}))
        << "let go as the box opens";
    // Quitting after the box adds nothing, since the screen was already let go.
    EXPECT_EQ(log.size(), 6u) << "nothing more at the end";
}

TEST(ScreenAwakeHost, QuittingDuringAHoldLetsGo) {
    forget_earlier_ends();
    Log log;
    QtHost host{std::make_unique<test::NullSounds>()};
    std::vector<std::unique_ptr<AwakeWay>> ways;
    ways.push_back(std::make_unique<FakeWay>("way", true, log));
    host.set_screen_awake(std::make_unique<ScreenAwake>(std::move(ways), [](std::string_view) {}));
    host.set_tick_handler([&] {
        load_at_natural_size(host, test::fixtures + "red.jpg");
        // The 30 second hold keeps the screen held until the window is closed.
        host.set_timer_interval(30000);
    });
    host.show_window();
    ASSERT_TRUE(test::wait_until([&] { return !log.empty(); }));
    // Closing the window quits the host and lets go of the screen.
    host.window().close();
    EXPECT_TRUE(host.has_quit());
    EXPECT_EQ(log, (Log{"way take", "way wake", "way let go"}));
}

}  // namespace
}  // namespace vimbra
