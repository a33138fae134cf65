#include "host/qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <cmath>
#include <cstdio>

#include "host/picture_loader.h"

namespace vimbra {
namespace {

constexpr float start_client_width = 4680;   // twips
constexpr float start_client_height = 3192;  // twips
constexpr float start_image_width = 2655;    // twips
constexpr float start_image_height = 1815;   // twips

}  // namespace

QString window_title_text(const std::string& caption) {
    QString title = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}

QtHost::QtHost(std::string command_line, std::unique_ptr<Winmm> winmm)
    : m_command_line(std::move(command_line)), m_winmm(std::move(winmm)) {
    m_twips_x = 1440.0 / m_window.logicalDpiX();
    m_twips_y = 1440.0 / m_window.logicalDpiY();

    m_window.setWindowTitle(QStringLiteral("Form1"));
    m_window.resize(to_pixels_x(start_client_width), to_pixels_y(start_client_height));
    m_window.image().setGeometry(0, 0, to_pixels_x(start_image_width), to_pixels_y(start_image_height));
    m_window.set_close_handler([this] { user_closed(); });

    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start(1);
}

QtHost::~QtHost() { m_timer.stop(); }

void QtHost::show_window() { m_window.show(); }

void QtHost::tick() {
    if (m_in_tick || m_ended || !m_on_tick) return;
    m_in_tick = true;
    m_on_tick();
    m_in_tick = false;
    flush_caption();
}

void QtHost::user_closed() {
    if (m_box_loop != nullptr) {
        // The step waiting on the box goes on to its own end.
        m_box_loop->quit();
        return;
    }
    end(0);
}

void QtHost::end(int exit_status) {
    if (m_ended) return;
    m_ended = true;
    m_timer.stop();
    m_files.close_all();
    m_winmm->stop();
    m_window.hide();
    QCoreApplication::exit(exit_status);
}

void QtHost::write_error_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void QtHost::open_file(int file_number, const std::string& path) { m_files.open(file_number, path); }

std::string QtHost::line_input(int file_number) { return m_files.line_input(file_number); }

void QtHost::close_file(int file_number) { m_files.close(file_number); }

void QtHost::set_caption(const std::string& caption) {
    m_caption = caption;
    m_caption_pending = true;
}

void QtHost::flush_caption() {
    if (!m_caption_pending) return;
    m_caption_pending = false;
    m_window.setWindowTitle(window_title_text(m_caption));
}

float QtHost::outer_width() const { return float(m_window.frameGeometry().width() * m_twips_x); }

float QtHost::outer_height() const { return float(m_window.frameGeometry().height() * m_twips_y); }

float QtHost::client_width() const { return float(m_window.width() * m_twips_x); }

float QtHost::client_height() const { return float(m_window.height() * m_twips_y); }

void QtHost::set_outer_size(float width, float height) {
    if (!(width >= 0 && height >= 0)) throw Failure(FailureNumber::invalid_property_value);
    QSize frame = m_window.frameGeometry().size() - m_window.geometry().size();
    double client_width = std::round(width / m_twips_x) - frame.width();
    double client_height = std::round(height / m_twips_y) - frame.height();
    if (client_width > QWIDGETSIZE_MAX || client_height > QWIDGETSIZE_MAX) {
        throw Failure(FailureNumber::invalid_property_value);
    }
    // A minimized window takes the size too; it shows when restored.
    m_window.resize(std::max(0, int(client_width)), std::max(0, int(client_height)));
}

WindowState QtHost::window_state() const {
    Qt::WindowStates state = m_window.windowState();
    if (state & Qt::WindowMinimized) return WindowState::minimized;
    if (state & Qt::WindowMaximized) return WindowState::maximized;
    return WindowState::normal;
}

void QtHost::set_image_stretch(bool stretch) { m_window.image().set_stretch(stretch); }

void QtHost::load_image_picture(const std::string& file_name) {
    m_window.image().set_picture(load_picture_file(file_name));
}

float QtHost::image_width() const { return float(m_window.image().width() * m_twips_x); }

float QtHost::image_height() const { return float(m_window.image().height() * m_twips_y); }

void QtHost::move_image(float left, float top, float width, float height) {
    m_window.image().setGeometry(to_pixels_x(left), to_pixels_y(top), std::max(0, to_pixels_x(width)),
                                 std::max(0, to_pixels_y(height)));
}

void QtHost::set_timer_interval(int milliseconds) {
    if (milliseconds < 0) throw Failure(FailureNumber::invalid_property_value);
    if (milliseconds == 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(milliseconds);
}

void QtHost::message_box(const std::string& prompt) {
    // The box only ever precedes the end: no tick may run behind it.
    m_timer.stop();
    flush_caption();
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

int QtHost::to_pixels_x(float twips) const { return int(std::lround(twips / m_twips_x)); }

int QtHost::to_pixels_y(float twips) const { return int(std::lround(twips / m_twips_y)); }

}  // namespace vimbra
