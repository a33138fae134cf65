#pragma once
// The sounds a script's lines start: a wave sound and a MIDI file may play at
// once, each replacing the last one of its kind. Both calls return at once
// and the sound plays on in the background.

#include <string>

namespace vimbra {

class Sounds {
public:
    virtual ~Sounds() = default;
    // Starts the wave file `name` (bytes as the script holds them), replacing
    // the wave sound still playing. Returns whether it started; what keeps
    // it from playing is said on standard error naming the script `line`
    // (none when 0), now or once it is known.
    virtual bool play_wave(const std::string& name, long line) = 0;
    // Starts the MIDI file `name`, replacing the one still playing, as above.
    virtual bool play_midi(const std::string& name, long line) = 0;
    // Holds every sound where it is, while the show is paused; nothing when
    // none has started.
    virtual void pause() = 0;
    // Lets held sounds play on from where they were.
    virtual void resume() = 0;
    // Silences every sound; the program is ending.
    virtual void stop() = 0;
};

}  // namespace vimbra
