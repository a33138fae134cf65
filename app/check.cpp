#include "app/check.h"

#include <optional>

#include "app/findings.h"
#include "app/startup.h"
#include "engine/cue.h"
#include "engine/script_reader.h"

namespace vimbra {
namespace {

// A script line and what it holds that --check reports after the line.
struct Mark {
    long line;
    std::string text;  // for an ending, the failure prompt; else the file name
};

std::string_view lead(Finding::Level level) {
    switch (level) {
        case Finding::Level::info: return "info: ";
        case Finding::Level::warning: return "warning: ";
        case Finding::Level::show_ends: break;
    }
    return "";
}

void say_ending(const Mark& ending, std::ostream& err) {
    err << "vimbra: the show would end at line " << ending.line << " with " << ending.text << '\n';
}

}  // namespace

int run_check(std::string_view argument, std::ostream& out, std::ostream& err, bool verbose) {
    std::unique_ptr<LineFile> script;
    try {
        script = std::make_unique<LineFile>(script_path(argument));
    } catch (const Failure& failure) {
        err << "vimbra: " << failure_message(failure) << '\n';
        return 2;
    }
    std::optional<Mark> ending;  // the first line that would end the show
    std::optional<Mark> held;    // a picture held until the window is closed
    bool stays = false;          // the show stays at such a picture: later lines never play
    for (long line_number = 1;; ++line_number) {
        std::optional<Cue> cue;
        try {
            cue = parse_line(script->read_line());
        } catch (const Failure& failure) {
            bool at_end = failure.is(FailureNumber::input_past_end);
            if (!at_end) err << "vimbra: line " << line_number << ": " << failure_message(failure) << '\n';
            if (ending) say_ending(*ending, err);
            if (at_end && !ending && !stays && verbose) {
                err << "vimbra: info: the show would play to the end of its script\n";
            }
            return ending || (!at_end && !stays) ? 1 : 0;
        }
        // A hold time of 0 only matters when a picture or sound follows it.
        if (held && cue->kind != Kind::other) {
            out.flush();
            err << "vimbra: line " << held->line << ": warning: \"" << held->text
                << "\" has a hold time of 0: the show stays at it until the window is closed, and the lines "
                   "after it are never played\n";
            held.reset();
        }
        out << line_number << '\t' << kind_name(cue->kind) << '\t' << cue->hold_time.value() << '\t'
            << cue->file_name << '\n';

        bool ends_here = false;
        for (const Finding& finding : inspect_cue(*cue)) {
            if (finding.level == Finding::Level::info && !verbose) continue;
            // A terminal shows each row before what was found in its line.
            out.flush();
            err << "vimbra: line " << line_number << ": " << lead(finding.level) << finding.text << '\n';
            if (finding.level == Finding::Level::show_ends) {
                ends_here = true;
                if (!ending && !stays) ending = Mark{line_number, finding.failure};
            }
        }
        if (cue->kind == Kind::picture && cue->hold_time.value() == 0 && !ends_here) {
            held = Mark{line_number, cue->file_name};
            stays = stays || !ending;
        }
    }
}

}  // namespace vimbra
