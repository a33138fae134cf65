#include "window/qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/diagnostic.h"
#include "engine/folder_listing.h"
#include "engine/open_file.h"
#include "engine/printable.h"
#include "engine/scope_exit.h"

namespace vimbra {
namespace {

constexpr Twips start_client_width = 4680;
constexpr Twips start_client_height = 3192;
constexpr Twips start_picture_width = 2655;
constexpr Twips start_picture_height = 1815;
// Wide enough for the window manager to show the box's title whole beside
// its buttons, whatever the prompt's length.
constexpr int box_min_width = 280;  // logical pixels
// How long after a return to the normal state the window system may still
// answer it with a size of its own; generous, for a loaded machine.
constexpr qint64 restore_answer_ms = 5000;
// How long a Wayland compositor may take to show a new window in the state
// it started in; as generous, for a loaded machine.
constexpr int start_answer_ms = 5000;

bool pauses_or_blanks(KeyCommand command) {
    using enum KeyCommand;
    return command == pause || command == play || command == pause_only || command == blank_black ||
           command == blank_white;
}

}  // namespace

QString window_title_text(const std::string& title) {
    // A title is read at a glance; a script line of megabytes must not make
    // one of megabytes for the window system.
    std::string_view shown(title);
    if (shown.size() > max_title_bytes) {
        shown = shown.substr(0, max_title_bytes);
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.remove_suffix(1);
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.remove_suffix(1);
    }
    QString text = QString::fromUtf8(shown.data(), qsizetype(shown.size()));
    if (shown.size() < title.size()) text += QChar(0x2026);
    text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    // Qt gives a window without a title the application's name ("vimbra")
    // on X11; a line without a name, as at a script's blank last line, must
    // leave the title looking empty, and a blank does.
    if (text.isEmpty()) text = QStringLiteral(" ");
    return text;
}

QtHost::QtHost(std::unique_ptr<Sounds> sounds) : m_sounds(std::move(sounds)) {
    m_twips_x = 1440.0 / m_window.logicalDpiX();
    m_twips_y = 1440.0 / m_window.logicalDpiY();

    m_window.setWindowTitle(QStringLiteral("Form1"));
    m_window.resize(to_pixels_x(start_client_width), to_pixels_y(start_client_height));
    m_window.picture_element().setGeometry(0, 0, to_pixels_x(start_picture_width), to_pixels_y(start_picture_height));
    m_window.set_close_handler([this] { user_closed(); });
    m_window.set_reshape_handler([this](bool state_changed) { reshaped(state_changed); });
    m_window.set_key_handler([this](int key, Qt::KeyboardModifiers modifiers) { key_pressed(key, modifiers); });
    m_window.set_click_handler([this](Qt::MouseButton button) {
        if (auto command = command_for_click(button)) this->command(*command);
    });
    m_window.set_wheel_handler([this](QPoint angle_delta) {
        int steps = m_wheel.add(angle_delta);
        for (int i = 0; i < std::abs(steps); ++i) command(steps > 0 ? KeyCommand::next : KeyCommand::back);
    });
    m_window.set_paint_handler([this] {
        if (m_decode_ahead) m_decode_ahead->painted();
    });

    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start(1);
}

QtHost::~QtHost() {
    m_timer.stop();
    m_awake.reset();
    // Before the window goes: a worker telling it a picture is whole is
    // told to stop, under the lock it tells under.
    m_decode_ahead.reset();
}

void QtHost::set_screen_awake(std::unique_ptr<ScreenAwake> awake) {
    m_awake = std::move(awake);
    tell_screen_awake();
}

void QtHost::tell_screen_awake() {
    if (!m_awake) return;
    // A picture on screen is held, whatever its hold time: a hold of 0 too.
    m_awake->set_state(m_quit                    ? ShowState::ended
                       : m_box_loop != nullptr   ? ShowState::box_open
                       : m_paused                ? ShowState::paused
                       : !m_picture_file.empty() ? ShowState::holding
                                                 : ShowState::starting);
}

void QtHost::show_window(StartState state, QScreen* screen) {
    if (screen != nullptr) {
        m_window.setScreen(screen);
        // The window manager places a normal window within the screen it
        // appears on.
        m_window.move(screen->availableGeometry().topLeft());
        m_window.keep_frame_within(screen->availableGeometry());
    }
    set_native_background_black(m_window);
    screen = m_window.screen();
    if (state != StartState::normal && QGuiApplication::platformName() == QLatin1String("wayland")) {
        m_start_unconfirmed = true;
        QTimer::singleShot(start_answer_ms, &m_window, [this] { confirm_start(); });
    }
    switch (state) {
        case StartState::normal:
            m_window.show();
            break;
        case StartState::maximized:
            // Near its final size at once, so that the first step, which may
            // come before the window manager has maximized the window,
            // already decodes and scales the picture for the screen.
            m_window.setGeometry(screen->availableGeometry());
            m_window.showMaximized();
            break;
        case StartState::full_screen:
            m_window.setGeometry(screen->geometry());
            m_window.showFullScreen();
            break;
    }
}

QSize QtHost::expected_shown_within(StartState state, QScreen* screen) {
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (state == StartState::normal || screen == nullptr) return QSize();
    QRect area = state == StartState::full_screen ? screen->geometry() : screen->availableGeometry();
    return to_device(area.size(), screen->devicePixelRatio());
}

void QtHost::key_pressed(int key, Qt::KeyboardModifiers modifiers) {
    // The box drawn inside a full-screen window leaves the keyboard with
    // the window: its answer is taken here.
    if (m_box_loop != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) m_box_loop->quit();
    auto command = command_for_key(key, modifiers);
    // Where digits need Shift (AZERTY), they come with it.
    if (!command && (modifiers & Qt::ShiftModifier)) {
        command = command_for_key(key, modifiers & ~Qt::ShiftModifier);
        if (command != KeyCommand::type_digit) command.reset();
    }
    if (!command) return;
    if (*command == KeyCommand::type_digit) {
        m_typed = with_digit(m_typed, key - Qt::Key_0);
        return;
    }
    // Any other key forgets a number half typed.
    long typed = std::exchange(m_typed, 0);
    if (*command == KeyCommand::go_to_typed) {
        if (typed > 0) go_to(typed);
        return;
    }
    this->command(*command);
}

void QtHost::go_to(long number) {
    if (m_on_go_to) between_steps([this, number] { m_on_go_to(number); });
}

void QtHost::tick() {
    if (m_on_tick) between_steps(m_on_tick);
}

void QtHost::between_steps(const std::function<void()>& action) {
    if (m_in_tick || m_quit || m_box_loop != nullptr) return;
    m_in_tick = true;
    {
        // Left set, no tick or command would ever run again.
        ScopeExit lower([this] { m_in_tick = false; });
        m_measures.reset();
        action();
    }
    flush_title();
    m_mark.refresh();
    // After the title: the picture is on screen before the desktop is asked.
    tell_screen_awake();
    if (m_on_change) m_on_change();
}

void QtHost::reshaped(bool state_changed) {
    if (state_changed && m_on_change) m_on_change();
    // A picture decoded ahead should suit the window as it will be at its step.
    if (m_decode_ahead) m_decode_ahead->expect_shown_within(shown_within());
    if (!m_on_replace) return;
    Qt::WindowStates state = m_window.windowState();
    if (state & Qt::WindowMinimized) return;
    bool normal = !(state & (Qt::WindowMaximized | Qt::WindowFullScreen));
    if (m_start_unconfirmed) {
        if (normal) return;  // the compositor's word before it shows the window as asked
        const QWindow* native = m_window.windowHandle();
        if (state_changed && native != nullptr && native->isExposed()) m_start_unconfirmed = false;
    }
    // A window in the normal state is the person's to size as they like;
    // only a return to that state fits it to the picture again. A Wayland
    // compositor (sway) answers that return with the size from before full
    // screen, after the window was fitted: the first other size it gives
    // soon after is its restoring, not a person's resize, and is fitted too.
    if (normal && state_changed) m_restored.start();
    if (normal && !state_changed) {
        bool restoring = m_restored.isValid() && m_restored.elapsed() < restore_answer_ms;
        if (!restoring || m_window.size() == m_asked_size) return;
        m_restored.invalidate();
    }
    between_steps([this] {
        m_on_replace();
        refine_pixels();
    });
}

void QtHost::command(KeyCommand command) {
    // A person acting during a fade acts on the picture as it will be;
    // pausing freezes the fade instead, and blanking covers it.
    if (!pauses_or_blanks(command)) m_window.finish_fade();
    switch (command) {
        case KeyCommand::quit:
            m_window.close();  // as the close button: the show ends
            return;
        case KeyCommand::enter_full_screen:
        case KeyCommand::leave_full_screen:
            if (m_window.isFullScreen() == (command == KeyCommand::enter_full_screen)) return;
            [[fallthrough]];
        case KeyCommand::toggle_full_screen:
            if (!m_quit && m_box_loop == nullptr) toggle_full_screen();
            return;
        case KeyCommand::blank_black:
        case KeyCommand::blank_white:
            if (!m_quit && m_box_loop == nullptr) {
                Blank blank = command == KeyCommand::blank_black ? Blank::black : Blank::white;
                m_window.set_blank(m_window.blank() == blank ? Blank::none : blank);
                m_mark.refresh();
            }
            return;
        case KeyCommand::toggle_mark:
            if (!m_quit && m_box_loop == nullptr) m_mark.toggle();
            return;
        case KeyCommand::type_digit:
        case KeyCommand::go_to_typed:
            return;  // they carry a number, which only keys give: key_pressed()
        case KeyCommand::next:
        case KeyCommand::back:
        case KeyCommand::first:
        case KeyCommand::last:
        case KeyCommand::pause:
        case KeyCommand::play:
        case KeyCommand::pause_only:
        case KeyCommand::start_over:
            if (m_on_command) between_steps([this, command] { m_on_command(command); });
            return;
    }
}

void QtHost::confirm_start() {
    if (!std::exchange(m_start_unconfirmed, false)) return;
    reshaped(true);  // placed as the state the compositor settled on
}

void QtHost::toggle_full_screen() {
    m_start_unconfirmed = false;  // the person's choice from here on
    if (m_window.isFullScreen()) {
        if (m_maximized_before_full_screen) {
            m_window.showMaximized();
        } else {
            m_window.showNormal();
        }
        return;
    }
    m_maximized_before_full_screen = m_window.isMaximized();
    m_window.showFullScreen();
}

void QtHost::user_closed() {
    if (m_box_loop != nullptr) {
        // The step waiting on the box goes on to its own end.
        m_box_loop->quit();
        return;
    }
    quit(0);
}

void QtHost::quit(int exit_status) {
    if (m_quit) return;
    m_quit = true;
    m_timer.stop();
    m_window.hide();  // at once: a decode ahead may take a moment to finish
    m_window.picture_element().stop_animation();
    m_script.reset();
    m_refine.reset();
    if (m_decode_ahead) m_decode_ahead->stop();
    m_sounds->stop();
    tell_screen_awake();
    QCoreApplication::exit(exit_status);
}

void QtHost::write_diagnostic(std::string_view text) { vimbra::write_diagnostic(text); }

void QtHost::open_script(const std::string& path) {
    OpenedScript opened = open_show_script(path);
    m_script = std::move(opened.reader);
    m_script_folder = std::move(opened.folder);
    m_script_is_folder = opened.is_folder;
}

std::string_view QtHost::next_script_line() {
    if (!m_script) throw Failure(FailureNumber::bad_file_name);
    // What failed on the frame worker since the last step is this step's.
    if (auto failure = m_window.picture_element().take_animation_failure()) throw *failure;
    return m_script->next_line();
}

void QtHost::close_script() { m_script.reset(); }

bool QtHost::script_looks_like_text() {
    try {
        return !m_script || m_script->looks_like_text();
    } catch (const Failure&) {
        return true;  // a read that fails is met, and said, at the first line
    }
}

std::optional<LineStart> QtHost::script_line_start() const {
    return m_script ? m_script->line_start() : std::nullopt;
}

void QtHost::seek_script(LineStart start) {
    if (!m_script) throw Failure(FailureNumber::bad_file_name);
    m_script->seek(start);
    if (m_decode_ahead) m_decode_ahead->script_moved(start.offset);
}

void QtHost::set_title(const std::string& title) {
    // What the title cannot show need not be kept.
    m_title.assign(title, 0, max_title_bytes + 1);
    m_title_pending = true;
}

bool QtHost::flush_title() {
    if (!m_title_pending) return false;
    m_title_pending = false;
    m_window.setWindowTitle(window_title_text(m_title));
    return true;
}

const QtHost::Measures& QtHost::measures() const {
    if (!m_in_tick || !m_measures) {
        QSize outer = m_window.size() + m_window.frame_size();
        m_measures = Measures{Twips(outer.width() * m_twips_x), Twips(outer.height() * m_twips_y),
                              Twips(m_window.width() * m_twips_x), Twips(m_window.height() * m_twips_y)};
    }
    return *m_measures;
}

Twips QtHost::outer_width() const { return measures().outer_width; }

Twips QtHost::outer_height() const { return measures().outer_height; }

Twips QtHost::client_width() const { return measures().client_width; }

Twips QtHost::client_height() const { return measures().client_height; }

void QtHost::set_outer_size(Twips width, Twips height) {
    if (!(width >= 0 && height >= 0)) throw Failure(FailureNumber::invalid_property_value);
    QSize frame = m_window.frame_size();
    double client_width = std::round(width / m_twips_x) - frame.width();
    double client_height = std::round(height / m_twips_y) - frame.height();
    // X11 measures windows in 16 bits and cuts a larger one without a word;
    // a size the window cannot take is refused instead.
    double ratio = m_window.devicePixelRatioF();
    if (std::round(width / m_twips_x) * ratio > max_window_side ||
        std::round(height / m_twips_y) * ratio > max_window_side) {
        throw Failure(FailureNumber::invalid_property_value);
    }
    m_measures.reset();
    m_asked_size = QSize(std::max(0, int(client_width)), std::max(0, int(client_height)));
    // A minimized window takes the size too; it shows when restored.
    m_window.resize(std::max(0, int(client_width)), std::max(0, int(client_height)));
    tell_if_larger_than_screen();
}

void QtHost::tell_if_larger_than_screen() {
    const QScreen* screen = m_window.screen();
    if (m_told_larger || screen == nullptr || window_state() != WindowState::normal) return;
    QSize picture = m_window.picture_element().natural_size();
    QSize screen_size = to_device(screen->size(), screen->devicePixelRatio());
    if (picture.width() <= screen_size.width() && picture.height() <= screen_size.height()) return;
    m_told_larger = true;
    auto size = [](QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); };
    std::string where = m_script ? "line " + std::to_string(m_script->line_number()) + ": " : std::string();
    write_diagnostic(where + "\"" + printable(m_title) + "\" is " + size(picture) + ", larger than the screen (" +
                     size(screen_size) + "): only its top left part shows; F11 or maximizing the window shows "
                     "it whole");
}

