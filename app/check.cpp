#include "app/check.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/findings.h"
#include "engine/cue.h"
#include "engine/diagnostic.h"
#include "engine/open_file.h"
#include "engine/failure.h"
#include "engine/printable.h"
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

// Rows on `out`, findings on `err` (each a diagnostic line), in line order. Whether a hold time of 0
// matters is only known at the next line that would play, so from such a
// line on everything is held back until that is known, and its warning then
// comes first. Past a limit the held text is written without waiting: a
// script of millions of notes after the hold must not be kept whole, and
// its warning then comes late rather than never.
class Report {
public:
    Report(std::FILE* out, std::FILE* err) : m_out(out), m_err(err) {}

    void row(std::string text) { put(false, std::move(text)); }
    void finding(std::string text) { put(true, std::move(text)); }

    // Holds what follows until release().
    void hold() { m_holding = true; }
    // Writes `first` (a finding, when there is one) and then what was held.
    void release(const std::optional<std::string>& first) {
        m_holding = false;
        if (first) write(true, *first);
        for (const auto& [to_err, text] : m_held) write(to_err, text);
        m_held.clear();
        m_held_bytes = 0;
    }

private:
    static constexpr std::size_t max_held_bytes = 1 << 20;

    void put(bool to_err, std::string text) {
        if (!m_holding) return write(to_err, text);
        m_held_bytes += text.size();
        m_held.emplace_back(to_err, std::move(text));
        if (m_held_bytes > max_held_bytes) release(std::nullopt);
    }
    void write(bool to_err, const std::string& text) {
        if (to_err) {
            // A terminal shows each row before what was found in its line.
            std::fflush(m_out);
            write_diagnostic(text, m_err);
        } else {
            std::fwrite(text.data(), 1, text.size(), m_out);
            std::fputc('\n', m_out);
        }
    }

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_holding = false;
    std::vector<std::pair<bool, std::string>> m_held;
    std::size_t m_held_bytes = 0;
};

std::string counted(long count, std::string_view thing) {
    return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

std::string show_length(long seconds) {
    if (seconds < 60) return std::to_string(seconds) + " s";
    char text[64];
    long hours = seconds / 3600, minutes = seconds / 60 % 60;
    if (hours == 0) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", minutes, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld h %02ld min %02ld s", hours, minutes, seconds % 60);
    }
    return text;
}

// What the show plays before it ends or stays: the pictures it holds, the
// sounds that open, and the sum of the pictures' hold times.
struct Tally {
    long pictures = 0;
    long sounds = 0;
    long seconds = 0;
};

std::string at_line(long line) { return "line " + std::to_string(line) + ": "; }

std::string hold_note(const Mark& held) {
    return at_line(held.line) + "warning: \"" + printable(held.text) +
           "\" has a hold time of 0: the show waits there for a key or a click";
}

// The name of a line that does not parse: its text before the first comma,
// without the blanks around it.
std::string name_before_comma(std::string_view line) {
    line = line.substr(0, line.find(','));
    auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(line.substr(first, line.find_last_not_of(' ') - first + 1));
}

// What --loop and --keep-going change, for the summary's end.
std::string course_change(CheckCourse course, bool plays_to_the_end, long passed_over) {
    std::string change;
    if (course.loop) {
        change += plays_to_the_end ? ", then starts over, round after round (--loop)" : "; --loop changes nothing";
    }
    if (course.keep_going) {
        change += passed_over == 0 ? "; --keep-going changes nothing"
                                   : "; passes over " + counted(passed_over, "picture line") + " that fail" +
                                         (passed_over == 1 ? "s" : "") + " (--keep-going)";
    }
    return change;
}

}  // namespace

std::string not_text_report(const std::string& path) {
    // Built up in place: GCC 12 at -O3 takes `"\"" + printable(path)` for an
    // overlapping copy (-Wrestrict) and stops a Release build.
    std::string report = printable(path);
    report.insert(0, 1, '"');
    report += "\" is not a text file (it holds NUL bytes): a script names one picture or sound per line";
    return report;
}

