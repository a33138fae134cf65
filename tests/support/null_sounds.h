#pragma once
// Sounds that play nothing, for the tests and benchmarks of everything else.

#include <string>

#include "engine/sounds.h"

namespace vimbra::test {

class NullSounds final : public Sounds {
public:
    bool play_wave(const std::string&, long) override { return false; }
    bool play_midi(const std::string&, long) override { return false; }
    void pause() override {}
    void resume() override {}
    void stop() override {}
};

}  // namespace vimbra::test