WindowState QtHost::window_state() const {
    Qt::WindowStates state = m_window.windowState();
    if (state & Qt::WindowMinimized) return WindowState::minimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen) || m_start_unconfirmed) return WindowState::maximized;
    return WindowState::normal;
}

void QtHost::set_picture_stretched(bool stretched) { m_window.picture_element().set_stretched(stretched); }

Twips QtHost::picture_width() const { return Twips(m_window.picture_element().width() * m_twips_x); }

Twips QtHost::picture_height() const { return Twips(m_window.picture_element().height() * m_twips_y); }

Twips QtHost::picture_natural_width() const {
    return Twips(m_window.picture_element().natural_logical_size().width() * m_twips_x);
}

Twips QtHost::picture_natural_height() const {
    return Twips(m_window.picture_element().natural_logical_size().height() * m_twips_y);
}

void QtHost::set_picture_geometry(Twips left, Twips top, Twips width, Twips height) {
    m_window.picture_element().setGeometry(to_pixels_x(left), to_pixels_y(top), std::max(0, to_pixels_x(width)),
                                           std::max(0, to_pixels_y(height)));
}

void QtHost::set_timer_interval(int milliseconds) {
    if (milliseconds < 0) throw Failure(FailureNumber::invalid_property_value);
    m_shown.hold_ms = milliseconds;
    if (m_paused) {
        // A picture that came while the show was paused holds from resume.
        m_paused_remaining = milliseconds == 0 ? -1 : milliseconds;
        return;
    }
    if (milliseconds == 0) {
        m_timer.stop();
        return;
    }
    // The count starts now, once the step has loaded and placed its picture:
    // a picture whose step was slow still stays its whole hold on screen.
    m_timer.start(milliseconds);
}