int run_check(std::string_view argument, std::FILE* out, std::FILE* err, bool verbose,
              std::optional<ScreenSize> largest_screen, CheckCourse course) {
    std::unique_ptr<ScriptReader> script;
    std::string path;
    try {
        path = script_path(argument);
        script = std::make_unique<ScriptReader>(path);
    } catch (...) {
        write_diagnostic(failure_message(current_failure()), err);
        return 2;
    }
    try {
        if (!script->looks_like_text()) {
            write_diagnostic(not_text_report(path), err);
            return 1;
        }
    } catch (...) {
        // A read that fails is met, and said, at the first line.
    }

    Report report(out, err);
    Tally tally;
    const std::string folder = script_folder_of(path);
    std::optional<Mark> ending;    // the first line that would end the show
    long stays_at = 0;             // a picture held for good with nothing played after it; 0 for none
    std::optional<Mark> held;      // a picture held for a key, its note waiting for a line that plays
    long waits = 0;                // pictures held for a key with more to play after them
    long meant_picture = 0;  // the first line passed over that looks meant as a picture
    long passed_over = 0;    // picture lines --keep-going passes over on the way
    std::optional<Mark> last_passed;
    for (long line_number = 1;; ++line_number) {
        std::optional<Cue> cue;
        std::string_view line;
        try {
            line = script->next_line();
            cue = parse_line(line);
        } catch (...) {
            Failure failure = current_failure();
            bool at_end = failure.is(FailureNumber::input_past_end);
            if (!at_end && course.keep_going && kind_of(name_before_comma(line)) == Kind::picture) {
                report.finding(at_line(line_number) + failure_message(failure));
                if (!ending) {
                    ++passed_over;
                    last_passed = Mark{line_number, failure_message(failure)};
                }
                continue;
            }
            // A person at the show reaches the line by a key.
            report.release(held && !at_end ? std::optional(hold_note(*held)) : std::nullopt);
            if (!at_end) {
                if (held && !ending) ++waits;
                report.finding(at_line(line_number) + failure_message(failure));
                if (!ending) ending = Mark{line_number, failure_message(failure)};
            }
            break;
        }
        if (held && cue->kind != Kind::other) {
            report.release(hold_note(*held));
            held.reset();
            if (!ending) ++waits;
            stays_at = 0;
        }
        report.row(std::to_string(line_number) + '\t' + std::string(kind_name(cue->kind)) + '\t' +
                   std::to_string(cue->hold_time.value()) + '\t' + printable(cue->file_name));

        bool ends_here = false;
        bool warned = false;
        for (const Finding& finding : inspect_cue(line, *cue, folder, largest_screen)) {
            warned = warned || finding.level == Finding::Level::warning;
            if (finding.meant == Kind::picture && meant_picture == 0) meant_picture = line_number;
            if (finding.level == Finding::Level::info && !verbose) continue;
            report.finding(at_line(line_number) + std::string(lead(finding.level)) + finding.text);
            if (finding.level == Finding::Level::show_ends) {
                ends_here = true;
                if (course.keep_going && cue->kind == Kind::picture) {
                    if (!ending) {
                        ++passed_over;
                        last_passed = Mark{line_number, finding.failure};
                    }
                } else if (!ending) {
                    ending = Mark{line_number, finding.failure};
                }
            }
        }
        bool played = !ending;
        if (cue->kind == Kind::picture && !ends_here) {
            if (played) {
                ++tally.pictures;
                tally.seconds += cue->hold_time.value();
            }
            if (cue->hold_time.value() == 0) {
                if (played) stays_at = line_number;
                held = Mark{line_number, cue->file_name};
                report.hold();
            }
        } else if ((cue->kind == Kind::wave || cue->kind == Kind::midi) && played && !warned) {
            ++tally.sounds;
        }
    }

    // A show in which no picture line can be shown ends with the last failure.
    if (course.keep_going && !ending && tally.pictures == 0 && last_passed) ending = last_passed;
    std::string summary = counted(tally.pictures, "picture") +
                          (waits > 0 ? " (" + std::to_string(waits) + " held for a key)" : std::string()) + ", " +
                          counted(tally.sounds, "sound") + ", " + show_length(tally.seconds) + "; ";
    // A show of camera photos named DSC_0001.JPG plays an empty window.
    bool no_picture_meant = tally.pictures == 0 && meant_picture != 0;
    if (ending) {
        summary += "ends at line " + std::to_string(ending->line) + " with " + ending->text;
    } else if (no_picture_meant) {
        summary += "shows no picture, though line " + std::to_string(meant_picture) + " looks meant as one";
    } else if (stays_at != 0) {
        summary += "stays at line " + std::to_string(stays_at) + " until the window is closed";
    } else {
        summary += "plays to the end";
    }
    summary += course_change(course, tally.pictures > 0 && !ending && !stays_at, passed_over);
    report.finding(summary);
    return ending || no_picture_meant ? 1 : 0;
}

}  // namespace vimbra
