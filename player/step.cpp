#include "player/step.h"

#include <new>

#include "display/placement.h"
#include "display/window.h"
#include "engine/cue.h"
#include "engine/open_file.h"
#include "engine/printable.h"

namespace vimbra {

void play_step(Host& host) {
    // What a failure is reported with: whether this pass has read its line,
    // and the line's cue once it has parsed.
    bool line_read = false;
    bool parsed = false;
    Cue cue{};
    auto place = [&] {
        return ScriptPlace{line_read ? host.script_line_number() : 0, parsed ? &cue.file_name : nullptr};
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
                    host.sounds().play_wave(cue.file_name, host.script_line_number());
                    break;
                case Kind::midi:
                    host.sounds().play_midi(cue.file_name, host.script_line_number());
                    break;
                case Kind::picture:
                    go_on = false;
                    load_at_natural_size(host, cue.file_name);
                    place_picture(host, border);
                    host.set_timer_interval((cue.hold_time * Short::of(1000)).value());
                    break;
                case Kind::other:
                    break;
            }
        }
    } catch (...) {
        error_ending(host, current_failure(), place());
    }
}

std::string failure_report(const Failure& failure, ScriptPlace place) {
    if (place.line == 0) return failure_message(failure);
    std::string report = "line " + std::to_string(place.line) + ": ";
    if (place.name != nullptr) report += '"' + printable(*place.name) + "\": ";
    report += failure_message(failure);
    if (place.name != nullptr) {
        std::string folder = looked_in(*place.name, failure);
        if (!folder.empty()) report += " (looked in " + printable(folder) + ")";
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
