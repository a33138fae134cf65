#pragma once
// The step: one call per tick of the step timer works through script lines
// until it has placed a picture. Its error ending is the one place where a
// show's failures are caught.

#include <optional>
#include <string>
#include <string_view>

#include "engine/cue.h"
#include "engine/host.h"
#include "engine/passed_over.h"

namespace vimbra {

// How a show runs on past what its script says. Both ways are asked for on
// the command line: without them a show ends at the end of its script and at
// its first failure.
struct Course {
    // At the end of the script the script is opened again and read from its
    // first line, as long as the round just played showed a picture.
    bool loop = false;
    // A picture line that fails is said on standard error and passed over;
    // the picture before stays. A round in which every picture line failed
    // ends the show with the last failure.
    bool keep_going = false;
    std::string script_path;  // what a new round opens
    // The hold, in seconds, of a folder's pictures and of script lines that
    // name none; 0 leaves those at the default of 5 s.
    int hold = 0;
};

// A picture line whose picture was still being decoded when its step came
// to it: the step goes on once the host has it (finish_step).
struct Waiting {
    Cue cue;
    std::string path;  // as the host opens it
    std::string line;  // its line as written, for the journal
};

// What the round under way has done; kept by the caller from step to step.
struct Round {
    long pictures_shown = 0;
    std::optional<Failure> last_failure;  // of the last picture line passed over
    bool began_anew = false;              // the last step started a new round
    long picture_lines = 0;               // picture lines met, the one on show and those passed over included
    std::optional<Waiting> waiting;       // the step is not over: its picture is still to come
    bool ended = false;                   // the show took its error ending
};

// One step. Starts sounds and passes over other lines on the way to the next
// picture line, loads and places that picture and sets the step timer to its
// hold time. A relative name is looked for in the working folder, then in
// the script's folder. A line passed over that looks meant to play is said
// on standard error, with what to do, when that is news to `journal`: a
// line met again after going back, or in the next round, is not said twice
// unless its text changed. Any failure, reading past the last line
// included, takes the error ending.
void play_step(Host& host, Journal& journal);
// The same, saying every such line it meets.
void play_step(Host& host);
// The same step, run on as `course` says; `round` carries what the round
// has done from one step to the next, `journal` what has been said over
// the whole show: a picture line passed over by --keep-going is said when
// its failure is news too, so once while it fails the same way, and again
// after it has worked.
void play_step(Host& host, const Course& course, Round& round, Journal& journal);

// Goes on with a step that waits for its picture: places it and sets its
// hold once the host has it, as the step would have; nothing while it is
// still being decoded. A failure takes the error ending; one passed over
// (keep going) lets the step read on.
void finish_step(Host& host, const Course& course, Round& round, Journal& journal);
// Ends a step that waits for its picture without showing it: a later key
// has passed it. What only its pixels would show is not looked for; its
// hold and its file are checked as a load would (Host::check_picture), and
// a failure ends the show there, or is passed over as `course` says and the
// step reads on.
void pass_picture(Host& host, const Course& course, Round& round, Journal& journal);

// Where in the script a step met a failure.
struct ScriptPlace {
    long line = 0;                      // 0: no line was read (the end of the script)
    const std::string* name = nullptr;  // the line's name; none when the line did not parse
    std::string_view script_folder;     // where relative names were looked for beside the working folder
};

// The failure as standard error says it, without the program's name: the
// place first, when there is one (`line 7: "sunset.jpg": 53: File not
// found`), and for a relative name that was not found the folders it was
// looked for in (` (looked in /home/ann and /home/ann/holiday)`). Names are
// printed escaped.
std::string failure_report(const Failure& failure, ScriptPlace place = {});

// Reports the failure on standard error and in a message box, closes the
// script and quits: exit status 0 at the end of the script, 1 for any other
// failure.
void error_ending(Host& host, const Failure& failure, ScriptPlace place = {});

// The report alone: failure_report() on standard error, then the prompt
// alone in the message box, returning when the user dismisses it.
void report_failure(Host& host, const Failure& failure, ScriptPlace place = {});

}  // namespace vimbra
