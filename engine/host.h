#pragma once
// Every operation the player takes from its platform. The step and the
// display code talk to the platform only through this interface, so tests can
// drive them with a recording fake and the Qt implementation stays in one
// place.
//
// Every operation reports trouble by throwing vimbra::Failure with the
// catalogue's number and description.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/failure.h"
#include "engine/script_reader.h"
#include "engine/sounds.h"

namespace vimbra {

// The program's name, as the message box and the desktop show it.
inline constexpr const char* application_title = "Vimbra";

// Window and picture measures: 1440 twips to the logical inch, so 15 to a
// pixel at 96 dots per inch. Single precision, as every computation on them
// expects.
using Twips = float;

// A full-screen window counts as maximized: its picture is scaled to fit.
enum class WindowState { normal = 0, minimized = 1, maximized = 2 };

class Host {
public:
    virtual ~Host() = default;

    // Program
    // Stops the program: no further ticks or events, the script closed,
    // sounds stopped; the process leaves with exit_status once control
    // returns to the event loop.
    virtual void quit(int exit_status) = 0;
    // One line on standard error for a person at a terminal: the program's
    // name, then `text`.
    virtual void write_diagnostic(std::string_view text) = 0;

    // The script, read line by line. A line comes without its terminator
    // (CR, CR LF or LF), byte for byte, and stays valid until the next read;
    // reading past the last line fails with 62, reading with no script open
    // with 52.
    virtual void open_script(const std::string& path) = 0;
    virtual std::string_view next_script_line() = 0;
    virtual void close_script() = 0;
    // The number of the script line read last, counting from 1; 0 before
    // the first.
    virtual long script_line_number() const = 0;
    // Where the line read last starts in the script; nothing when the
    // script cannot be read again from there (a pipe, UTF-16) or is not open.
    virtual std::optional<LineStart> script_line_start() const = 0;
    // Reads on from a place script_line_start() gave.
    virtual void seek_script(LineStart start) = 0;
    // Where relative names are looked for when the working folder does not
    // have them (script_folder_of() the script); empty for none.
    virtual const std::string& script_folder() const = 0;

    // The window. Setting a size the window system cannot take fails with 380.
    virtual void set_title(const std::string& title) = 0;
    virtual Twips outer_width() const = 0;
    virtual Twips outer_height() const = 0;
    virtual void set_outer_size(Twips width, Twips height) = 0;
    virtual Twips client_width() const = 0;
    virtual Twips client_height() const = 0;
    virtual WindowState window_state() const = 0;

    // The picture element. While it is not stretched, a new picture gives the
    // element the picture's natural size; while it is, the picture is drawn
    // scaled to the element's size.
    virtual void set_picture_stretched(bool stretched) = 0;
    // Loads the named file with the picture loader and makes it the
    // element's picture. Fails with 53, 70, 75, 76, 481 or 7; a failed load
    // leaves the element as it was.
    virtual void load_picture(const std::string& file_name) = 0;
    // Whether load_picture() would have the named file's picture at once.
    // When not, it is being decoded elsewhere, and the host tells the show
    // when to ask again (ready or failed); meanwhile no tick comes.
    virtual bool picture_ready(const std::string& file_name) = 0;
    // Fails as load_picture() would for a file that cannot be opened, or
    // whose header claims no picture the loader decodes or one too large;
    // decodes nothing. For a picture that a later key has passed already.
    virtual void check_picture(const std::string& file_name) = 0;
    virtual Twips picture_width() const = 0;
    virtual Twips picture_height() const = 0;
    // The natural size of the element's picture, whatever the element's
    // size; 0 by 0 until a picture has been loaded.
    virtual Twips picture_natural_width() const = 0;
    virtual Twips picture_natural_height() const = 0;
    virtual void set_picture_geometry(Twips left, Twips top, Twips width, Twips height) = 0;

    // The step timer. Setting the interval starts the count anew from the
    // moment it is set, so the next tick comes one interval after the set,
    // however long the step took before it: a picture loaded slowly still
    // stays its whole hold. 0 stops the ticks; a negative interval fails
    // with 380.
    virtual void set_timer_interval(int milliseconds) = 0;
    // Holds the count where it is and marks the window as paused; resuming
    // lets it run on with what was left.
    virtual void set_paused(bool paused) = 0;

    // A modal box with the prompt and an OK button, titled with the
    // application title; returns when the user dismisses it.
    virtual void message_box(const std::string& prompt) = 0;

    virtual Sounds& sounds() = 0;
};

}  // namespace vimbra
