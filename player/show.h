#pragma once
// What the person at the show does beyond watching: stepping on or back,
// pausing, and changing the window's state under the picture. None of it
// runs inside a step: the host calls these between steps, never while a
// step or the error ending's message box is under way, and never after the
// end.

#include <utility>
#include <vector>

#include "engine/host.h"
#include "player/step.h"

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
    // Runs on past the script as `course` says (loop, keep going).
    explicit Show(Host& host, Course course = {}) : m_host(host), m_course(std::move(course)) {}

    // One step, as on a tick of the step timer; a step still waiting for
    // its picture goes on instead.
    void step();
    // The host may have the picture a step waits for now: the step goes on.
    void picture_arrived();
    // Whether a step waits for its picture.
    bool waiting() const { return m_round.waiting.has_value(); }
    // Ends the hold at once: the step runs as when its time is up. A paused
    // show resumes. A step still waiting for its picture ends without it
    // (pass_picture) first, as do back and first.
    void next();
    // Shows the picture shown before this one again, and the show plays on
    // from its line. Nothing at the first picture of the script, or of a
    // round when it loops, or when the script cannot be read again (a
    // pipe). A paused show resumes.
    void back();
    // Goes back to the first picture the show played, and the show plays on
    // from its line. Nothing at the first picture, or when the script cannot
    // be read again. A paused show resumes.
    void first();
    // Opens the script again (lists the folder again) and plays it from its
    // first picture at once, as it now stands; what was said of its lines
    // may be said again. A script that cannot be opened ends the show with
    // its failure, said as at start-up. A paused show resumes.
    void start_over();
    // Goes to the picture line `number` of the script, counted from 1 among
    // its picture lines, or to the last when there are fewer, and the show
    // plays on from its line; back then shows the picture line before it.
    // Nothing when the script cannot be read again, which is said once. A
    // paused show resumes.
    void go_to(long number);
    // Goes to the script's last picture line, as go_to() does.
    void last();
    // The number of the picture on show among the round's picture lines,
    // counted from 1; 0 before the first.
    long position() const { return m_round.picture_lines; }
    // Holds the picture past its hold time, and the sounds where they are,
    // or lets the hold and the sounds run on with what was left of them.
    void toggle_pause();
    bool paused() const { return m_paused; }
    // Whether back() would show a picture: there is one before this one
    // (or one on show, while a step waits for its picture), and the script
    // can be read again from it.
    bool can_go_back() const { return m_shown.size() >= (m_round.waiting ? 1U : 2U); }

private:
    // Where a picture line shown starts, and its number among picture lines.
    struct Shown {
        LineStart start;
        long number = 0;
    };
    void resume();
    // Plays on from the picture line that m_shown holds last.
    void replay_last();
    // Whether the script can be read again from a picture line; says once
    // when it cannot, since the keys that need it then do nothing.
    bool can_read_again();
    // Records where the picture line shown starts, once a step is over.
    void record();
    // Ends a step that waits for its picture without it; false once the
    // show has ended.
    bool pass_waiting();

    Host& m_host;
    Course m_course;
    Round m_round;
    std::vector<Shown> m_shown;      // the picture lines shown, or gone past by go_to()
    bool m_told_unreadable = false;
    Journal m_journal;               // what has been said of the script's lines
    bool m_paused = false;
};

}  // namespace vimbra
