#pragma once
// A host that records what the engine asks of it, one readable line per call,
// and plays a script given as lines. Getters are not recorded.

#include <deque>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/host.h"

namespace vimbra::testing {

class FakeHost : public Host, public Winmm {
public:
    // Program
    std::string argument = "show.txt";
    std::vector<std::string> calls;

    // Script file: the lines, and the failure to raise on open (0 for none).
    std::deque<std::string> script;
    int open_failure = 0;

    // A failure the sound functions raise (0 for none), and whether loading
    // a picture runs out of memory.
    int sound_failure = 0;
    bool picture_exhausts_memory = false;

    // Pictures by name, natural size in twips; any other name fails with 53.
    std::map<std::string, std::pair<float, float>> pictures;

    // Window: a frame of 120 by 480 twips around a 4680 by 3195 client area.
    float frame_width = 120, frame_height = 480;
    float client_w = 4680, client_h = 3195;
    WindowState state = WindowState::normal;

    // Image1
    float image_w = 2655, image_h = 1815;
    bool stretch = false;

    std::string command_line() const override { return argument; }
    void end(int exit_status) override { record("end ", exit_status); }
    void write_error_line(std::string_view text) override { record("stderr ", text); }

    void open_file(int number, const std::string& path) override {
        if (open_failure != 0) throw Failure(static_cast<FailureNumber>(open_failure));
        record("open ", number, " ", path);
    }
    std::string_view line_input(int number) override {
        if (number != 1 || script.empty()) throw Failure(FailureNumber::input_past_end);
        m_line = script.front();
        script.pop_front();
        return m_line;
    }
    void close_file(int number) override { record("close ", number); }

    void set_caption(const std::string& caption) override { record("caption ", caption); }
    float outer_width() const override { return client_w + frame_width; }
    float outer_height() const override { return client_h + frame_height; }
    void set_outer_size(float width, float height) override {
        record("outer ", width, " ", height);
        client_w = width - frame_width;
        client_h = height - frame_height;
    }
    float client_width() const override { return client_w; }
    float client_height() const override { return client_h; }
    WindowState window_state() const override { return state; }

    void set_image_stretch(bool on) override {
        record("stretch ", on ? "on" : "off");
        stretch = on;
    }
    void load_image_picture(const std::string& name) override {
        if (picture_exhausts_memory) throw std::bad_alloc();
        auto found = pictures.find(name);
        if (found == pictures.end()) throw Failure(FailureNumber::file_not_found);
        record("load ", name);
        image_w = found->second.first;
        image_h = found->second.second;
    }
    float image_width() const override { return image_w; }
    float image_height() const override { return image_h; }
    void move_image(float left, float top, float width, float height) override {
        record("move ", left, " ", top, " ", width, " ", height);
        image_w = width;
        image_h = height;
    }

    void set_timer_interval(int milliseconds) override {
        if (milliseconds < 0) throw Failure(FailureNumber::invalid_property_value);
        record("interval ", milliseconds);
    }
    void message_box(const std::string& prompt) override { record("box ", prompt); }
    Winmm& winmm() override { return *this; }

    bool sndPlaySoundA(const std::string& name, unsigned flags) override {
        if (sound_failure != 0) throw Failure(static_cast<FailureNumber>(sound_failure));
        record("wave ", name, " ", flags);
        return true;
    }
    bool mciExecute(const std::string& command) override {
        if (sound_failure != 0) throw Failure(static_cast<FailureNumber>(sound_failure));
        record("mci ", command);
        return true;
    }
    void stop() override { record("stop sounds"); }

private:
    std::string m_line;

    template <typename... Parts>
    void record(const Parts&... parts) {
        std::ostringstream line;
        (line << ... << parts);
        calls.push_back(line.str());
    }
};

}  // namespace vimbra::testing
