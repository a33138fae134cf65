#include "app/check.h"

#include "app/startup.h"
#include "engine/cue.h"
#include "host/line_input.h"

namespace vimbra {
int run_check(std::string_view argument, std::ostream& out, std::ostream& err) {
    std::unique_ptr<LineFile> script;
    try {
        script = std::make_unique<LineFile>(script_path(argument));
    } catch (const Failure& failure) {
        err << "vimbra: " << failure_message(failure) << '\n';
        return 2;
    }
    for (long line_number = 1;; ++line_number) {
        try {
            Cue cue = parse_line(script->read_line());
            out << line_number << '\t' << kind_name(cue.kind) << '\t' << cue.hold_time.value() << '\t'
                << cue.file_name << '\n';
        } catch (const Failure& failure) {
            if (failure.is(FailureNumber::input_past_end)) return 0;
            err << "vimbra: line " << line_number << ": " << failure_message(failure)
                << '\n';
            return 1;
        }
    }
}

}  // namespace vimbra
