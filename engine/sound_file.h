#pragma once
// What a sound line's file holds, told from its first bytes the same way by
// the show and by --check.

#include <string_view>

#include "engine/cue.h"

namespace vimbra {

// Why the open file `fd` cannot play as a sound of `kind` (Kind::wave or
// Kind::midi): "not a wave sound" or "not a MIDI file"; empty when its first
// bytes are those of its kind. Reads them with pread, leaving the offset.
std::string_view sound_content_problem(Kind kind, int fd);

}  // namespace vimbra
