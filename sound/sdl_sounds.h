#pragma once
// The sounds on SDL2_mixer.

#include <chrono>
#include <functional>
#include <memory>

#include "engine/sounds.h"

namespace vimbra {

// Called on the sounds' thread before each piece of a sound file is read:
// the tests hold a load part way through with it.
using SoundFileRead = std::function<void()>;

// Sounds through SDL2_mixer, which is loaded and bound by name at the first
// call, so a show without sounds never touches the audio device. A function
// that cannot be bound fails with 453; a sound that cannot be played writes
// one line on standard error and returns false. Stopping never waits: the
// sounds' thread gives up a load at its next read of the file, then silences
// and closes the device on its own.
std::unique_ptr<Sounds> make_sdl_sounds(SoundFileRead on_read = {});

// Waits up to `limit` for the threads of sounds stopped before to end (a
// sound library may not stop at once: one decoding a long sound read already
// goes on); false when one still runs. None may outlive the program's end
// while it tears the sound library down.
bool wait_for_sound_threads(std::chrono::milliseconds limit);

}  // namespace vimbra
