#include "player/show.h"

#include <limits>
#include <new>

#include "display/placement.h"
#include "display/window.h"
#include "engine/open_file.h"
#include "engine/picture_lines.h"
#include "player/step.h"

namespace vimbra {

void replace_picture(Host& host) {
    Twips width = host.picture_natural_width(), height = host.picture_natural_height();
    if (width == 0 && height == 0) return;
    try {
        BorderAllowance border = measure_border_allowance(host);
        // The placement starts from the natural size, as after a load.
        host.set_picture_stretched(false);
        host.set_picture_geometry(0, 0, width, height);
        place_picture(host, border);
    } catch (...) {
        error_ending(host, current_failure());
    }
}

void Show::step() {
    if (m_round.waiting) {
        finish_step(m_host, m_course, m_round, m_journal);
    } else {
        play_step(m_host, m_course, m_round, m_journal);
    }
    record();
}

void Show::picture_arrived() {
    if (m_round.waiting) step();
}

void Show::record() {
    // Back stays within a round: the lines before belong to a script that
    // may have changed since.
    if (m_round.began_anew) m_shown.clear();
    m_round.began_anew = false;
    // A picture still to come is not shown yet: back from it goes to the
    // picture on show.
    if (m_round.waiting || m_round.ended) return;
    // Otherwise the step has read a picture line last.
    auto start = m_host.script_line_start();
    try {
        if (start && (m_shown.empty() || m_shown.back().start != *start)) {
            m_shown.push_back({*start, m_round.picture_lines});
        }
    } catch (...) {
        m_round.ended = true;
        error_ending(m_host, current_failure());
    }
}

bool Show::pass_waiting() {
    // Each step still runs in its order, without the pixels no one would see.
    while (m_round.waiting && !m_round.ended) {
        pass_picture(m_host, m_course, m_round, m_journal);
        record();
    }
    return !m_round.ended;
}

void Show::next() {
    resume();
    if (pass_waiting()) step();
}

void Show::back() {
    if (!can_read_again() || !pass_waiting() || m_shown.size() < 2) return;
    m_shown.pop_back();
    replay_last();
}

void Show::first() {
    if (!can_read_again() || !pass_waiting() || m_shown.size() < 2) return;
    m_shown.resize(1);
    replay_last();
}

void Show::last() { go_to(std::numeric_limits<long>::max()); }

void Show::go_to(long number) {
    if (number < 1 || !can_read_again() || !pass_waiting() || m_shown.empty()) return;
    resume();
    // The picture lines are counted from the top as the script now stands;
    // those passed on the way are what back then goes through.
    std::vector<Shown> passed;
    try {
        m_host.seek_script({0, 1});
        while (long(passed.size()) < number) {
            std::string_view line;
            try {
                line = m_host.next_script_line();
            } catch (const Failure& failure) {
                if (failure.is(FailureNumber::input_past_end)) break;
                throw;
            }
            if (auto start = m_host.script_line_start(); start && is_picture_line(line)) {
                passed.push_back({*start, long(passed.size()) + 1});
            }
        }
    } catch (...) {
        error_ending(m_host, current_failure());
        return;
    }
    // A script edited down to no picture line: the picture on show is shown again.
    if (!passed.empty()) m_shown = std::move(passed);
    replay_last();
}

void Show::replay_last() {
    resume();
    Shown from = m_shown.back();
    m_shown.pop_back();  // the step records it again
    try {
        m_host.seek_script(from.start);
    } catch (...) {  // restarting the decoding ahead may fail to get a thread
        m_round.ended = true;
        error_ending(m_host, current_failure());
        return;
    }
    m_round.picture_lines = from.number - 1;
    step();
}

void Show::start_over() {
    resume();
    m_host.close_script();
    try {
        m_host.open_script(m_course.script_path);
    } catch (...) {
        Failure failure = current_failure();
        m_host.write_diagnostic(script_failure_report(m_course.script_path, failure));
        m_host.message_box(failure_prompt(failure));
        m_host.quit(1);
        return;
    }
    try {
        // From the top: the decoding ahead starts over with it.
        m_host.seek_script(LineStart{0, 1});
    } catch (const Failure&) {
        // A script that cannot be read again is read on from its first line all the same.
    }
    m_round = Round{};
    m_shown.clear();
    m_journal = Journal{};
    step();
}

bool Show::can_read_again() {
    // After a picture line a script that gives no place to go back to is a pipe.
    if (m_round.picture_lines == 0 || m_host.script_line_start()) return true;
    if (!m_told_unreadable) {
        m_told_unreadable = true;
        m_host.write_diagnostic("the script is read from a pipe, which cannot be read again: back, Home, End and "
                                "going to a picture do nothing");
    }
    return false;
}

void Show::toggle_pause() {
    m_paused = !m_paused;
    m_host.set_paused(m_paused);
    if (m_paused) {
        m_host.sounds().pause();
    } else {
        m_host.sounds().resume();
    }
}

void Show::resume() {
    if (!m_paused) return;
    m_paused = false;
    m_host.set_paused(false);
    m_host.sounds().resume();
}

}  // namespace vimbra
