#pragma once
// The sounds on SDL2_mixer.

#include <memory>

#include "engine/sounds.h"

namespace vimbra {

// Sounds through SDL2_mixer, which is loaded and bound by name at the first
// call, so a show without sounds never touches the audio device. A function
// that cannot be bound fails with 453; a sound that cannot be played writes
// one line on standard error and returns false.
std::unique_ptr<Sounds> make_sdl_sounds();

}  // namespace vimbra
