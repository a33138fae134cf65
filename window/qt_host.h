#pragma once
// The host on Qt Widgets: the player's window with its picture element, the
// step timer, the message box, the script reader and the sounds.

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/host.h"
#include "engine/script_reader.h"
#include "window/keys.h"
#include "decoding/decode_ahead.h"
#include "window/player_window.h"
#include "window/position_mark.h"
#include "desktop/remote_show.h"
#include "desktop/screen_awake.h"

class QEventLoop;
class QScreen;

namespace vimbra {

// The largest outer width or height, in device pixels, a window may be
// given: the most that X11's 16-bit window measures hold.
inline constexpr int max_window_side = 32767;

// The state the window starts in.
enum class StartState { normal, maximized, full_screen };

class QtHost final : public Host, public RemoteShow {
public:
    // Creates the window with its picture element and the step timer
    // (interval 1 ms, running once the event loop runs). Needs a
    // QApplication.
    explicit QtHost(std::unique_ptr<Sounds> sounds);
    ~QtHost() override;

    // The tick procedure; ticks never overlap and stop once the program ends
    // or a message box is open.
    void set_tick_handler(std::function<void()> handler) { m_on_tick = std::move(handler); }
    // Called when the window's state changes, or its size while maximized or
    // full screen, to place the picture again.
    void set_replace_handler(std::function<void()> handler) { m_on_replace = std::move(handler); }
    // Called when the picture a step waits for may have come (see
    // Host::picture_ready), under the same rule as ticks.
    void set_arrival_handler(std::function<void()> handler) { m_on_arrival = std::move(handler); }
    // Called for next, back and pause, from keys and clicks; the host itself
    // quits and toggles full screen. Like ticks, never while a step or the
    // message box is under way, nor after the end.
    void set_command_handler(std::function<void(KeyCommand)> handler) { m_on_command = std::move(handler); }
    // Called to go to a picture by its number, typed in digits then Return;
    // under the same rule as commands.
    void set_go_to_handler(std::function<void(long)> handler) { m_on_go_to = std::move(handler); }
    // What the desktop's services see of the show (RemoteShow).
    void set_change_handler(std::function<void()> handler) override { m_on_change = std::move(handler); }
    const ShownPicture& shown_picture() const override { return m_shown; }
    QString shown_title() const override;
    bool paused() const override { return m_paused; }
    bool ending() const override { return m_quit || m_box_loop != nullptr; }
    int hold_remaining() const override;
    bool full_screen() const override { return m_window.isFullScreen(); }
    void raise() override;
    // Shows the window in `state` on `screen` (the primary one when null).
    void show_window(StartState state = StartState::normal, QScreen* screen = nullptr);
    // The size, in device pixels, that a picture shown in `state` on
    // `screen` will be fitted within, before the window has even appeared.
    static QSize expected_shown_within(StartState state, QScreen* screen);
    // Where the show's picture stands among the picture lines, and their
    // count: `source` fills in those two, the host the rest.
    void set_position_source(std::function<Whereabouts()> source) { m_position_source = std::move(source); }
    Whereabouts whereabouts() const;
    const PositionMark& position_mark() const { return m_mark; }
    // Takes a key as the window does: another window of the show (the
    // presenter view) sends its keys here.
    void key_pressed(int key, Qt::KeyboardModifiers modifiers);
    // The decode-ahead, for a look at what it has decoded; null without one.
    const DecodeAhead* decode_ahead() const { return m_decode_ahead.get(); }
    // Runs a key's command as the key would.
    void command(KeyCommand command) override;
    // Goes to the picture numbered `number`, as typing it and Return would.
    void go_to(long number);
    // Pictures are asked of `decode_ahead`, which the host tells when the
    // script moved, the show stopped and the window was painted.
    void set_decode_ahead(std::unique_ptr<DecodeAhead> decode_ahead);
    // Told where the show stands after every step and command, as the box
    // opens and at the end, to keep the screen awake while a picture holds.
    void set_screen_awake(std::unique_ptr<ScreenAwake> awake);
    PlayerWindow& window() { return m_window; }
    bool has_quit() const { return m_quit; }
    double twips_per_pixel_x() const { return m_twips_x; }
    double twips_per_pixel_y() const { return m_twips_y; }

    void quit(int exit_status) override;
    void write_diagnostic(std::string_view text) override;

    void open_script(const std::string& path) override;
    std::string_view next_script_line() override;
    void close_script() override;
    long script_line_number() const override { return m_script ? m_script->line_number() : 0; }
    std::optional<LineStart> script_line_start() const override;
    void seek_script(LineStart start) override;
    // Whether the open script starts as text does (ScriptReader::looks_like_text()).
    bool script_looks_like_text();
    const std::string& script_folder() const override { return m_script_folder; }
    bool script_is_folder() const override { return m_script_is_folder; }

    void set_title(const std::string& title) override;
    Twips outer_width() const override;
    Twips outer_height() const override;
    void set_outer_size(Twips width, Twips height) override;
    Twips client_width() const override;
    Twips client_height() const override;
    WindowState window_state() const override;