QString QtHost::shown_title() const {
    // Without the doubling that only Qt's own title needs.
    QString title = window_title_text(m_shown.name);
    title.replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
    return title;
}

void QtHost::raise() {
    if (ending() && !m_window.isVisible()) return;
    if (m_window.isMinimized()) m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.raise();
    m_window.activateWindow();
}

Whereabouts QtHost::whereabouts() const {
    Whereabouts where = m_position_source ? m_position_source() : Whereabouts{};
    where.hold_ms = m_shown.hold_ms;
    where.left_ms = hold_remaining();
    where.paused = m_paused;
    where.blanked = m_window.blank() != Blank::none;
    return where;
}

int QtHost::hold_remaining() const {
    if (m_paused) return m_paused_remaining;
    return m_timer.isActive() && !ending() ? std::max(0, m_timer.remainingTime()) : -1;
}

void QtHost::set_paused(bool paused) {
    m_paused = paused;
    if (paused) {
        m_paused_remaining = m_timer.isActive() ? std::max(0, m_timer.remainingTime()) : -1;
        m_timer.stop();
    } else if (m_paused_remaining >= 0) {
        m_timer.start(m_paused_remaining);
        m_paused_remaining = -1;
    }
    m_window.set_paused(paused);
}

void QtHost::message_box(const std::string& prompt) {
    // The box only ever precedes the end: no tick may run behind it.
    m_timer.stop();
    flush_title();
    QMessageBox box(m_window.isVisible() ? &m_window : nullptr);
    box.setWindowTitle(QString::fromLatin1(application_title));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(prompt.data(), qsizetype(prompt.size())));
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    // Not modal, so that closing the player's window still works while the
    // box is open; with the timer stopped nothing else can happen meanwhile.
    box.setWindowModality(Qt::NonModal);
    if (auto* layout = qobject_cast<QGridLayout*>(box.layout())) {
        layout->addItem(new QSpacerItem(box_min_width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                        layout->rowCount(), 0, 1, layout->columnCount());
    }
    // A Wayland compositor may stack a new window under a full-screen one
    // (weston) or leave the keyboard with it (sway), and a client cannot
    // raise or focus a window there: over a full-screen window the box is
    // drawn in the window itself, where every compositor shows it.
    if (m_window.isFullScreen() && QGuiApplication::platformName() == QStringLiteral("wayland")) {
        box.setWindowFlags(Qt::Widget);
        box.setAutoFillBackground(true);
        box.adjustSize();
        box.move((m_window.width() - box.width()) / 2, (m_window.height() - box.height()) / 2);
    } else if (QScreen* screen = m_window.isVisible() ? m_window.screen() : QGuiApplication::primaryScreen()) {
        // Centred on the screen that shows the window, which may be larger
        // than that screen: centring it on the window could put it out of sight.
        QSize size = box.sizeHint();
        box.move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    m_box_loop = &loop;
    tell_screen_awake();
    ScopeExit forget([this] { m_box_loop = nullptr; });
    box.show();
    if (m_on_change) m_on_change();
    loop.exec();
}

QSize QtHost::shown_within() const {
    // In a maximized window a picture is fitted to the client area: no more
    // device pixels than that are needed.
    if (window_state() != WindowState::maximized) return QSize();
    return to_device(m_window.size(), m_window.devicePixelRatioF());
}

QRect QtHost::on_screen_part() const {
    const QScreen* screen = m_window.screen();
    if (screen == nullptr) return {};
    // The window keeps its place when it is fitted to the picture. In the
    // picture's pixels, which are the screen's device pixels.
    QRect logical = screen->geometry().translated(-m_window.picture_element().mapToGlobal(QPoint(0, 0)));
    qreal ratio = m_window.devicePixelRatioF();
    return QTransform::fromScale(ratio, ratio).mapRect(QRectF(logical)).toAlignedRect();
}

int QtHost::to_pixels_x(Twips twips) const { return int(std::lround(twips / m_twips_x)); }

int QtHost::to_pixels_y(Twips twips) const { return int(std::lround(twips / m_twips_y)); }

}  // namespace vimbra
