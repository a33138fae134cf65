// vimbra: plays a presentation script in one window.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check.h"
#include "app/command_line.h"
#include "app/lookahead.h"
#include "app/start_over_signal.h"
#include "desktop/session_bus.h"
#include "app/version.h"
#include "engine/diagnostic.h"
#include "engine/open_file.h"
#include "engine/picture_lines.h"
#include "engine/printable.h"
#include "engine/speaker_notes.h"
#include "desktop/mpris.h"
#include "decoding/picture_loader.h"
#include "window/presenter_view.h"
#include "window/qt_host.h"
#include "desktop/screen_awake.h"
#include "sound/sdl_sounds.h"
#include "window/wayland_decorations.h"
#include "player/show.h"
#include "player/step.h"

namespace {

QtMessageHandler qt_default_handler = nullptr;

// What Qt's platform layer said while it started, held back: when no display
// can be reached it says so and then gives up with advice to reinstall,
// which is wrong and buries the cause. Let go once the platform is up.
struct HeldMessage {
    QtMsgType type;
    // Qt's own constant texts, valid for the program's life.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString message;
};
std::vector<HeldMessage>* qt_held_messages = nullptr;

bool from_platform(const QMessageLogContext& context) {
    return context.category != nullptr && std::string_view(context.category).starts_with("qt.qpa.");
}

// One line for a person: why no window could be opened.
std::string why_no_window(const QString& fatal) {
    if (qt_held_messages != nullptr) {
        for (const HeldMessage& held : *qt_held_messages) {
            QString text = held.message.section('\n', 0, 0).trimmed();
            if (text.startsWith(QStringLiteral("could not connect to display"))) {
                return text == QStringLiteral("could not connect to display")
                           ? "no display is named: DISPLAY is not set"
                           : text.toStdString();
            }
        }
        // Past "could not load the plugin even though it was found", which
        // only follows the cause.
        for (const HeldMessage& held : *qt_held_messages) {
            if (!held.message.contains(QStringLiteral("even though it was found"))) {
                return held.message.section('\n', 0, 0).trimmed().toStdString();
            }
        }
    }
    QString text = fatal.section('\n', 0, 0);
    text.remove(QStringLiteral(" Reinstalling the application may fix this problem."));
    return text.trimmed().toStdString();
}

// Qt gives up with a fatal message, and an abort, when no display can be
// reached; a person should get one line and an exit status instead.
void handle_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        vimbra::write_diagnostic("cannot open a window: " + why_no_window(message));
        ::_exit(2);
    }
    // A decode ahead cancelled under one of Qt's image readers may make it
    // complain of the read it was refused.
    if (vimbra::decode_cancelled_here()) return;
    // The image decoders' remarks on pictures they decode all the same
    // ("libpng warning: iCCP: known incorrect sRGB profile"): what cannot be
    // shown is said by the player itself.
    if (context.category != nullptr && std::string_view(context.category) == "qt.gui.imageio") return;
    // Qt's remarks on the runtime folder (none set for a system service, or
    // another user's), where Qt keeps nothing a show needs: the player says
    // itself what it could not do (the session bus it would find there).
    if (message.startsWith(QStringLiteral("QStandardPaths: "))) return;
    if (qt_held_messages != nullptr && from_platform(context)) {
        qt_held_messages->push_back({type, context.file, context.line, context.function, context.category, message});
        return;
    }
    qt_default_handler(type, context, message);
}

// Holds the platform's messages for its lifetime, then lets them go.
class HoldPlatformMessages {
public:
    HoldPlatformMessages() { qt_held_messages = &m_held; }
    ~HoldPlatformMessages() {
        qt_held_messages = nullptr;
        for (const HeldMessage& held : m_held) {
            qt_default_handler(held.type, QMessageLogContext(held.file, held.line, held.function, held.category),
                               held.message);
        }
    }
    HoldPlatformMessages(const HoldPlatformMessages&) = delete;
    HoldPlatformMessages& operator=(const HoldPlatformMessages&) = delete;

private:
    std::vector<HeldMessage> m_held;
};

// The application, made with the platform's start-up messages held back.
std::unique_ptr<QApplication> make_application(int& argc, char** argv) {
    HoldPlatformMessages hold;
    return std::make_unique<QApplication>(argc, argv);
}

