// vimbra: plays a presentation script in one window.

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check.h"
#include "app/command_line.h"
#include "app/lookahead.h"
#include "app/version.h"
#include "engine/diagnostic.h"
#include "host/qt_host.h"
#include "host/sdl_sounds.h"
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

// Starts decoding the script's first picture, so that it decodes while the
// window is being made and shown; nothing for a script that cannot be read
// ahead, which the show then meets at its own pace.
std::unique_ptr<vimbra::PicturePrefetch> start_prefetch(const std::string& path) {
    if (auto pictures = vimbra::picture_lines(path)) {
        return std::make_unique<vimbra::PicturePrefetch>(std::move(*pictures));
    }
    return nullptr;
}

int run_show(const char* program, const std::string& argument) {
    qt_default_handler = qInstallMessageHandler(handle_qt_message);
    // The player takes no text, so it needs no input method, whose set-up
    // (reading the compose tables) would only delay the first picture.
    qputenv("QT_IM_MODULE", "none");
    // Qt sees no arguments of ours: a script named like a Qt option stays a script.
    int qt_argc = 1;
    char* qt_argv[] = {const_cast<char*>(program), nullptr};
    std::unique_ptr<QApplication> application = make_application(qt_argc, qt_argv);
    QApplication& app = *application;
    app.setQuitOnLastWindowClosed(false);
    // An argument that names no script is reported once there is a window
    // to report it in front of.
    std::string path;
    std::optional<vimbra::Failure> no_path;
    try {
        path = vimbra::script_path(argument);
    } catch (const vimbra::Failure& failure) {
        no_path = failure;
    }
    std::unique_ptr<vimbra::PicturePrefetch> prefetch = no_path ? nullptr : start_prefetch(path);
    // Named as PNG, so that no image format plugin is loaded to find out.
    app.setWindowIcon(QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/vimbra.png"), "PNG"))));

    vimbra::QtHost host(vimbra::make_sdl_sounds());
    try {
        if (no_path) throw *no_path;
        // Nothing of the script is read before the first step.
        host.open_script(path);
    } catch (const vimbra::Failure& failure) {
        vimbra::report_failure(host, failure);
        return 2;
    }
    host.set_prefetch(std::move(prefetch));
    host.set_tick_handler([&host] { vimbra::play_step(host); });
    host.show_window();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    using Mode = vimbra::CommandLine::Mode;
    vimbra::CommandLine command_line = vimbra::parse_command_line({argv + (argc > 0 ? 1 : 0), argv + argc});
    switch (command_line.mode) {
        case Mode::help:
            std::cout << vimbra::usage_text();
            return 0;
        case Mode::version:
            std::cout << vimbra::version_text << '\n';
            return 0;
        case Mode::usage_error:
            vimbra::write_diagnostic(command_line.error);
            std::cerr << vimbra::usage_text();
            return 2;
        case Mode::check:
            return vimbra::run_check(command_line.script, stdout, stderr, command_line.verbose);
        case Mode::show:
            break;
    }
    return run_show(argc > 0 ? argv[0] : "vimbra", command_line.script);
}
