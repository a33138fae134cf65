#pragma once
// The host services on Qt Widgets: the window frmVimbra with Image1, the step
// timer Timer1, the message box, the script's line input and the sounds.

#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/host.h"
#include "engine/script_reader.h"
#include "host/picture_prefetch.h"
#include "host/player_window.h"

class QEventLoop;

namespace vimbra {

inline constexpr const char* application_title = "Vimbra";

class QtHost final : public Host {
public:
    // Creates frmVimbra with Image1 and Timer1 (interval 1 ms, running once
    // the event loop runs). Needs a QApplication.
    QtHost(std::string command_line, std::unique_ptr<Winmm> winmm);
    ~QtHost() override;

    // The tick procedure; ticks never overlap and stop once the program ends
    // or a message box is open.
    void set_tick_handler(std::function<void()> handler) { m_on_tick = std::move(handler); }
    void show_window();
    // Pictures are taken from `prefetch` when it has them ready.
    void set_prefetch(std::unique_ptr<PicturePrefetch> prefetch) { m_prefetch = std::move(prefetch); }
    FormWindow& window() { return m_window; }
    bool ended() const { return m_ended; }
    double twips_per_pixel_x() const { return m_twips_x; }
    double twips_per_pixel_y() const { return m_twips_y; }

    std::string command_line() const override { return m_command_line; }
    void end(int exit_status) override;
    void write_error_line(std::string_view text) override;

    void open_file(int file_number, const std::string& path) override;
    std::string_view line_input(int file_number) override;
    void close_file(int file_number) override;

    void set_caption(const std::string& caption) override;
    float outer_width() const override;
    float outer_height() const override;
    void set_outer_size(float width, float height) override;
    float client_width() const override;
    float client_height() const override;
    WindowState window_state() const override;

    void set_image_stretch(bool stretch) override;
    void load_image_picture(const std::string& file_name) override;
    float image_width() const override;
    float image_height() const override;
    void move_image(float left, float top, float width, float height) override;

    void set_timer_interval(int milliseconds) override;
    void message_box(const std::string& prompt) override;
    Winmm& winmm() override { return *m_winmm; }

private:
    void tick();
    void user_closed();
    // The title reaches the window system once per step: nothing can show it
    // while a step runs, and a long run of lines would otherwise set it for
    // every line.
    void flush_caption();
    struct Measures {
        float outer_width, outer_height, client_width, client_height;
    };
    // The window's measures, read once per step: only the step itself can
    // change them while it runs, and it forgets them when it does.
    const Measures& measures() const;
    // The size a picture loaded now would be shown within; invalid for its
    // natural size.
    QSize shown_within() const;
    int to_pixels_x(float twips) const;
    int to_pixels_y(float twips) const;

    std::string m_command_line;
    std::unique_ptr<Winmm> m_winmm;
    std::unique_ptr<PicturePrefetch> m_prefetch;
    FormWindow m_window;
    QTimer m_timer;
    FileTable m_files;
    std::function<void()> m_on_tick;
    std::string m_caption;
    bool m_caption_pending = false;
    bool m_in_tick = false;
    bool m_ended = false;
    QEventLoop* m_box_loop = nullptr;
    mutable std::optional<Measures> m_measures;
    double m_twips_x = 15.0;
    double m_twips_y = 15.0;
};

// The window title as Qt must be given it: Qt reads "[*]" as the
// modified-document marker, so a literal one is doubled; a caption longer
// than max_title_bytes is cut there and ends in an ellipsis.
inline constexpr std::size_t max_title_bytes = 4096;
QString window_title_text(const std::string& caption);

}  // namespace vimbra
