/*
 * Builds the findings --check reports for one parsed cue, by opening the file the cue names the
 * way the player would. Pictures are opened and their header read, giving either an info line with
 * size and format or a show_ends finding; their hold time is judged after that. Sounds only ever
 * give warnings, since the show goes on without them. Other lines get a warning from passed_over,
 * tagged with the kind they look meant as. Each show_ends finding carries its failure prompt in a
 * third field, for the caller to name as the show's end.
 */
#include "app/findings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "engine/failure.h"
#include "engine/gif_frames.h"
#include "engine/open_file.h"
#include "engine/passed_over.h"
#include "engine/picture_check.h"
#include "engine/picture_header.h"
#include "engine/printable.h"
#include "engine/sound_file.h"

namespace vimbra {
namespace {

std::string quoted(std::string_view name) { return '"' + printable(name) + '"'; }

std::string not_opened(const std::string& name, const Failure& failure, const std::string& script_folder) {
    return quoted(name) + " cannot be opened: " + failure_message(failure) +
           not_found_note(name, failure, script_folder);
}

Finding show_ends(const std::string& what, const Failure& failure) {
    std::string prompt = failure_message(failure);
    return {Finding::Level::show_ends, what + ": " + prompt, prompt};
}

Finding show_ends_unopened(const std::string& name, const Failure& failure, const std::string& script_folder) {
    return {Finding::Level::show_ends, not_opened(name, failure, script_folder), failure_message(failure)};
}

// An animated GIF's frames and the length of one loop, from its blocks:
// ", 24 frames, 2.4 s a loop". Nothing for a still picture.
std::string animation_text(int fd) {
    // A duplicate descriptor is handed on, so fd stays open for inspect_picture's Closer. When dup
    // fails, the animation text is simply left out.
    int own = ::dup(fd);
    if (own < 0) return {};
    auto timeline = read_gif_timeline(*gif_file_source(own));
    // A GIF with fewer than 2 frames counts as still and gets no text.
    if (!timeline || timeline->frames < 2) return {};
    // Seconds with as many decimals as the hundredths need: 2.4, 1.35, 3.
    std::string loop = std::to_string(timeline->loop_hundredths / 100);
    // For example, 135 hundredths gives "1" then ".3" then "5", so "1.35". 240 gives "2.4", and
    // 300 gives "3".
    if (int hundredths = int(timeline->loop_hundredths % 100); hundredths != 0) {
        loop += '.';
        loop += char('0' + hundredths / 10);
        if (hundredths % 10 != 0) loop += char('0' + hundredths % 10);
    }
    std::string text = ", ";
    text.append(std::to_string(timeline->frames)).append(" frames, ").append(loop).append(" s a loop");
    return text;
}

void inspect_picture(const Cue& cue, const std::string& script_folder, std::optional<ScreenSize> screen,
                     std::vector<Finding>& findings) {
    std::string name = quoted(cue.file_name);
    std::optional<PictureHeader> header;
    int fd = -1;
    try {
        fd = open_for_reading(media_path(cue.file_name, script_folder));
        header = read_picture_header_of(fd);
    } catch (const Failure& failure) {
        // The open may have worked before the header read threw, and the Closer is not in place
        // yet, so the descriptor is closed here.
        if (fd >= 0) ::close(fd);
        findings.push_back(show_ends_unopened(cue.file_name, failure, script_folder));
        return;
    }
    // Closes fd on every return from here on, including after animation_text has read through it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A file that opens but whose header is not recognized ends the show with invalid_picture.
    if (!header) {
        findings.push_back(
            show_ends(name + " is not a JPEG, BMP, GIF or PNG picture", Failure(FailureNumber::invalid_picture)));
        return;
    }
    // EXIF orientations 5 to 8 turn the picture a quarter: it is shown with
    // its width and height swapped.
    bool turned = header->orientation >= 5;
    // Orientations of 5 and above swap the sides. For example, a 4000x3000 header with orientation
    // 6 is reported as 3000x4000.
    long width = turned ? header->height : header->width, height = turned ? header->width : header->height;
    std::string size = std::to_string(width) + "x" + std::to_string(height) + " " + header->format;
    if (too_large_to_decode(*header)) {
        findings.push_back(
            show_ends(name + " is a " + size + ", over 1 GiB decoded", Failure(FailureNumber::out_of_memory)));
    } else {
        std::string animation = std::string_view(header->format) == "GIF" ? animation_text(fd) : std::string();
        std::string larger;
        // Either side being larger is enough. For example, a 3000x1000 picture on a 2560x1440
        // screen counts as larger.
        if (screen && (width > screen->width || height > screen->height)) {
            larger = ", larger than the largest screen (" + std::to_string(screen->width) + "x" +
                     std::to_string(screen->height) +
                     "): the normal window shows its top left part; F11 or maximizing shows it whole";
        }
        findings.push_back({Finding::Level::info, name + " is a " + size + animation + larger, {}});
    }
}

// The step sets the step timer to the hold time in milliseconds, computed
// in short integers, and the timer refuses a negative interval.
void inspect_hold_time(const Cue& cue, std::vector<Finding>& findings) {
    std::string hold = "hold time " + std::to_string(cue.hold_time.value());
    try {
        // When the product overflows, the multiplication in Short throws, and the catch below
        // reports it. A product that fits but is negative is reported here.
        if ((cue.hold_time * Short::of(1000)).value() < 0) {
            findings.push_back(show_ends(hold + " is negative", Failure(FailureNumber::invalid_property_value)));
        }
    } catch (const Failure& failure) {
        // The sign of the hold time itself chooses between the two wordings.
        findings.push_back(
            show_ends(hold + (cue.hold_time.value() < 0 ? " is negative" : " is over 32 seconds"), failure));
    }
}

// As the show opens a sound: the file, then what its first bytes say it is.
void inspect_sound(const Cue& cue, const std::string& script_folder, std::vector<Finding>& findings) {
    const std::string goes_on = "; the show goes on without this sound";
    int fd = -1;
    try {
        // A sound that cannot be opened is only a warning, since the show goes on without it.
        fd = open_for_reading(media_path(cue.file_name, script_folder));
    } catch (const Failure& failure) {
        findings.push_back({Finding::Level::warning, not_opened(cue.file_name, failure, script_folder) + goes_on, {}});
        return;
    }
    std::string_view problem = sound_content_problem(cue.kind, fd);
    ::close(fd);
    if (!problem.empty()) {
        findings.push_back({Finding::Level::warning, quoted(cue.file_name) + " is " + std::string(problem) + goes_on, {}});
    }
}

}  // namespace

std::vector<Finding> inspect_cue(std::string_view line, const Cue& cue, const std::string& script_folder,
                                 std::optional<ScreenSize> largest_screen) {
    std::vector<Finding> findings;
    // Each case adds its findings in the order the player meets them: for a picture, the file
    // first and then its hold time.
    switch (cue.kind) {
        case Kind::picture:
            inspect_picture(cue, script_folder, largest_screen, findings);
            inspect_hold_time(cue, findings);
            break;
        case Kind::wave:
        case Kind::midi:
            inspect_sound(cue, script_folder, findings);
            break;
        case Kind::other:
            // passed_over gives nothing for a line it has nothing to say about, and then no
            // finding is added.
            if (auto passed = passed_over(line, cue)) {
                findings.push_back({Finding::Level::warning, std::move(passed->text), {}, passed->meant});
            }
            break;
    }
    return findings;
}

}  // namespace vimbra
