#include "sound/sdl_sounds.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/cue.h"
#include "engine/diagnostic.h"
#include "engine/failure.h"
#include "engine/open_file.h"
#include "engine/printable.h"
#include "engine/sound_file.h"

namespace vimbra {
namespace {

constexpr const char* mixer_library = "libSDL2_mixer-2.0.so.0";

// Where Debian's General MIDI soundfonts live, the system default first.
constexpr const char* soundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};

// What keeps a sound from playing, named as the step names a failing line.
void say(const std::string& name, long line, std::string_view why) {
    std::string text = line > 0 ? "line " + std::to_string(line) + ": " : std::string();
    text += '"' + printable(name) + "\": ";
    text += why;
    text += "; the show goes on without this sound";
    write_diagnostic(text);
}

void keep_quiet(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes lines of its own on standard error when it finds no card
// (eight of them, ahead of the player's one); the player says in its own
// words what it could not do. SDL loads the same library later, whose error
// handler is one for the process, so it stays loaded.
void silence_alsa() {
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;  // nor will SDL use it
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(keep_quiet);
}

bool is_file(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// A descriptor that is closed with its owner.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : m_fd(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd;
};

// A sound to start: the file opened and checked on the caller's thread and
// played from that same open file, so that nothing swapped in under its
// name since (a FIFO, another file) is ever opened by the player's thread.
struct Request {
    std::string name;
    long line = 0;
    OwnedFd file;
};

// The functions of SDL2 and SDL2_mixer the sounds need, found by name.
struct MixerApi {
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_RWFromFP) RWFromFP;
    decltype(&Mix_Init) Init;
    decltype(&Mix_OpenAudio) OpenAudio;
    decltype(&Mix_CloseAudio) CloseAudio;
    decltype(&Mix_SetSoundFonts) SetSoundFonts;
    decltype(&Mix_LoadWAV_RW) LoadWAV_RW;
    decltype(&Mix_FreeChunk) FreeChunk;
    decltype(&Mix_PlayChannelTimed) PlayChannelTimed;
    decltype(&Mix_HaltChannel) HaltChannel;
    decltype(&Mix_LoadMUS_RW) LoadMUS_RW;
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

    bool play_wave(const std::string& name, long line) override { return play(Kind::wave, name, line); }

    bool play_midi(const std::string& name, long line) override { return play(Kind::midi, name, line); }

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
    static constexpr int wave_channel = 0;

    // Binds the library at the first call (a failure raises 453); false, with
    // the reason said, for a file that cannot be a sound of its kind.
    bool play(Kind kind, const std::string& name, long line) {
        if (!m_bound) bind_library();
        Request request{name, line, OwnedFd()};
        try {
            // Only a regular file opens: a folder crashes the loaders, and a
            // FIFO would hold the show forever.
            request.file = OwnedFd(open_for_reading(name));
        } catch (const Failure& failure) {
            say(name, line, failure_message(failure) + not_found_note(name, failure));
            return false;
        }
        std::string_view problem = sound_content_problem(kind, request.file.get());
        if (!problem.empty()) {
            say(name, line, problem);
            return false;
        }
        start(kind, std::move(request));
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
    void start(Kind kind, Request request) {
        {
            std::lock_guard lock(m_mutex);
            (kind == Kind::wave ? m_next_wave : m_next_midi) = std::move(request);
            if (!m_player.joinable()) m_player = std::thread([this] { play_sounds(); });
        }
        m_wake.notify_all();
    }

    // Nothing may leave this thread: whatever a sound throws is said, and
    // the thread goes on with the next.
    void play_sounds() {
        try {
            open_audio();
        } catch (...) {
            m_audio_error = "the audio device could not be opened";
        }
        for (;;) {
            std::optional<Request> wave, midi;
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
            for (auto* request : {&wave, &midi}) {
                if (!*request) continue;
                try {
                    if (request == &wave) {
                        load_and_play_wave(**request);
                    } else {
                        load_and_play_midi(**request);
                    }
                } catch (...) {
                    say((*request)->name, (*request)->line, failure_message(current_failure()));
                }
            }
            // After starting: a sound asked for just before the pause is held too.
            if (paused != m_paused_applied && m_audio_open) {
                (paused ? m_api.Pause : m_api.Resume)(-1);
                (paused ? m_api.PauseMusic : m_api.ResumeMusic)();
            }
            m_paused_applied = paused;
        }
        close_audio();
    }

    // The request's open file as SDL reads it, which closes it when done;
    // null, with the reason said, when it cannot be.
    SDL_RWops* read_from(Request& request) {
        if (!m_audio_open) {
            // Once: every sound line of a show looping for days would say it again.
            if (!m_no_device_said) say(request.name, request.line, "no audio device: " + m_audio_error);
            m_no_device_said = true;
            return nullptr;
        }
        int fd = request.file.release();
        FILE* file = ::fdopen(fd, "rb");
        if (file == nullptr) {
            ::close(fd);
            say(request.name, request.line, "cannot be read");
            return nullptr;
        }
        SDL_RWops* source = m_api.RWFromFP(file, SDL_TRUE);
        if (source == nullptr) {
            ::fclose(file);
            say(request.name, request.line, m_api.GetError());
        }
        return source;
    }

    void load_and_play_wave(Request& request) {
        SDL_RWops* source = read_from(request);
        if (source == nullptr) return;
        Mix_Chunk* chunk = m_api.LoadWAV_RW(source, 1);
        if (chunk == nullptr) return say(request.name, request.line, m_api.GetError());
        m_api.HaltChannel(wave_channel);
        if (m_wave != nullptr) m_api.FreeChunk(m_wave);
        m_wave = chunk;
        if (m_api.PlayChannelTimed(wave_channel, chunk, 0, -1) != wave_channel) {
            say(request.name, request.line, m_api.GetError());
        }
    }

    void load_and_play_midi(Request& request) {
        SDL_RWops* source = read_from(request);
        if (source == nullptr) return;
        Mix_Music* music = m_api.LoadMUS_RW(source, 1);
        if (music == nullptr) return say(request.name, request.line, m_api.GetError());
        m_api.HaltMusic();
        if (m_music != nullptr) m_api.FreeMusic(m_music);
        m_music = music;
        if (m_api.PlayMusic(music, 0) != 0) say(request.name, request.line, m_api.GetError());
    }

    void bind_library() {
        void* library = ::dlopen(mixer_library, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw Failure(FailureNumber::dll_function_not_found);
        try {
            bind(library, m_api.InitSubSystem, "SDL_InitSubSystem");
            bind(library, m_api.GetError, "SDL_GetError");
            bind(library, m_api.SetHint, "SDL_SetHint");
            bind(library, m_api.RWFromFP, "SDL_RWFromFP");
            bind(library, m_api.Init, "Mix_Init");
            bind(library, m_api.OpenAudio, "Mix_OpenAudio");
            bind(library, m_api.CloseAudio, "Mix_CloseAudio");
            bind(library, m_api.SetSoundFonts, "Mix_SetSoundFonts");
            bind(library, m_api.LoadWAV_RW, "Mix_LoadWAV_RW");
            bind(library, m_api.FreeChunk, "Mix_FreeChunk");
            bind(library, m_api.PlayChannelTimed, "Mix_PlayChannelTimed");
            bind(library, m_api.HaltChannel, "Mix_HaltChannel");
            bind(library, m_api.LoadMUS_RW, "Mix_LoadMUS_RW");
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
        // SDL would otherwise take SIGINT and SIGTERM for an event queue
        // nobody reads, and the show could no longer be stopped by them.
        m_api.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        silence_alsa();
        if (m_api.InitSubSystem(SDL_INIT_AUDIO) != 0 ||
            m_api.OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            m_audio_error = m_api.GetError();
            return;
        }
        m_audio_open = true;
        m_api.Init(MIX_INIT_MID);
        if (!m_soundfonts_given) {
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
    // Read where the sounds are made, on the window's thread, which is the
    // one that may change the environment: not on the player's thread.
    const bool m_soundfonts_given = std::getenv("SDL_SOUNDFONTS") != nullptr;  // NOLINT(concurrency-mt-unsafe)

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_next_wave, m_next_midi;  // waiting to start
    bool m_stopping = false;
    bool m_paused = false;  // as the show last asked
    std::thread m_player;

    // The player thread's own.
    bool m_audio_open = false;
    bool m_no_device_said = false;  // on the sound thread alone
    bool m_paused_applied = false;
    std::string m_audio_error;
    Mix_Chunk* m_wave = nullptr;
    Mix_Music* m_music = nullptr;
};

}  // namespace

std::unique_ptr<Sounds> make_sdl_sounds() { return std::make_unique<SdlSounds>(); }

}  // namespace vimbra
