#pragma once
// The show as the desktop's services see it: commands in, state and changes
// out. The window implements it; a service sees nothing else of the window,
// so it can be tested against a fake of its own.

#include <QString>
#include <functional>
#include <string>

#include "engine/command.h"

namespace vimbra {

// The picture on show, as the step that loaded it left it.
struct ShownPicture {
    long line = 0;     // its script line; 0 before the first picture
    std::string name;  // the name on its line, as the title shows it
    std::string path;  // the file the picture loader was given: the name as it was found
    int hold_ms = 0;   // its hold time; 0 holds it for good
};

class RemoteShow {
public:
    virtual ~RemoteShow() = default;

    // Runs a command as its key would: refused where the key is (during a
    // step, behind the message box, after the end).
    virtual void command(KeyCommand command) = 0;
    virtual const ShownPicture& shown_picture() const = 0;
    // The shown picture's name as the title bar shows it.
    virtual QString shown_title() const = 0;
    virtual bool paused() const = 0;
    // Whether the show is over: the message box is open, or it has quit.
    virtual bool ending() const = 0;
    // What is left of the hold on show in milliseconds; -1 when no count
    // runs (a hold of 0, or the end).
    virtual int hold_remaining() const = 0;
    virtual bool full_screen() const = 0;
    // Brings the window to the front, restored when minimized; nothing once
    // it is gone.
    virtual void raise() = 0;
    // Called once anything a remote control shows may have changed: after a
    // step or a command, as the window's state changes and as the message
    // box opens. One handler; null removes it.
    virtual void set_change_handler(std::function<void()> handler) = 0;
};

}  // namespace vimbra
