#include "host/qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <cmath>

#include "engine/diagnostic.h"
#include "host/picture_loader.h"

namespace vimbra {
namespace {

constexpr Twips start_client_width = 4680;
constexpr Twips start_client_height = 3192;
constexpr Twips start_picture_width = 2655;
constexpr Twips start_picture_height = 1815;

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
    // A picture decoded ahead should suit the window as it will be at its step.
    m_window.set_reshape_handler([this] {
        if (m_prefetch) m_prefetch->expect_shown_within(shown_within());
    });
    m_window.set_paint_handler([this] {
        if (m_prefetch) m_prefetch->release();
    });

    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start(1);
}

QtHost::~QtHost() { m_timer.stop(); }

void QtHost::show_window() { m_window.show(); }

void QtHost::tick() {
    if (m_in_tick || m_quit || !m_on_tick) return;
    m_in_tick = true;
    m_measures.reset();
    m_on_tick();
    m_in_tick = false;
    flush_title();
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
    m_prefetch.reset();
    m_sounds->stop();
    QCoreApplication::exit(exit_status);
}

void QtHost::write_diagnostic(std::string_view text) { vimbra::write_diagnostic(text); }

void QtHost::open_script(const std::string& path) { m_script = std::make_unique<ScriptReader>(path); }

std::string_view QtHost::next_script_line() {
    if (!m_script) throw Failure(FailureNumber::bad_file_name);
    return m_script->next_line();
}

void QtHost::close_script() { m_script.reset(); }

void QtHost::set_title(const std::string& title) {
    // What the title cannot show need not be kept.
    m_title.assign(title, 0, max_title_bytes + 1);
    m_title_pending = true;
}

void QtHost::flush_title() {
    if (!m_title_pending) return;
    m_title_pending = false;
    m_window.setWindowTitle(window_title_text(m_title));
}

const QtHost::Measures& QtHost::measures() const {
    if (!m_in_tick || !m_measures) {
        QSize outer = m_window.frameGeometry().size();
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
    QSize frame = m_window.frameGeometry().size() - m_window.geometry().size();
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
    // A minimized window takes the size too; it shows when restored.
    m_window.resize(std::max(0, int(client_width)), std::max(0, int(client_height)));
}

WindowState QtHost::window_state() const {
    Qt::WindowStates state = m_window.windowState();
    if (state & Qt::WindowMinimized) return WindowState::minimized;
    if (state & Qt::WindowMaximized) return WindowState::maximized;
    return WindowState::normal;
}

void QtHost::set_picture_stretched(bool stretched) { m_window.picture_element().set_stretched(stretched); }

void QtHost::load_picture(const std::string& file_name) {
    QSize shown = shown_within();
    std::optional<LoadedPicture> ahead = m_prefetch ? m_prefetch->take(file_name, shown) : std::nullopt;
    LoadedPicture picture = ahead ? std::move(*ahead) : decode_picture(file_name, shown);
    m_window.picture_element().set_picture(std::move(picture.image), picture.natural, std::move(picture.animation));
}

Twips QtHost::picture_width() const { return Twips(m_window.picture_element().width() * m_twips_x); }

Twips QtHost::picture_height() const { return Twips(m_window.picture_element().height() * m_twips_y); }

void QtHost::set_picture_geometry(Twips left, Twips top, Twips width, Twips height) {
    m_window.picture_element().setGeometry(to_pixels_x(left), to_pixels_y(top), std::max(0, to_pixels_x(width)),
                                           std::max(0, to_pixels_y(height)));
}

void QtHost::set_timer_interval(int milliseconds) {
    if (milliseconds < 0) throw Failure(FailureNumber::invalid_property_value);
    if (milliseconds == 0) {
        m_timer.stop();
        m_prefetch.reset();  // the show stays here: nothing further is shown
        return;
    }
    m_timer.start(milliseconds);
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
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    m_box_loop = &loop;
    box.show();
    loop.exec();
    m_box_loop = nullptr;
}

QSize QtHost::shown_within() const {
    // In a maximized window a picture is fitted to the client area: no more
    // pixels than that are needed.
    return window_state() == WindowState::maximized ? m_window.size() : QSize();
}

int QtHost::to_pixels_x(Twips twips) const { return int(std::lround(twips / m_twips_x)); }

int QtHost::to_pixels_y(Twips twips) const { return int(std::lround(twips / m_twips_y)); }

}  // namespace vimbra
