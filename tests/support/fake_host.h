#pragma once
// A host that records what the player asks of it, one readable line per
// call, and plays a script given as lines. Getters are not recorded.

#include <deque>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/diagnostic.h"
#include "engine/host.h"

namespace vimbra::test {

class FakeHost : public Host, public Sounds {
public:
    // Program
    std::vector<std::string> calls;

    // Script: the lines, and the failure to raise on open (0 for none).
    std::deque<std::string> script;
    int open_failure = 0;

    // A failure the sound functions raise (0 for none), and whether loading
    // a picture runs out of memory.
    int sound_failure = 0;
    bool picture_exhausts_memory = false;

    // Pictures by name, natural size in twips; any other name fails with 53.
    std::map<std::string, std::pair<Twips, Twips>> pictures;

    // A clock in milliseconds that only loading a picture moves, by the
    // picture's load time here (0 when not given); where it stood when a
    // picture was placed last, and when the next tick is due (-1: none).
    std::map<std::string, long> load_ms;
    long clock_ms = 0;
    long placed_at_ms = -1;
    long tick_due_ms = -1;

    // Window: a frame of 120 by 480 twips around a 4680 by 3195 client area.
    Twips frame_width = 120, frame_height = 480;
    Twips client_w = 4680, client_h = 3195;
    WindowState state = WindowState::normal;

    // The picture element
    Twips picture_w = 2655, picture_h = 1815;
    Twips natural_w = 0, natural_h = 0;
    bool stretched = false;

    void quit(int exit_status) override { record("quit ", exit_status); }
    void write_diagnostic(std::string_view text) override { record("stderr ", diagnostic_line(text)); }

    void open_script(const std::string& path) override {
        if (open_failure != 0) throw Failure(static_cast<FailureNumber>(open_failure));
        record("open ", path);
        m_next_line = 0;
        m_line_number = 0;
    }
    // The script's lines are numbered from 0 in place of byte offsets; a
    // piped script cannot be read again.
    std::string_view next_script_line() override {
        if (m_next_line >= script.size()) throw Failure(FailureNumber::input_past_end);
        m_line_start = m_next_line;
        m_line = script[m_next_line++];
        ++m_line_number;
        return m_line;
    }
    void close_script() override { record("close script"); }
    std::string folder;  // the script's folder
    const std::string& script_folder() const override { return folder; }
    long script_line_number() const override { return m_line_number; }
    bool piped = false;
    std::optional<LineStart> script_line_start() const override {
        if (piped || m_line_number == 0) return std::nullopt;
        return LineStart{m_line_start, m_line_number};
    }
    // What seeking throws, when set.
    std::exception_ptr seek_exception;
    void seek_script(LineStart start) override {
        record("seek ", start.offset);
        if (seek_exception) std::rethrow_exception(seek_exception);
        m_next_line = start.offset;
        m_line_number = start.number - 1;
    }

    void set_title(const std::string& title) override { record("title ", title); }
    Twips outer_width() const override { return client_w + frame_width; }
    Twips outer_height() const override { return client_h + frame_height; }
    void set_outer_size(Twips width, Twips height) override {
        record("outer ", width, " ", height);
        client_w = width - frame_width;
        client_h = height - frame_height;
    }
    Twips client_width() const override { return client_w; }
    Twips client_height() const override { return client_h; }
    WindowState window_state() const override { return state; }

    void set_picture_stretched(bool on) override {
        record("stretch ", on ? "on" : "off");
        stretched = on;
    }
    void load_picture(const std::string& name) override {
        if (picture_exhausts_memory) throw std::bad_alloc();
        auto found = pictures.find(name);
        if (found == pictures.end()) throw Failure(FailureNumber::file_not_found);
        record("load ", name);
        if (auto slow = load_ms.find(name); slow != load_ms.end()) clock_ms += slow->second;
        picture_w = natural_w = found->second.first;
        picture_h = natural_h = found->second.second;
    }
    // Pictures still being decoded: picture_ready() says no, and records
    // the wait, while their name is here.
    std::set<std::string> decoding;
    bool picture_ready(const std::string& name) override {
        if (decoding.count(name) == 0) return true;
        record("waits for ", name);
        return false;
    }
    void check_picture(const std::string& name) override {
        if (pictures.count(name) == 0) throw Failure(FailureNumber::file_not_found);
        record("check ", name);
    }
    Twips picture_natural_width() const override { return natural_w; }
    Twips picture_natural_height() const override { return natural_h; }
    Twips picture_width() const override { return picture_w; }
    Twips picture_height() const override { return picture_h; }
    void set_picture_geometry(Twips left, Twips top, Twips width, Twips height) override {
        record("geometry ", left, " ", top, " ", width, " ", height);
        placed_at_ms = clock_ms;
        picture_w = width;
        picture_h = height;
    }

    void set_timer_interval(int milliseconds) override {
        if (milliseconds < 0) throw Failure(FailureNumber::invalid_property_value);
        record("interval ", milliseconds);
        // As the host's contract says: the count starts at the set.
        tick_due_ms = milliseconds == 0 ? -1 : clock_ms + milliseconds;
    }
    void set_paused(bool paused) override { record(paused ? "pause" : "resume"); }
    void message_box(const std::string& prompt) override { record("box ", prompt); }
    Sounds& sounds() override { return *this; }

    long sound_line = 0;  // the script line the last sound was started for
    bool play_wave(const std::string& name, long line) override {
        if (sound_failure != 0) throw Failure(static_cast<FailureNumber>(sound_failure));
        sound_line = line;
        record("wave ", name);
        return true;
    }
    bool play_midi(const std::string& name, long line) override {
        if (sound_failure != 0) throw Failure(static_cast<FailureNumber>(sound_failure));
        sound_line = line;
        record("midi ", name);
        return true;
    }
    void pause() override { record("pause sounds"); }
    void resume() override { record("resume sounds"); }
    void stop() override { record("stop sounds"); }

private:
    std::string m_line;
    long m_line_number = 0;
    std::size_t m_next_line = 0;
    std::size_t m_line_start = 0;

    template <typename... Parts>
    void record(const Parts&... parts) {
        std::ostringstream line;
        (line << ... << parts);
        calls.push_back(line.str());
    }
};

}  // namespace vimbra::test
