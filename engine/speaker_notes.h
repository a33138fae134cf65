#pragma once
// A presenter's notes, read from the script itself: the lines between one
// picture line and the next that are neither pictures nor sounds. The show
// passes these over, so a script gains notes without a change of format.
// They are read through readers of their own, never the show's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vimbra {

class ScriptReader;

// What a presenter reads beside the picture on show.
struct PictureNotes {
    std::vector<std::string> lines;  // printable, spaces trimmed, blank lines dropped
    std::string next;                // the name on the next picture line; empty when none follows
};

// The most note lines kept for one picture: a script of thousands of lines
// between two pictures is not a presenter's note.
inline constexpr std::size_t max_note_lines = 40;

// Reads on from `script`, which has just read a picture line, up to and
// including the next picture line; the notes are the lines of no kind met
// on the way. Stops quietly at the end or at a line that cannot be read.
PictureNotes read_notes(ScriptReader& script);

// The notes of every picture line in the script at `path`, found by their
// number among the picture lines. Where each picture line starts is found
// once, on a thread of its own, so that a long script never holds up the
// window that asks; a picture's notes are read when asked for.
class SpeakerNotes {
public:
    // With `loop`, the last picture's next is the script's first picture.
    SpeakerNotes(std::string path, bool loop);

    // The notes of picture line `number` (from 1); nothing while the script
    // is still being gone through, for a pipe (its lines are the show's
    // alone), past the last picture line, or when the script cannot be
    // read. The first call starts the search.
    std::optional<PictureNotes> of(long number);

private:
    struct Found;
    std::string m_path;
    bool m_loop;
    std::shared_ptr<Found> m_found;  // shared with the thread, which is never waited for
};

}  // namespace vimbra
