#include "sound/sdl_sounds.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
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
    decltype(&SDL_AllocRW) AllocRW;
    decltype(&SDL_FreeRW) FreeRW;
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

// The sounds' threads still running, stopped or not: the program waits for
// them at its end, for a while.
std::mutex threads_mutex;
std::condition_variable threads_changed;
int threads_running = 0;

// Held by a sounds' thread from before it opens the audio device until it
// has closed it: SDL has one device for the process, and the thread of
// sounds stopped may still be closing it when new sounds start.
std::mutex device_mutex;

// What the sounds' thread works on, shared with it so that it can end on its
// own, a little after the sounds have stopped: quitting never waits for a
// sound that loads. Only this thread calls into SDL2_mixer after the binding.
class Player {
public:
    Player(const MixerApi& api, bool soundfonts_given, SoundFileRead on_read)
        : m_api(api), m_soundfonts_given(soundfonts_given), m_on_read(std::move(on_read)) {}

    // Starts `request` once the sound before it has started; a sound not yet
    // started when the next of its kind comes is dropped: the new one would
    // replace it at once anyway.
    void start(Kind kind, Request request) {
        {
            std::lock_guard lock(m_mutex);
            (kind == Kind::wave ? m_next_wave : m_next_midi) = std::move(request);
        }
        m_wake.notify_all();
    }

    void set_paused(bool paused) {
        {
            std::lock_guard lock(m_mutex);
            m_paused = paused;
        }
        m_wake.notify_all();
    }

