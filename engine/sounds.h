#pragma once
// The two sound functions of the Windows multimedia library, which the
// player's script lines call, with their meaning kept: both return at once
// and the sound plays on in the background.

#include <string>

namespace vimbra {

inline constexpr unsigned SND_ASYNC = 0x0001;
inline constexpr unsigned SND_NODEFAULT = 0x0002;

class Winmm {
public:
    virtual ~Winmm() = default;
    // Starts the wave file `name` (bytes as the script holds them), replacing
    // the wave sound still playing. Returns whether it started.
    virtual bool sndPlaySoundA(const std::string& name, unsigned flags) = 0;
    // Runs a command text; only "play FILE" is known, where FILE is the rest
    // of the text, blanks included. Starts the MIDI file, replacing the one
    // still playing. Returns whether it started.
    virtual bool mciExecute(const std::string& command) = 0;
    // Silences every sound; the program is ending.
    virtual void stop() = 0;
};

}  // namespace vimbra
