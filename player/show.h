#pragma once
// What the person at the show does beyond watching: stepping on or back,
// pausing, and changing the window's state under the picture. None of it
// runs inside a step: the host calls these between steps, never while a
// step or the error ending's message box is under way, and never after the
// end.

#include <vector>

#include "engine/host.h"

namespace vimbra {

// Places the picture on screen again after the window changed state, or
// changed size while maximized or full screen, by the rules of a step:
// scaled and centred in a maximized window, at the origin with the window
// fitted to it otherwise. Nothing happens before the first picture. A
// failure takes the error ending.
void replace_picture(Host& host);

// The show's steps, with the commands that drive it.
class Show {
public:
    explicit Show(Host& host) : m_host(host) {}

    // One step, as on a tick of the step timer.
    void step();
    // Ends the hold at once: the step runs as when its time is up. A paused
    // show resumes.
    void next();
    // Shows the picture shown before this one again, and the show plays on
    // from its line. Nothing at the first picture, or when the script cannot
    // be read again (a pipe). A paused show resumes.
    void back();
    // Holds the picture past its hold time, or lets the hold run on with
    // what was left of it.
    void toggle_pause();
    bool paused() const { return m_paused; }
    // Whether back() would show a picture: there is one before this one,
    // and the script can be read again from it.
    bool can_go_back() const { return m_shown.size() >= 2; }

private:
    void resume();

    Host& m_host;
    std::vector<LineStart> m_shown;  // where each picture line shown starts
    bool m_paused = false;
};

}  // namespace vimbra
