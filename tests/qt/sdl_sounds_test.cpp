#include "host/sdl_sounds.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace vimbra {
namespace {

namespace fs = std::filesystem;
using test::fixtures;

// Runs with SDL's dummy audio driver: the sounds play to nowhere, but they
// are loaded and started exactly as on a sound card.
class SdlSoundsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }
    std::unique_ptr<Sounds> sounds = make_sdl_sounds();
};

TEST_F(SdlSoundsTest, PlaysWaveSoundsAndReplacesTheOnePlaying) {
    EXPECT_TRUE(sounds->play_wave(fixtures + "chime.wav"));
    EXPECT_TRUE(sounds->play_wave(fixtures + "chime.wav"));
}

TEST_F(SdlSoundsTest, AnUnplayableSoundPlaysNothingAndRaisesNothing) {
    std::string short_file = fixtures + "four-bytes.wav";
    std::ofstream(short_file, std::ios::binary) << "RIFF";
    for (const std::string& name : {fixtures + "missing.wav", fixtures + "text.jpg", fixtures, short_file,
                                    fixtures + "chime.wav" + std::string(1, '\0') + "x"}) {
        EXPECT_FALSE(sounds->play_wave(name)) << name;
        EXPECT_FALSE(sounds->play_midi(name)) << name;
    }
}

TEST_F(SdlSoundsTest, AMidiFileIsNamedWholeBlanksIncluded) {
    test::ScratchFolder folder("sounds");
    fs::copy_file(fixtures + "tune.mid", folder / "my  tune.mid", fs::copy_options::overwrite_existing);
    std::string name = (folder / "my  tune.mid").string();
    EXPECT_TRUE(sounds->play_midi(name));
    EXPECT_TRUE(sounds->play_midi(name));
    sounds->stop();
}

}  // namespace
}  // namespace vimbra
