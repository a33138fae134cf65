#include "player/step.h"

#include <algorithm>
#include <new>

#include "display/placement.h"
#include "display/window.h"
#include "engine/cue.h"
#include "engine/open_file.h"
#include "engine/passed_over.h"
#include "engine/printable.h"

namespace vimbra {

void play_step(Host& host) {
    long lines_told = 0;
    play_step(host, lines_told);
}

void play_step(Host& host, long& lines_told) {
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
            BorderAllowance border = measure_border_allowance(host);
            std::string_view line = host.next_script_line();
            line_read = true;
            cue = parse_line(line);
            parsed = true;
            host.set_title(cue.file_name);
            switch (cue.kind) {
                case Kind::wave:
                    host.sounds().play_wave(media_path(cue.file_name, host.script_folder()));
                    break;
                case Kind::midi:
                    host.sounds().play_midi(media_path(cue.file_name, host.script_folder()));
                    break;
                case Kind::picture:
                    go_on = false;
                    load_at_natural_size(host, media_path(cue.file_name, host.script_folder()));
                    place_picture(host, border);
                    host.set_timer_interval((cue.hold_time * Short::of(1000)).value());
                    break;
                case Kind::other:
                    if (long number = host.script_line_number(); number > lines_told) {
                        if (auto passed = passed_over(line, cue)) {
                            host.write_diagnostic("line " + std::to_string(number) + ": " + passed->text);
                        }
                    }
                    break;
            }
            lines_told = std::max(lines_told, host.script_line_number());
        }
    } catch (const Failure& failure) {
        error_ending(host, failure, place());
    } catch (const std::bad_alloc&) {
        error_ending(host, Failure(FailureNumber::out_of_memory), place());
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