// At the end of the show, waits for the decode-ahead's workers and the
// sounds' thread, all told to stop by then and ending within a few rows or
// a read: they must not outlive the application, the image readers and the
// sound library they use. One that cannot be stopped at once (a read from a
// hung network share, a long sound being converted) does not hold the exit
// up: past a tenth of a second, so that a person's quit is answered at once,
// the process ends with its status without tearing down what that thread
// still uses. The window is gone by then.
class WorkersEnded {
public:
    WorkersEnded() = default;
    WorkersEnded(const WorkersEnded&) = delete;
    WorkersEnded& operator=(const WorkersEnded&) = delete;
    ~WorkersEnded() {
        constexpr auto most = std::chrono::milliseconds(100);
        const auto deadline = std::chrono::steady_clock::now() + most;
        if (vimbra::PicturePrefetch::wait_for_workers(most) &&
            vimbra::wait_for_sound_threads(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()))) {
            return;
        }
        std::fflush(nullptr);
        std::_Exit(status);
    }
    int status = 0;
};

// Starts decoding the script's first picture, so that it decodes while the
// window is being made and shown; nothing for a script that cannot be read
// ahead, which the show then meets at its own pace.
std::unique_ptr<vimbra::PicturePrefetch> start_prefetch(const std::string& path, bool loop, QSize shown_within,
                                                        QRect first_part, std::uint64_t from, bool skip_first) {
    if (auto pictures = vimbra::picture_lines(path, from, skip_first, loop)) {
        return std::make_unique<vimbra::PicturePrefetch>(std::move(*pictures), shown_within, first_part);
    }
    return nullptr;
}

// The screen named on the command line by its number, counted from 0 in
// the order the system lists them, or by its name; null when there is none.
QScreen* find_screen(const std::string& wanted) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (wanted.find_first_not_of("0123456789") == std::string::npos && wanted.size() <= 4) {
        std::size_t index = std::stoul(wanted);
        if (index < std::size_t(screens.size())) return screens[qsizetype(index)];
    }
    for (QScreen* screen : screens) {
        if (screen->name().toStdString() == wanted) return screen;
    }
    return nullptr;
}

std::string screen_list() {
    std::string list;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QRect area = screens[i]->geometry();
        list += (i == 0 ? "" : ", ") + std::to_string(i) + " (" + screens[i]->name().toStdString() + ", " +
                std::to_string(area.width()) + "x" + std::to_string(area.height()) + ")";
    }
    return list;
}

// The largest screen's size in device pixels, for --check --verbose; none
// when no X display can be reached. The display is tried first, as Qt
// would give up on one it cannot reach, and Qt says nothing meanwhile:
// the check's output is its own.
std::optional<vimbra::ScreenSize> largest_screen(char* program) {
    // Before any thread: --check starts none.
    const char* display = std::getenv("DISPLAY");  // NOLINT(concurrency-mt-unsafe)
    if (display == nullptr || *display == '\0') return std::nullopt;
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return std::nullopt;
    auto open_display = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
    auto close_display = reinterpret_cast<int (*)(void*)>(::dlsym(x11, "XCloseDisplay"));
    void* connection = open_display != nullptr && close_display != nullptr ? open_display(nullptr) : nullptr;
    if (connection != nullptr) close_display(connection);
    ::dlclose(x11);
    if (connection == nullptr) return std::nullopt;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qt_argc = 1;
    char* qt_argv[] = {program, nullptr};
    QGuiApplication app(qt_argc, qt_argv);
    vimbra::ScreenSize largest;
    for (const QScreen* screen : QGuiApplication::screens()) {
        QSize size = screen->size() * screen->devicePixelRatio();
        if (qint64(size.width()) * size.height() > qint64(largest.width) * largest.height) {
            largest = {size.width(), size.height()};
        }
    }
    if (largest.width == 0) return std::nullopt;
    return largest;
}

vimbra::StartState start_state(vimbra::CommandLine::Start start) {
    switch (start) {
        case vimbra::CommandLine::Start::maximized:
            return vimbra::StartState::maximized;
        case vimbra::CommandLine::Start::full_screen:
            return vimbra::StartState::full_screen;
        case vimbra::CommandLine::Start::normal:
            break;
    }
    return vimbra::StartState::normal;
}

