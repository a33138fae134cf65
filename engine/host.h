#pragma once
// Every operation the player takes from its host. The engine and the display
// code talk to the platform only through this interface, so tests can drive
// them with a recording fake and the Qt implementation stays in one place.
//
// Every operation reports trouble by throwing vimbra::Failure with the host's
// number and description. Window and picture measures are singles in twips.

#include <string>
#include <string_view>

#include "engine/failure.h"
#include "engine/sounds.h"

namespace vimbra {

enum class WindowState { normal = 0, minimized = 1, maximized = 2 };

class Host {
public:
    virtual ~Host() = default;

    // Program
    // The command-line argument text, as the player was given it.
    virtual std::string command_line() const = 0;
    // Stops the program: no further ticks or events, files closed, sounds
    // stopped; the process leaves with exit_status once control returns to
    // the event loop.
    virtual void end(int exit_status) = 0;
    // One line on standard error, for a person at a terminal.
    virtual void write_error_line(std::string_view text) = 0;

    // Sequential text input by file number. A line comes without its
    // terminator (CR, CR LF or LF), byte for byte, and stays valid until the
    // next read of that number; reading past the last line fails with 62.
    virtual void open_file(int file_number, const std::string& path) = 0;
    virtual std::string_view line_input(int file_number) = 0;
    virtual void close_file(int file_number) = 0;

    // Window frmVimbra. Setting a size the window system cannot take fails
    // with 380.
    virtual void set_caption(const std::string& caption) = 0;
    virtual float outer_width() const = 0;
    virtual float outer_height() const = 0;
    virtual void set_outer_size(float width, float height) = 0;
    virtual float client_width() const = 0;
    virtual float client_height() const = 0;
    virtual WindowState window_state() const = 0;

    // Picture element Image1. While the stretch flag is off, a new picture
    // gives the element the picture's natural size; while it is on, the
    // picture is drawn scaled to the element's size.
    virtual void set_image_stretch(bool stretch) = 0;
    // Loads the named file with the picture loader and makes it Image1's
    // picture. Fails with 53, 70, 75, 76, 481 or 7; a failed load leaves
    // Image1 as it was.
    virtual void load_image_picture(const std::string& file_name) = 0;
    virtual float image_width() const = 0;
    virtual float image_height() const = 0;
    virtual void move_image(float left, float top, float width, float height) = 0;

    // Step timer Timer1. Setting the interval starts the count anew; 0 stops
    // the ticks; a negative interval fails with 380.
    virtual void set_timer_interval(int milliseconds) = 0;

    // A modal box with the prompt and an OK button, titled with the
    // application title; returns when the user dismisses it.
    virtual void message_box(const std::string& prompt) = 0;

    // The multimedia library's sound functions.
    virtual Winmm& winmm() = 0;
};

}  // namespace vimbra
