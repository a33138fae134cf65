#include "sound/sdl_sounds.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>

#include "support/files.h"
#include "support/wait_until.h"

namespace vimbra {
namespace {

namespace fs = std::filesystem;
using test::fixtures;
using test::wait_until;

// Runs with SDL's disk audio driver, which writes what the mixer plays to a
// file: a sound that really played leaves samples that are not silence.
class SdlSoundsTest : public ::testing::Test {
protected:
    // Sounds whose device writes to `output`: SDL reads the driver when its
    // audio starts (once per process) and the file when a device opens.
    std::unique_ptr<Sounds> sounds_into(const std::string& output, SoundFileRead on_read = {}) {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        return make_sdl_sounds(std::move(on_read));
    }
    // Whether the 16-bit samples written to `output` hold anything but silence.
    static bool sounded(const std::string& output) {
        std::string samples = test::read_file(output);
        for (std::size_t at = 0; at + 1 < samples.size(); at += 2) {
            if (samples[at] != 0 || samples[at + 1] != 0) return true;
        }
        return false;
    }

    test::ScratchFolder folder{"sounds"};
};

TEST_F(SdlSoundsTest, WaveSoundsAndMidiFilesPlay) {
    struct Case {
        const char* name;
        bool (Sounds::*play)(const std::string&, long);
    };
    for (const Case& c : {Case{"chime.wav", &Sounds::play_wave}, Case{"tune.mid", &Sounds::play_midi}}) {
        std::string output = (folder / (std::string(c.name) + ".raw")).string();
        auto sounds = sounds_into(output);
        EXPECT_TRUE(((*sounds).*c.play)(fixtures + c.name, 3)) << c.name;
        EXPECT_TRUE(wait_until([&] { return sounded(output); })) << c.name << " was never heard";
        sounds->stop();
    }
}

TEST_F(SdlSoundsTest, AnUnplayableSoundPlaysNothingAndSaysWhyAtItsLine) {
    std::string output = (folder / "played.raw").string();
    auto sounds = sounds_into(output);
    std::string four_bytes = folder.write("four-bytes.wav", "RIFF");
    // An MP3 or a text file named as a sound.
    std::string mp3 = folder.write("song.wav", std::string("ID3\x04\0\0\0\0\0\0", 10) + std::string(200, '\xff'));
    std::string text = folder.write("notes.mid", "not a tune\n");
    struct Case {
        std::string name;
        bool wave;
        std::string why;
    };
    const Case cases[] = {
        {fixtures + "missing.wav", true, "53: File not found"},
        {fixtures, true, "75: Path/File access error"},
        {fixtures + "chime.wav" + std::string(1, '\0') + "x", true, "52: Bad file name or number"},
        {four_bytes, true, "not a wave sound"},
        {mp3, true, "not a wave sound"},
        {fixtures + "tune.mid", true, "not a wave sound"},
        {text, false, "not a MIDI file"},
        {fixtures + "chime.wav", false, "not a MIDI file"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        bool started = c.wave ? sounds->play_wave(c.name, 4) : sounds->play_midi(c.name, 4);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started) << c.name;
        EXPECT_TRUE(said.starts_with("vimbra: line 4: \"")) << said;
        EXPECT_NE(said.find("\": " + c.why), std::string::npos) << said;
        EXPECT_TRUE(said.ends_with("; the show goes on without this sound\n")) << said;
    }
    sounds->stop();
    EXPECT_FALSE(sounded(output));
}

TEST_F(SdlSoundsTest, AMidiFileIsNamedWholeBlanksIncluded) {
    fs::copy_file(fixtures + "tune.mid", folder / "my  tune.mid");
    std::string output = (folder / "played.raw").string();
    auto sounds = sounds_into(output);
    EXPECT_TRUE(sounds->play_midi((folder / "my  tune.mid").string(), 1));
    EXPECT_TRUE(wait_until([&] { return sounded(output); }));
}

// The file a sound line named is the one that plays, even when something
// else takes its name right after the line was read: a FIFO there would
// hold the sounds' thread, and quitting would wait on it for good.
TEST_F(SdlSoundsTest, ASoundPlaysFromTheFileThatWasCheckedWhateverTakesItsNameAfter) {
    std::string name = (folder / "chime.wav").string();
    fs::copy_file(fixtures + "chime.wav", name);
    std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string output = (folder / "played.raw").string();
    auto sounds = sounds_into(output);
    ASSERT_TRUE(sounds->play_wave(name, 1));
    fs::rename(fifo, name);
    EXPECT_TRUE(wait_until([&] { return sounded(output); })) << "the chime was never heard";
    auto stopped = std::async(std::launch::async, [&] { sounds->stop(); });
    bool in_time = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!in_time) {
        // Let the thread held on the FIFO go, so that the test can end.
        int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(in_time) << "quitting waited on the FIFO";
}

// Quitting while a long wave sound loads: the sounds stop at once, the load
// gives up at its next read, and nothing is played or said.
TEST_F(SdlSoundsTest, StoppingNeverWaitsForASoundThatLoads) {
    // Eight megabytes of samples, a mono 16-bit wave at 44.1 kHz.
    const std::uint32_t samples = 8u << 20;
    auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
        return out;
    };
    std::string wave = "RIFF" + le(36 + samples, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(44100, 4) +
                       le(88200, 4) + le(2, 2) + le(16, 2) + "data" + le(samples, 4) + std::string(samples, '\x40');
    std::string name = folder.write("long.wav", wave);
    std::string output = (folder / "played.raw").string();

    std::promise<void> loading, go_on;
    std::shared_future<void> let_go = go_on.get_future().share();
    std::atomic<int> reads{0};
    auto sounds = sounds_into(output, [&loading, let_go, &reads] {
        if (reads++ == 0) {
            loading.set_value();
            let_go.wait();
        }
    });
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(sounds->play_wave(name, 2));
    ASSERT_EQ(loading.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto stopped = std::async(std::launch::async, [&] {
        sounds->stop();
        sounds.reset();
    });
    bool in_time = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    go_on.set_value();
    EXPECT_TRUE(in_time) << "stopping waited for the load";
    EXPECT_TRUE(wait_for_sound_threads(std::chrono::seconds(20)));
    // SDL's disk driver says where it writes; the player says nothing of the sound.
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("long.wav"), std::string::npos) << said;
    EXPECT_EQ(reads, 1) << "the load read on after the stop";
    EXPECT_FALSE(sounded(output));
}

}  // namespace
}  // namespace vimbra