void set_window_icon(QApplication& app) {
    // Named as PNG, so that no image format plugin is loaded to find out.
    app.setWindowIcon(QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/vimbra.png"), "PNG"))));
}

// Sets the application's icon once the window has been painted after the
// first step, right after that paint.
class IconAfterFirstStep : public QObject {
public:
    IconAfterFirstStep(QApplication& app, QWidget& window) : m_app(app), m_window(window) {
        window.installEventFilter(this);
    }
    void step_done() { m_stepped = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_stepped && event->type() == QEvent::Paint) {
            m_window.removeEventFilter(this);
            QTimer::singleShot(0, &m_app, [app = &m_app] { set_window_icon(*app); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QApplication& m_app;
    QWidget& m_window;
    bool m_stepped = false;
};

int run_show(const char* program, const vimbra::CommandLine& command_line) {
    const std::string& argument = command_line.script;
    qt_default_handler = qInstallMessageHandler(handle_qt_message);
    // The player takes no text, so it needs no input method, whose set-up
    // (reading the compose tables) would only delay the first picture.
    qputenv("QT_IM_MODULE", "none");
    // No other thread runs yet to change the environment meanwhile.
    if (auto address = vimbra::user_bus_address(std::getenv("DBUS_SESSION_BUS_ADDRESS"),  // NOLINT(concurrency-mt-unsafe)
                                                std::getenv("XDG_RUNTIME_DIR"))) {     // NOLINT(concurrency-mt-unsafe)
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(*address));
    }
    // Qt sees no arguments of ours: a script named like a Qt option stays a script.
    int qt_argc = 1;
    char* qt_argv[] = {const_cast<char*>(program), nullptr};
    std::unique_ptr<QApplication> application = make_application(qt_argc, qt_argv);
    QApplication& app = *application;
    WorkersEnded workers_ended;  // after everything below has gone, before the application goes
    app.setQuitOnLastWindowClosed(false);
    if (QGuiApplication::platformName() == QStringLiteral("wayland")) vimbra::prefer_compositor_decorations();
    QScreen* screen = nullptr;
    if (!command_line.screen.empty() && (screen = find_screen(command_line.screen)) == nullptr) {
        vimbra::write_diagnostic("no screen " + command_line.screen + "; the screens are " + screen_list());
        return 2;
    }
    vimbra::StartState start = start_state(command_line.start);
    std::optional<vimbra::PresenterPlaces> presenter_places;
    if (command_line.presenter) {
        presenter_places = vimbra::presenter_places(screen);
        screen = presenter_places->show;
        if (presenter_places->full_screen) start = vimbra::StartState::full_screen;
    }
    // An argument that names no script is reported once there is a window
    // to report it in front of.
    std::string path;
    std::optional<vimbra::Failure> no_path;
    try {
        path = vimbra::script_path(argument);
    } catch (...) {
        no_path = vimbra::current_failure();
    }
    // The first picture is decoded for the window it will appear in. A new
    // window's client area starts on its screen: of a picture larger than the
    // screen, no more than a screen's size (in its device pixels, which are
    // the picture's) from its top left is on screen at first, and that part
    // is decoded first.
    const QScreen* first_screen = screen != nullptr ? screen : QGuiApplication::primaryScreen();
    const QRect first_part =
        first_screen != nullptr ? QRect(QPoint(0, 0), first_screen->size() * first_screen->devicePixelRatio()) : QRect();
    std::unique_ptr<vimbra::DecodeAhead> decode_ahead;
    if (!no_path) {
        decode_ahead = std::make_unique<vimbra::DecodeAhead>(
            [path, loop = command_line.loop, first_part](std::uint64_t from, bool skip_first, QSize shown_within) {
                return start_prefetch(path, loop, shown_within, first_part, from, skip_first);
            },
            vimbra::QtHost::expected_shown_within(start, screen));
    }

    vimbra::QtHost host(vimbra::make_sdl_sounds());
    host.window().cross_fade().set_duration(command_line.fade_ms);
    try {
        if (no_path) throw *no_path;
        // Nothing of the script is read before the first step.
        host.open_script(path);
    } catch (...) {
        vimbra::Failure failure = vimbra::current_failure();
        set_window_icon(app);
        vimbra::write_diagnostic(vimbra::script_failure_report(no_path ? argument : path, failure));
        host.message_box(vimbra::failure_prompt(failure));
        return workers_ended.status = 2;
    }
    // A picture given as the script would play its bytes as lines: the
    // title full of them, then the end of the script, as if all went well.
    if (!host.script_looks_like_text()) {
        vimbra::write_diagnostic(vimbra::not_text_report(path));
        return workers_ended.status = 2;
    }
    host.set_decode_ahead(std::move(decode_ahead));
    host.set_screen_awake(std::make_unique<vimbra::ScreenAwake>(
        vimbra::desktop_awake_ways(host.window()), [](std::string_view text) { vimbra::write_diagnostic(text); }));
    vimbra::Show show(host, vimbra::Course{command_line.loop, command_line.keep_going, path, command_line.hold});
    // Remote control from the desktop, when there is a session bus.
    vimbra::Mpris mpris(host, [&show] { return show.can_go_back(); });
    // Once the first picture is on screen: reading the icon reads the list of
    // Qt's image format plugins, which a taskbar can wait for and the first
    // picture should not, neither to appear nor out of its hold, which counts
    // from the step's end.
    IconAfterFirstStep icon_after(app, host.window());
    host.set_tick_handler([&show, &icon_after, &app, &mpris, bus_met = false]() mutable {
        // The bus is met once the first step is done, or while its box is
        // open when it ends the show: the first picture should not wait for it.
        if (!bus_met) QTimer::singleShot(0, &app, [&mpris] { mpris.start(); });
        bus_met = true;
        show.step();
        icon_after.step_done();
    });
    host.set_arrival_handler([&show] { show.picture_arrived(); });
    host.set_replace_handler([&host] { vimbra::replace_picture(host); });
    // Under the same rule as a key: never during a step or behind the box.
    vimbra::StartOverSignal start_over_signal([&host] { host.command(vimbra::KeyCommand::start_over); });
    host.set_command_handler([&show](vimbra::KeyCommand command) {
        switch (command) {
            case vimbra::KeyCommand::next:
                show.next();
                break;
            case vimbra::KeyCommand::back:
                show.back();
                break;
            case vimbra::KeyCommand::first:
                show.first();
                break;
            case vimbra::KeyCommand::last:
                show.last();
                break;
            case vimbra::KeyCommand::pause:
                show.toggle_pause();
                break;
            case vimbra::KeyCommand::play:
                if (show.paused()) show.toggle_pause();
                break;
            case vimbra::KeyCommand::pause_only:
                if (!show.paused()) show.toggle_pause();
                break;
            case vimbra::KeyCommand::start_over:
                show.start_over();
                break;
            default:
                break;
        }
    });
    host.set_go_to_handler([&show](long number) { show.go_to(number); });
    // Counted when first asked for, not before the first picture.
    host.set_position_source([&show, count = std::make_shared<vimbra::PictureCount>(path)] {
        return vimbra::Whereabouts{show.position(), count->get()};
    });
    host.show_window(start, screen);
    // Made after the host and gone before it: it reads the host's show.
    std::optional<vimbra::SpeakerNotes> notes;
    std::optional<vimbra::PresenterView> view;
    if (presenter_places) {
        notes.emplace(path, command_line.loop);
        view.emplace(vimbra::presenter_source(host, *notes));
        vimbra::show_presenter_view(*view, *presenter_places);
    }
    return workers_ended.status = app.exec();
}

// SIGTERM, SIGINT and SIGHUP end the show by their default action: the
// kernel ends the process at once, whatever thread is busy (a decode on the
// window's thread, the box's loop), and the shell sees it killed by the
// signal. Nothing of ours needs saving first: the player writes nothing.
// Only a launcher that left them blocked could keep them from arriving;
// one that left them ignored (nohup) is obeyed.
void let_ending_signals_arrive() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, number);
    ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

}  // namespace

int main(int argc, char** argv) try {
    // Before any thread starts: each inherits the mask.
    let_ending_signals_arrive();
    vimbra::catch_start_over_signal();
    using Mode = vimbra::CommandLine::Mode;
    vimbra::CommandLine command_line = vimbra::parse_command_line({argv + (argc > 0 ? 1 : 0), argv + argc});
    switch (command_line.mode) {
        case Mode::help:
            std::cout << vimbra::usage_text(vimbra::key_help());
            return 0;
        case Mode::version:
            std::cout << vimbra::version_text << '\n';
            return 0;
        case Mode::usage_error:
            vimbra::write_diagnostic(command_line.error);
            std::cerr << vimbra::usage_text(vimbra::key_help());
            return 2;
        case Mode::check:
            return vimbra::run_check(command_line.script, stdout, stderr, command_line.verbose,
                                     command_line.verbose ? largest_screen(argv[0]) : std::nullopt,
                                     {command_line.loop, command_line.keep_going, command_line.hold,
                                      command_line.fade_ms});
        case Mode::show:
            break;
    }
    return run_show(argc > 0 ? argv[0] : "vimbra", command_line);
} catch (...) {
    // What no show could start with (no thread, no memory for the window):
    // said as start-up failures are, never an abort.
    vimbra::write_diagnostic(vimbra::failure_message(vimbra::current_failure()));
    return 2;
}
