#include "app/check.h"

#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/findings.h"
#include "engine/cue.h"
#include "engine/diagnostic.h"
#include "engine/failure.h"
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

std::string at_line(long line) { return "line " + std::to_string(line) + ": "; }

void say_ending(const Mark& ending, std::FILE* err) {
    write_diagnostic("the show would end at line " + std::to_string(ending.line) + " with " + ending.text, err);
}

// One row of the listing: LINE, KIND, HOLD and NAME, tab-separated.
void write_row(long line, const Cue& cue, std::FILE* out) {
    std::string row = std::to_string(line) + '\t' + std::string(kind_name(cue.kind)) + '\t' +
                      std::to_string(cue.hold_time.value()) + '\t' + cue.file_name + '\n';
    std::fwrite(row.data(), 1, row.size(), out);
}

}  // namespace

int run_check(std::string_view argument, std::FILE* out, std::FILE* err, bool verbose) {
    std::unique_ptr<ScriptReader> script;
    try {
        script = std::make_unique<ScriptReader>(script_path(argument));
    } catch (const Failure& failure) {
        write_diagnostic(failure_message(failure), err);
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
            if (!at_end) write_diagnostic(at_line(line_number) + failure_message(failure), err);
            if (ending) say_ending(*ending, err);
            if (at_end && !ending && !stays && verbose) {
                write_diagnostic("info: the show would play to the end of its script", err);
            }
            return ending || (!at_end && !stays) ? 1 : 0;
        }
        // A hold time of 0 only matters when a picture or sound follows it.
        if (held && cue->kind != Kind::other) {
            std::fflush(out);
            write_diagnostic(at_line(held->line) + "warning: \"" + held->text +
                                 "\" has a hold time of 0: the show stays at it until the window is closed, and "
                                 "the lines after it are never played",
                             err);
            held.reset();
        }
        write_row(line_number, *cue, out);

        bool ends_here = false;
        for (const Finding& finding : inspect_cue(*cue)) {
            if (finding.level == Finding::Level::info && !verbose) continue;
            // A terminal shows each row before what was found in its line.
            std::fflush(out);
            write_diagnostic(at_line(line_number) + std::string(lead(finding.level)) + finding.text, err);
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