    // Silences and closes the device soon, a load under way given up at its
    // next read of the file.
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
    }

    // The thread's body. Nothing may leave it: whatever a sound throws is
    // said, and the thread goes on with the next.
    void run() {
        std::lock_guard device(device_mutex);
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

private:
    bool stopping() {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    // The request's open file as SDL reads it, closed by SDL when done; null,
    // with the reason said, when it cannot be.
    SDL_RWops* read_from(Request& request) {
        if (!m_audio_open) {
            // Once: every sound line of a show looping for days would say it again.
            if (!m_no_device_said) say(request.name, request.line, "no audio device: " + m_audio_error);
            m_no_device_said = true;
            return nullptr;
        }
        SDL_RWops* source = m_api.AllocRW();
        if (source == nullptr) {
            say(request.name, request.line, m_api.GetError());
            return nullptr;
        }
        source->size = file_size;
        source->seek = seek;
        source->read = read;
        source->write = write;
        source->close = close;
        source->hidden.unknown.data1 = this;
        source->hidden.unknown.data2 = reinterpret_cast<void*>(std::intptr_t(request.file.release()));
        return source;
    }

    static int fd_of(SDL_RWops* source) { return int(reinterpret_cast<std::intptr_t>(source->hidden.unknown.data2)); }

    static Sint64 file_size(SDL_RWops* source) {
        struct stat info {};
        return ::fstat(fd_of(source), &info) == 0 ? Sint64(info.st_size) : -1;
    }
    // SDL's RW_SEEK_SET, _CUR and _END are SEEK_SET, _CUR and _END.
    static Sint64 seek(SDL_RWops* source, Sint64 offset, int whence) {
        return ::lseek(fd_of(source), off_t(offset), whence);
    }
    // Reads a piece at a time, giving up once the sounds stop: a wave
    // sound's samples are read in one call, however many there are.
    static std::size_t read(SDL_RWops* source, void* into, std::size_t size, std::size_t count) {
        auto* player = static_cast<Player*>(source->hidden.unknown.data1);
        if (size == 0 || count > std::numeric_limits<std::size_t>::max() / size) return 0;
        constexpr std::size_t piece = std::size_t(1) << 20;
        std::size_t wanted = size * count, got = 0;
        while (got < wanted && !player->stopping()) {
            if (player->m_on_read) player->m_on_read();
            ssize_t n = ::read(fd_of(source), static_cast<char*>(into) + got, std::min(piece, wanted - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        return got / size;
    }
    static std::size_t write(SDL_RWops*, const void*, std::size_t, std::size_t) { return 0; }
    static int close(SDL_RWops* source) {
        auto* player = static_cast<Player*>(source->hidden.unknown.data1);
        ::close(fd_of(source));
        player->m_api.FreeRW(source);
        return 0;
    }

    void load_and_play_wave(Request& request) {
        SDL_RWops* source = read_from(request);
        if (source == nullptr) return;
        Mix_Chunk* chunk = m_api.LoadWAV_RW(source, 1);
        if (stopping()) {
            if (chunk != nullptr) m_api.FreeChunk(chunk);
            return;  // given up, which is no fault of the sound's
        }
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
        if (stopping()) {
            if (music != nullptr) m_api.FreeMusic(music);
            return;
        }
        if (music == nullptr) return say(request.name, request.line, m_api.GetError());
        m_api.HaltMusic();
        if (m_music != nullptr) m_api.FreeMusic(m_music);
        m_music = music;
        if (m_api.PlayMusic(music, 0) != 0) say(request.name, request.line, m_api.GetError());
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

    static constexpr int wave_channel = 0;

    const MixerApi m_api;
    const bool m_soundfonts_given;
    const SoundFileRead m_on_read;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_next_wave, m_next_midi;  // waiting to start
    bool m_stopping = false;
    bool m_paused = false;  // as the show last asked

    // The thread's own.
    bool m_audio_open = false;
    bool m_no_device_said = false;  // on the sound thread alone
    bool m_paused_applied = false;
    std::string m_audio_error;
    Mix_Chunk* m_wave = nullptr;
    Mix_Music* m_music = nullptr;
};

// The call returns at once: what can be told from the file's first bytes is
// checked on the caller's thread, and the audio device, the decoding (a
// MIDI file loads the whole soundfont) and the playing are left to a thread
// of the sounds' own, so that a sound line never delays the picture after it.
class SdlSounds final : public Sounds {
public:
    explicit SdlSounds(SoundFileRead on_read) : m_on_read(std::move(on_read)) {}
    ~SdlSounds() override { stop(); }
    SdlSounds(const SdlSounds&) = delete;
    SdlSounds& operator=(const SdlSounds&) = delete;

    bool play_wave(const std::string& name, long line) override { return play(Kind::wave, name, line); }

    bool play_midi(const std::string& name, long line) override { return play(Kind::midi, name, line); }

    void pause() override {
        if (m_player) m_player->set_paused(true);
    }
    void resume() override {
        if (m_player) m_player->set_paused(false);
    }

    // Never waits for the thread, which may be loading a long sound.
    void stop() override {
        if (m_player) m_player->stop();
        m_player.reset();
    }

private:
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
        if (!m_player) start_player();
        m_player->start(kind, std::move(request));
        return true;
    }

    void start_player() {
        auto player = std::make_shared<Player>(m_api, m_soundfonts_given, m_on_read);
        {
            std::lock_guard lock(threads_mutex);
            ++threads_running;
        }
        auto ended = [] {
            {
                std::lock_guard lock(threads_mutex);
                --threads_running;
            }
            threads_changed.notify_all();
        };
        try {
            std::thread([player, ended] {
                player->run();
                ended();
            }).detach();
        } catch (...) {
            ended();
            throw;
        }
        m_player = std::move(player);
    }

    void bind_library() {
        void* library = ::dlopen(mixer_library, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw Failure(FailureNumber::dll_function_not_found);
        try {
            bind(library, m_api.InitSubSystem, "SDL_InitSubSystem");
            bind(library, m_api.GetError, "SDL_GetError");
            bind(library, m_api.SetHint, "SDL_SetHint");
            bind(library, m_api.AllocRW, "SDL_AllocRW");
            bind(library, m_api.FreeRW, "SDL_FreeRW");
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

    MixerApi m_api{};
    bool m_bound = false;
    // Read where the sounds are made, on the window's thread, which is the
    // one that may change the environment: not on the player's thread.
    const bool m_soundfonts_given = std::getenv("SDL_SOUNDFONTS") != nullptr;  // NOLINT(concurrency-mt-unsafe)
    const SoundFileRead m_on_read;
    std::shared_ptr<Player> m_player;  // null until the first sound, and once stopped
};

}  // namespace

std::unique_ptr<Sounds> make_sdl_sounds(SoundFileRead on_read) { return std::make_unique<SdlSounds>(std::move(on_read)); }

bool wait_for_sound_threads(std::chrono::milliseconds limit) {
    std::unique_lock lock(threads_mutex);
    return threads_changed.wait_for(lock, limit, [] { return threads_running == 0; });
}

}  // namespace vimbra
