#include "player/step.h"

#include <new>

#include "display/placement.h"
#include "display/window.h"
#include "engine/cue.h"

namespace vimbra {

void play_step(Host& host) {
    try {
        bool go_on = true;
        while (go_on) {
            BorderAllowance border = measure_border_allowance(host);
            Cue cue = parse_line(host.next_script_line());
            host.set_title(cue.file_name);
            switch (cue.kind) {
                case Kind::wave:
                    host.sounds().play_wave(cue.file_name);
                    break;
                case Kind::midi:
                    host.sounds().play_midi(cue.file_name);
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
    } catch (const Failure& failure) {
        error_ending(host, failure);
    } catch (const std::bad_alloc&) {
        error_ending(host, Failure(FailureNumber::out_of_memory));
    }
}

void report_failure(Host& host, const Failure& failure) {
    host.write_diagnostic(failure_message(failure));
    host.message_box(failure_prompt(failure));
}

void error_ending(Host& host, const Failure& failure) {
    report_failure(host, failure);
    host.close_script();
    host.quit(failure.is(FailureNumber::input_past_end) ? 0 : 1);
}

}  // namespace vimbra
