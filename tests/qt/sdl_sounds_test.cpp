#include "host/sdl_sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vimbra {
namespace {

namespace fs = std::filesystem;
const std::string fixtures = VIMBRA_FIXTURES "/";

// Runs with SDL's dummy audio driver: the sounds play to nowhere, but they
// are loaded and started exactly as on a sound card.
class WinmmTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }
    std::unique_ptr<Winmm> winmm = make_sdl_winmm();
};

TEST_F(WinmmTest, PlaysWaveSoundsAndReplacesTheOnePlaying) {
    EXPECT_TRUE(winmm->sndPlaySoundA(fixtures + "chime.wav", SND_ASYNC | SND_NODEFAULT));
    EXPECT_TRUE(winmm->sndPlaySoundA(fixtures + "chime.wav", SND_ASYNC | SND_NODEFAULT));
}

TEST_F(WinmmTest, AnUnplayableSoundPlaysNothingAndRaisesNothing) {
    std::string short_file = fixtures + "four-bytes.wav";
    std::ofstream(short_file, std::ios::binary) << "RIFF";
    for (const std::string& name : {fixtures + "missing.wav", fixtures + "text.jpg", fixtures, short_file,
                                    fixtures + "chime.wav" + std::string(1, '\0') + "x"}) {
        EXPECT_FALSE(winmm->sndPlaySoundA(name, SND_ASYNC | SND_NODEFAULT)) << name;
        EXPECT_FALSE(winmm->mciExecute("Play " + name)) << name;
    }
}

TEST_F(WinmmTest, TheCommandTextIsPlayThenTheWholeNameBlanksIncluded) {
    fs::path folder = fs::temp_directory_path() / ("vimbra-winmm-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file(fixtures + "tune.mid", folder / "my  tune.mid", fs::copy_options::overwrite_existing);
    std::string name = (folder / "my  tune.mid").string();
    EXPECT_TRUE(winmm->mciExecute("Play " + name));
    EXPECT_TRUE(winmm->mciExecute("pLAY " + name));
    EXPECT_FALSE(winmm->mciExecute("Stop " + name));
    EXPECT_FALSE(winmm->mciExecute("Play"));
    EXPECT_FALSE(winmm->mciExecute("Playing " + name));
    winmm->stop();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vimbra
