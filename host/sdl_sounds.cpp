#include "host/sdl_sounds.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/diagnostic.h"
#include "engine/failure.h"

namespace vimbra {
namespace {

constexpr const char* mixer_library = "libSDL2_mixer-2.0.so.0";

// Where Debian's General MIDI soundfonts live, the system default first.
constexpr const char* soundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

// The name is said up to a NUL byte it may hold.
void say(const std::string& name, const char* why) {
    write_diagnostic("cannot play \"" + std::string(name.c_str()) + "\": " + why);
}

bool is_file(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The first 12 bytes of the file, zeros past its end.
std::string first_bytes(const std::string& name) {
    std::string head(12, '\0');
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return head;
    if (::read(fd, head.data(), head.size()) < 0) head.assign(12, '\0');
    ::close(fd);
    return head;
}

// A standard MIDI file, bare or in a RIFF RMID wrapper. SDL_mixer would hand
// anything else named .mid to the synthesizer, which plays silence.
bool looks_like_midi(const std::string& name) {
    std::string head = first_bytes(name);
    return head.substr(0, 4) == "MThd" || (head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "RMID");
}

// A RIFF WAVE file (or its big-endian and 64-bit forms).
bool looks_like_wave(const std::string& name) {
    std::string head = first_bytes(name);
    std::string riff = head.substr(0, 4);
    return (riff == "RIFF" || riff == "RIFX" || riff == "RF64") && head.substr(8, 4) == "WAVE";
}

// The functions of SDL2 and SDL2_mixer the sounds need, found by name.
struct MixerApi {
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_RWFromFile) RWFromFile;
    decltype(&Mix_Init) Init;
    decltype(&Mix_OpenAudio) OpenAudio;
    decltype(&Mix_CloseAudio) CloseAudio;
    decltype(&Mix_SetSoundFonts) SetSoundFonts;
    decltype(&Mix_LoadWAV_RW) LoadWAV_RW;
    decltype(&Mix_FreeChunk) FreeChunk;
    decltype(&Mix_PlayChannelTimed) PlayChannelTimed;
    decltype(&Mix_HaltChannel) HaltChannel;
    decltype(&Mix_LoadMUS) LoadMUS;
    decltype(&Mix_FreeMusic) FreeMusic;
    decltype(&Mix_PlayMusic) PlayMusic;
    decltype(&Mix_HaltMusic) HaltMusic;
    decltype(&Mix_Pause) Pause;
    decltype(&Mix_Resume) Resume;
    decltype(&Mix_PauseMusic) PauseMusic;
    decltype(&Mix_ResumeMusic) ResumeMusic;
};

template <typename Function>
void bind(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (function == nullptr) throw Failure(FailureNumber::dll_function_not_found);
}

// The call returns at once: what can be told from the file's first bytes is
// checked on the caller's thread, and the audio device, the decoding (a
// MIDI file loads the whole soundfont) and the playing are left to a thread
// of the sounds' own, so that a sound line never delays the picture after it.
// Only that thread calls into SDL2_mixer after the binding.
class SdlSounds final : public Sounds {
public:
    ~SdlSounds() override { stop(); }

    bool play_wave(const std::string& name) override {
        if (!playable(name, looks_like_wave, "not a wave sound")) return false;
        start(Kind::wave, name);
        return true;
    }

    bool play_midi(const std::string& name) override {
        if (!playable(name, looks_like_midi, "not a MIDI file")) return false;
        start(Kind::midi, name);
        return true;
    }

    void pause() override { set_paused(true); }
    void resume() override { set_paused(false); }

    void stop() override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_player.joinable()) return;
            m_stopping = true;
        }
        m_wake.notify_all();
        m_player.join();
    }

