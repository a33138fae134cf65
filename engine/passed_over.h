#pragma once
// Lines the player passes over although they look meant to play: a photo
// named by a camera (DSC_0003.JPG), a sound in a format the player does not
// play, a hold time written without its comma. Said to a person, with what
// to do, by the show as it plays and by --check.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cue.h"

namespace vimbra {

struct PassedOver {
    // `"NAME" is passed over: WHY: WHAT TO DO`, the name escaped.
    std::string text;
    // What the line looks meant as: a picture, a wave or MIDI sound.
    Kind meant;
};

// Why `cue`, parsed from `line`, is passed over although it looks meant to
// play, and what to do; nothing for a line of another kind, or one that
// looks like a note.
std::optional<PassedOver> passed_over(std::string_view line, const Cue& cue);

// What a show has said of its lines, so that a show left to run for days
// says each thing once: a line passed over while its text at that number
// stays, a failing picture line while it fails the same way.
class Journal {
public:
    // Whether `said` is news of line `number`, whose text is `line`: not
    // what was said of that line last. Remembered as said when it is.
    bool news(long number, std::string_view line, std::string_view said);
    // Line `number` worked: the next failure there is news again.
    void worked(long number) { m_said.erase(number); }

private:
    std::map<long, std::string> m_said;  // the line's text and what was said of it, by number
};

}  // namespace vimbra
