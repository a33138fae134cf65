#pragma once
// Lines the player passes over although they look meant to play: a photo
// named by a camera (DSC_0003.JPG), a sound in a format the player does not
// play, a hold time written without its comma. Said to a person, with what
// to do, by the show as it plays and by --check.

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

}  // namespace vimbra