private:
    enum class Kind { wave, midi };
    static constexpr int wave_channel = 0;

    // Binds the library at the first call (a failure raises 453); false, with
    // the reason said, for a name that cannot be a sound of its kind.
    bool playable(const std::string& name, bool (*looks_right)(const std::string&), const char* otherwise) {
        if (!m_bound) bind_library();
        if (name.find('\0') != std::string::npos) {
            say(name, "the name holds a NUL byte");
            return false;
        }
        // A folder crashes the loaders, and a FIFO would hold the show forever.
        if (!is_file(name.c_str())) {
            say(name, ::access(name.c_str(), F_OK) == 0 ? "not a file" : "no such file");
            return false;
        }
        if (!looks_right(name)) {
            say(name, otherwise);
            return false;
        }
        return true;
    }

    // Told to the player thread, which alone calls SDL2_mixer.
    void set_paused(bool paused) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_player.joinable()) return;  // nothing has sounded
            m_paused = paused;
        }
        m_wake.notify_all();
    }

    // A sound not yet started when the next of its kind comes is dropped:
    // the new one would replace it at once anyway.
    void start(Kind kind, const std::string& name) {
        {
            std::lock_guard lock(m_mutex);
            (kind == Kind::wave ? m_next_wave : m_next_midi) = name;
            if (!m_player.joinable()) m_player = std::thread([this] { play_sounds(); });
        }
        m_wake.notify_all();
    }

    void play_sounds() {
        open_audio();
        for (;;) {
            std::optional<std::string> wave, midi;
            bool paused = false;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] {
                    return m_stopping || m_next_wave || m_next_midi || m_paused != m_paused_applied;
                });
                if (m_stopping) break;
                std::swap(wave, m_next_wave);
                std::swap(midi, m_next_midi);
                paused = m_paused;
            }
            if (wave) load_and_play_wave(*wave);
            if (midi) load_and_play_midi(*midi);
            // After starting: a sound asked for just before the pause is held too.
            if (paused != m_paused_applied && m_audio_open) {
                (paused ? m_api.Pause : m_api.Resume)(-1);
                (paused ? m_api.PauseMusic : m_api.ResumeMusic)();
            }
            m_paused_applied = paused;
        }
        close_audio();
    }

    void load_and_play_wave(const std::string& name) {
        if (!m_audio_open) return say(name, ("no audio device: " + m_audio_error).c_str());
        Mix_Chunk* chunk = m_api.LoadWAV_RW(m_api.RWFromFile(name.c_str(), "rb"), 1);
        if (chunk == nullptr) return say(name, m_api.GetError());
        m_api.HaltChannel(wave_channel);
        if (m_wave != nullptr) m_api.FreeChunk(m_wave);
        m_wave = chunk;
        if (m_api.PlayChannelTimed(wave_channel, chunk, 0, -1) != wave_channel) say(name, m_api.GetError());
    }

    void load_and_play_midi(const std::string& name) {
        if (!m_audio_open) return say(name, ("no audio device: " + m_audio_error).c_str());
        Mix_Music* music = m_api.LoadMUS(name.c_str());
        if (music == nullptr) return say(name, m_api.GetError());
        m_api.HaltMusic();
        if (m_music != nullptr) m_api.FreeMusic(m_music);
        m_music = music;
        if (m_api.PlayMusic(music, 0) != 0) say(name, m_api.GetError());
    }

    void bind_library() {
        void* library = ::dlopen(mixer_library, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw Failure(FailureNumber::dll_function_not_found);
        try {
            bind(library, m_api.InitSubSystem, "SDL_InitSubSystem");
            bind(library, m_api.GetError, "SDL_GetError");
            bind(library, m_api.RWFromFile, "SDL_RWFromFile");
            bind(library, m_api.Init, "Mix_Init");
            bind(library, m_api.OpenAudio, "Mix_OpenAudio");
            bind(library, m_api.CloseAudio, "Mix_CloseAudio");
            bind(library, m_api.SetSoundFonts, "Mix_SetSoundFonts");
            bind(library, m_api.LoadWAV_RW, "Mix_LoadWAV_RW");
            bind(library, m_api.FreeChunk, "Mix_FreeChunk");
            bind(library, m_api.PlayChannelTimed, "Mix_PlayChannelTimed");
            bind(library, m_api.HaltChannel, "Mix_HaltChannel");
            bind(library, m_api.LoadMUS, "Mix_LoadMUS");
            bind(library, m_api.FreeMusic, "Mix_FreeMusic");
            bind(library, m_api.PlayMusic, "Mix_PlayMusic");
            bind(library, m_api.HaltMusic, "Mix_HaltMusic");
            bind(library, m_api.Pause, "Mix_Pause");
            bind(library, m_api.Resume, "Mix_Resume");
            bind(library, m_api.PauseMusic, "Mix_PauseMusic");
            bind(library, m_api.ResumeMusic, "Mix_ResumeMusic");
        } catch (const Failure&) {
            ::dlclose(library);
            throw;
        }
        m_bound = true;  // the library stays loaded for the program's life
    }

    void open_audio() {
        if (m_api.InitSubSystem(SDL_INIT_AUDIO) != 0 ||
            m_api.OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            m_audio_error = m_api.GetError();
            return;
        }
        m_audio_open = true;
        m_api.Init(MIX_INIT_MID);
        if (std::getenv("SDL_SOUNDFONTS") == nullptr) {
            for (const char* soundfont : soundfonts) {
                if (is_file(soundfont)) {
                    m_api.SetSoundFonts(soundfont);
                    break;
                }
            }
        }
    }

    void close_audio() {
        if (!m_audio_open) return;
        m_api.HaltChannel(-1);
        m_api.HaltMusic();
        if (m_wave != nullptr) m_api.FreeChunk(m_wave);
        if (m_music != nullptr) m_api.FreeMusic(m_music);
        m_wave = nullptr;
        m_music = nullptr;
        m_api.CloseAudio();
        m_audio_open = false;
    }

    MixerApi m_api{};
    bool m_bound = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::string> m_next_wave, m_next_midi;  // waiting to start
    bool m_stopping = false;
    bool m_paused = false;  // as the show last asked
    std::thread m_player;

    // The player thread's own.
    bool m_audio_open = false;
    bool m_paused_applied = false;
    std::string m_audio_error;
    Mix_Chunk* m_wave = nullptr;
    Mix_Music* m_music = nullptr;
};

}  // namespace

std::unique_ptr<Sounds> make_sdl_sounds() { return std::make_unique<SdlSounds>(); }

}  // namespace vimbra