    void set_picture_stretched(bool stretched) override;
    void load_picture(const std::string& file_name) override;
    bool picture_ready(const std::string& file_name) override;
    void check_picture(const std::string& file_name) override;
    Twips picture_width() const override;
    Twips picture_height() const override;
    Twips picture_natural_width() const override;
    Twips picture_natural_height() const override;
    void set_picture_geometry(Twips left, Twips top, Twips width, Twips height) override;

    void set_timer_interval(int milliseconds) override;
    void set_paused(bool paused) override;
    void message_box(const std::string& prompt) override;
    Sounds& sounds() override { return *m_sounds; }

private:
    void tick();
    void user_closed();
    void reshaped(bool state_changed);
    // The start's state as the window's own from here on, whatever the
    // compositor has said of it.
    void confirm_start();
    // Runs `action` as a step runs: measures read afresh, the title flushed
    // after; nothing while a step or the box is under way or after the end.
    void between_steps(const std::function<void()>& action);
    void toggle_full_screen();
    void tell_screen_awake();
    // After a state change the picture may be shown larger than the pixels
    // it was decoded with: it is decoded again for its new size, on a
    // worker, and pixels_refined() takes the result.
    void refine_pixels();
    void pixels_refined();
    // The decode-ahead may have the picture a step waits for.
    void picture_arrived();
    // The picture on show, as the decode-ahead may keep it.
    DecodeAhead::OnShow on_show() const;
    // The title reaches the window system once per step, and before a
    // picture is waited for or loads: nothing else can show it while a step
    // runs, and a long run of lines would otherwise set it for every line.
    // True when it was set anew.
    bool flush_title();
    // Says once per show, at the first picture larger than the screen in
    // the normal state, that only part of it shows and how to see it whole.
    void tell_if_larger_than_screen();
    struct Measures {
        Twips outer_width, outer_height, client_width, client_height;
    };
    // The window's measures, read once per step: only the step itself can
    // change them while it runs, and it forgets them when it does.
    const Measures& measures() const;
    // The size a picture loaded now would be shown within; invalid for its
    // natural size.
    QSize shown_within() const;
    // The part of a picture shown at natural size at the picture element's
    // place that lies on the window's screen, in the picture's coordinates.
    QRect on_screen_part() const;
    int to_pixels_x(Twips twips) const;
    int to_pixels_y(Twips twips) const;

    std::unique_ptr<Sounds> m_sounds;
    std::unique_ptr<ScreenAwake> m_awake;
    std::unique_ptr<DecodeAhead> m_decode_ahead;
    PlayerWindow m_window;
    PositionMark m_mark{m_window, [this] { return whereabouts(); }};
    std::function<Whereabouts()> m_position_source;
    QTimer m_timer;
    std::unique_ptr<ScriptReader> m_script;
    std::string m_script_folder;
    bool m_script_is_folder = false;
    std::function<void()> m_on_tick;
    std::function<void()> m_on_replace;
    std::function<void()> m_on_arrival;
    bool m_waiting = false;  // a step waits for its picture
    std::unique_ptr<PicturePrefetch> m_refine;  // the picture on show, decoded again with more pixels
    QSize m_refine_within;
    qint64 m_refine_key = 0;  // the pixels it replaces
    std::function<void(KeyCommand)> m_on_command;
    std::function<void(long)> m_on_go_to;
    long m_typed = 0;  // the picture number typed so far; 0 for none
    WheelSteps m_wheel;
    std::function<void()> m_on_change;
    ShownPicture m_shown;
    std::string m_picture_file;  // the picture shown, for decoding it again
    bool m_picture_animated = false;  // it came with an animation: its file's first frame is not what is shown
    int m_paused_remaining = -1;  // the count left when paused; -1 when none runs
    bool m_maximized_before_full_screen = false;
    QSize m_asked_size;       // the client size the window was last fitted to
    QElapsedTimer m_restored;  // since the window last returned to the normal state
    // A Wayland compositor (sway) answers a window that asks to start full
    // screen or maximized with a first word of the normal state, before it
    // maps the window in the state asked for. Until it has shown the window
    // in that state (or for start_answer_ms), that word is not the window's
    // state: the first picture would be fitted to a normal window, and the
    // window kept at that size once full screen.
    bool m_start_unconfirmed = false;
    std::string m_title;
    bool m_title_pending = false;
    bool m_told_larger = false;
    bool m_in_tick = false;
    bool m_paused = false;
    bool m_quit = false;
    QEventLoop* m_box_loop = nullptr;
    mutable std::optional<Measures> m_measures;
    double m_twips_x = 15.0;
    double m_twips_y = 15.0;
};

// The window title as Qt must be given it: Qt reads "[*]" as the
// modified-document marker, so a literal one is doubled; a title longer
// than max_title_bytes is cut there and ends in an ellipsis; an empty one
// becomes a blank.
inline constexpr std::size_t max_title_bytes = 4096;
QString window_title_text(const std::string& title);

}  // namespace vimbra
