#include "player/step.h"

#include <algorithm>
#include <new>

#include "display/placement.h"
#include "display/window.h"
#include "engine/cue.h"
#include "engine/folder_listing.h"
#include "engine/open_file.h"
#include "engine/passed_over.h"
#include "engine/printable.h"

namespace vimbra {

namespace {

// The name a line that did not parse would have had: its text before the
// first comma, without the blanks around it.
std::string name_before_comma(std::string_view line) {
    line = line.substr(0, line.find(','));
    auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(line.substr(first, line.find_last_not_of(' ') - first + 1));
}

// The file a line's name opens: a folder's pictures are inside it, never
// one of the same name in the working folder.
std::string path_of(const Host& host, const std::string& name) {
    if (host.script_is_folder()) return host.script_folder() + "/" + name;
    return media_path(name, host.script_folder());
}

// The step timer's interval for a hold time: fails with 6 beyond 32 seconds
// and with 380 below 0, as setting it would.
int hold_interval(const Cue& cue) {
    int interval = (cue.hold_time * Short::of(1000)).value();
    if (interval < 0) throw Failure(FailureNumber::invalid_property_value);
    return interval;
}

// A load that failed leaves the picture before in the element, but no longer
// stretched: in a maximized window it was, and must show as it did.
void keep_picture_before(Host& host) {
    if (host.window_state() == WindowState::maximized && host.picture_natural_width() != 0) {
        host.set_picture_stretched(true);
    }
}

// A picture line that failed, passed over: said on standard error as the
// error ending would say it, when that is news, and remembered as the
// round's last failure.
void pass_over(Host& host, Round& round, Journal& journal, std::string_view line, const Failure& failure,
               ScriptPlace place) {
    std::string report = failure_report(failure, place);
    if (journal.news(place.line, line, report)) host.write_diagnostic(report);
    round.last_failure = failure;
}

// Ends a round in which every picture line failed: nothing would ever show.
void every_picture_failed(Host& host, const Failure& last) {
    host.write_diagnostic("no picture line of the script could be shown; the show ends");
    host.message_box(failure_prompt(last));
    host.close_script();
    host.quit(1);
}

// A picture line that failed, passed over: the picture before stays.
void pass_over_picture(Host& host, Round& round, Journal& journal, std::string_view line, const Failure& failure,
                       ScriptPlace place) {
    keep_picture_before(host);
    pass_over(host, round, journal, line, failure, place);
}

// Loads and places the picture of `cue` (opened as `path`) and sets its
// hold: true once the step ends with it on show, false when it was passed
// over (keep going) and the step reads on. Other failures pass.
bool show_picture(Host& host, const Course& course, Round& round, Journal& journal, std::string_view line,
                  const Cue& cue, const std::string& path, ScriptPlace place) {
    BorderAllowance border = measure_border_allowance(host);
    if (course.keep_going) {
        // The hold is checked before the load, so that the picture before
        // stays when the line is passed over.
        int interval = 0;
        try {
            interval = hold_interval(cue);
            load_at_natural_size(host, path);
        } catch (...) {
            pass_over_picture(host, round, journal, line, current_failure(), place);
            return false;
        }
        place_picture(host, border);
        host.set_timer_interval(interval);
    } else {
        load_at_natural_size(host, path);
        place_picture(host, border);
        host.set_timer_interval((cue.hold_time * Short::of(1000)).value());
    }
    ++round.pictures_shown;
    journal.worked(place.line);
    return true;
}

// Where the step waiting for its picture stands in the script.
ScriptPlace waiting_place(const Host& host, const Waiting& waiting) {
    return ScriptPlace{host.script_line_number(), &waiting.cue.file_name, host.script_folder()};
}

}  // namespace

void play_step(Host& host) {
    Journal journal;
    play_step(host, journal);
}

void play_step(Host& host, Journal& journal) {
    Round round;
    play_step(host, Course{}, round, journal);
}

void play_step(Host& host, const Course& course, Round& round, Journal& journal) {
    round.began_anew = false;
    // What a failure is reported with: whether this pass has read its line,
    // and the line's cue once it has parsed.
    bool line_read = false;
    bool parsed = false;
    Cue cue{};
    auto place = [&] {
        return ScriptPlace{line_read ? host.script_line_number() : 0, parsed ? &cue.file_name : nullptr,
                           host.script_folder()};
    };
    try {
        bool go_on = true;
        while (go_on) {
            line_read = parsed = false;
            std::string_view line;
            try {
                line = host.next_script_line();
            } catch (const Failure& failure) {
                if (!failure.is(FailureNumber::input_past_end)) throw;
                if (round.pictures_shown == 0 && round.last_failure) {
                    round.ended = true;
                    every_picture_failed(host, *round.last_failure);
                    return;
                }
                // A round that showed nothing would only start another like it.
                if (!course.loop || round.pictures_shown == 0) throw;
                // Opened again, so that a script edited during a round plays
                // as edited from the next one on.
                host.close_script();
                host.open_script(course.script_path);
                round = Round{};
                round.began_anew = true;
                continue;
            }
            line_read = true;
            if (course.keep_going) {
                try {
                    cue = show_cue(line, host.script_is_folder(), course.hold);
                } catch (const Failure& failure) {
                    cue = Cue{name_before_comma(line), Short::of(0), Kind::other};
                    cue.kind = kind_of(cue.file_name);
                    if (cue.kind != Kind::picture) throw;
                    ++round.picture_lines;
                    host.set_title(cue.file_name);
                    pass_over(host, round, journal, line, failure,
                              ScriptPlace{host.script_line_number(), &cue.file_name, host.script_folder()});
                    continue;
                }
            } else {
                cue = show_cue(line, host.script_is_folder(), course.hold);
            }
            parsed = true;
            host.set_title(cue.file_name);
            switch (cue.kind) {
                case Kind::wave:
                    host.sounds().play_wave(path_of(host, cue.file_name), host.script_line_number());
                    break;
                case Kind::midi:
                    host.sounds().play_midi(path_of(host, cue.file_name), host.script_line_number());
                    break;
                case Kind::picture: {
                    ++round.picture_lines;
                    std::string path = path_of(host, cue.file_name);
                    if (course.keep_going) {
                        try {
                            hold_interval(cue);
                        } catch (...) {
                            pass_over_picture(host, round, journal, line, current_failure(), place());
                            break;
                        }
                    }
                    if (!host.picture_ready(path)) {
                        // The window's thread does not wait for a decode:
                        // the step goes on when the host has the picture.
                        round.waiting = Waiting{cue, std::move(path), std::string(line)};
                        go_on = false;
                        break;
                    }
                    go_on = !show_picture(host, course, round, journal, line, cue, path, place());
                    break;
                }
                case Kind::other:
                    if (auto passed = passed_over(line, cue)) {
                        long number = host.script_line_number();
                        if (journal.news(number, line, passed->text)) {
                            host.write_diagnostic("line " + std::to_string(number) + ": " + passed->text);
                        }
                    }
                    break;
            }
        }
    } catch (...) {
        round.ended = true;
        error_ending(host, current_failure(), place());
    }
}

void finish_step(Host& host, const Course& course, Round& round, Journal& journal) {
    if (!round.waiting) return;
    // A copy: the place names its name, which must outlive round.waiting.
    const Waiting waiting = *round.waiting;
    ScriptPlace place = waiting_place(host, waiting);
    bool read_on = false;
    try {
        if (!host.picture_ready(waiting.path)) return;
        round.waiting.reset();
        read_on = !show_picture(host, course, round, journal, waiting.line, waiting.cue, waiting.path, place);
    } catch (...) {
        round.waiting.reset();
        round.ended = true;
        error_ending(host, current_failure(), place);
        return;
    }
    if (read_on) play_step(host, course, round, journal);
}

void pass_picture(Host& host, const Course& course, Round& round, Journal& journal) {
    if (!round.waiting) return;
    Waiting waiting = std::move(*round.waiting);
    round.waiting.reset();
    ScriptPlace place = waiting_place(host, waiting);
    try {
        if (course.keep_going) {
            try {
                hold_interval(waiting.cue);
                host.check_picture(waiting.path);
            } catch (...) {
                pass_over(host, round, journal, waiting.line, current_failure(), place);
                play_step(host, course, round, journal);
                return;
            }
        } else {
            // In the order a load, then the hold, would meet them.
            host.check_picture(waiting.path);
            hold_interval(waiting.cue);
        }
        ++round.pictures_shown;
        journal.worked(place.line);
    } catch (...) {
        round.ended = true;
        error_ending(host, current_failure(), place);
    }
}

std::string failure_report(const Failure& failure, ScriptPlace place) {
    if (place.line == 0) return failure_message(failure);
    std::string report = "line " + std::to_string(place.line) + ": ";
    if (place.name != nullptr) report += '"' + printable(*place.name) + "\": ";
    report += failure_message(failure);
    if (place.name != nullptr) {
        report += not_found_note(*place.name, failure, std::string(place.script_folder));
    }
    return report;
}

void report_failure(Host& host, const Failure& failure, ScriptPlace place) {
    host.write_diagnostic(failure_report(failure, place));
    host.message_box(failure_prompt(failure));
}

void error_ending(Host& host, const Failure& failure, ScriptPlace place) {
    report_failure(host, failure, place);
    host.close_script();
    host.quit(failure.is(FailureNumber::input_past_end) ? 0 : 1);
}

}  // namespace vimbra
