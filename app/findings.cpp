#include "app/findings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "engine/failure.h"
#include "engine/gif_frames.h"
#include "engine/open_file.h"
#include "engine/picture_header.h"
#include "engine/printable.h"
#include "engine/sound_file.h"

namespace vimbra {
namespace {

// Endings of media files that the exact, case-sensitive rule passes over,
// with what to do about each. Compared in lower case with the text after the
// name's last dot; the kind's own endings are here for their other cases.
struct LookAlike {
    std::string_view ending;
    Kind meant;
    std::string_view advice;
};
constexpr std::string_view rename_jpg = "rename it to end in jpg";
constexpr std::string_view to_jpeg = "convert it to JPEG";
constexpr std::string_view rename_mid = "rename it to end in mid";
constexpr std::string_view to_wave = "convert it to WAVE";
constexpr LookAlike look_alikes[] = {
    {"jpg", Kind::picture, rename_jpg},
    {"jpeg", Kind::picture, rename_jpg},
    {"jpe", Kind::picture, rename_jpg},
    {"bmp", Kind::picture, "rename it to end in bmp"},
    {"gif", Kind::picture, "rename it to end in gif"},
    {"png", Kind::picture, "convert it to JPEG, or rename it to end in jpg (PNG content is shown whatever the name)"},
    {"tif", Kind::picture, to_jpeg},
    {"tiff", Kind::picture, to_jpeg},
    {"webp", Kind::picture, to_jpeg},
    {"heic", Kind::picture, to_jpeg},
    {"avif", Kind::picture, to_jpeg},
    {"wav", Kind::wave, "rename it to end in wav"},
    {"mid", Kind::midi, rename_mid},
    {"midi", Kind::midi, rename_mid},
    {"kar", Kind::midi, rename_mid},
    {"mp3", Kind::wave, to_wave},
    {"ogg", Kind::wave, to_wave},
    {"oga", Kind::wave, to_wave},
    {"opus", Kind::wave, to_wave},
    {"flac", Kind::wave, to_wave},
    {"m4a", Kind::wave, to_wave},
};

std::string quoted(std::string_view name) { return '"' + printable(name) + '"'; }

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return result;
}

std::string not_opened(std::string_view name, const Failure& failure) {
    std::string text = quoted(name) + " cannot be opened: " + failure_message(failure);
    std::string folder = looked_in(std::string(name), failure);
    if (!folder.empty()) text += " (looked in " + printable(folder) + ")";
    return text;
}

Finding show_ends(const std::string& what, const Failure& failure) {
    std::string prompt = failure_message(failure);
    return {Finding::Level::show_ends, what + ": " + prompt, prompt};
}

Finding show_ends_unopened(std::string_view name, const Failure& failure) {
    return {Finding::Level::show_ends, not_opened(name, failure), failure_message(failure)};
}

// What the file's header says, reading no more of it than that takes: most
// headers sit in the first few KiB.
std::optional<PictureHeader> read_header(int fd) {
    std::string head;
    std::size_t limit = header_bytes;
    for (std::size_t want = 4096;; want = std::min(want * 8, limit)) {
        std::size_t filled = head.size();
        head.resize(want);
        while (filled < want) {
            ssize_t got = ::read(fd, head.data() + filled, want - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure(FailureNumber::path_file_access);
            if (got == 0) break;
            filled += std::size_t(got);
        }
        head.resize(filled);
        auto header = read_picture_header(head);
        if (head.compare(0, 3, "\xff\xd8\xff") == 0) limit = std::size_t(max_decoded_bytes);
        if (header || filled < want || want == limit) return header;
    }
}

// An animated GIF's frames and the length of one loop, from its blocks:
// ", 24 frames, 2.4 s a loop". Nothing for a still picture.
std::string animation_text(int fd) {
    int own = ::dup(fd);
    if (own < 0) return {};
    auto timeline = read_gif_timeline(*gif_file_source(own));
    if (!timeline || timeline->frames < 2) return {};
    // Seconds with as many decimals as the hundredths need: 2.4, 1.35, 3.
    std::string loop = std::to_string(timeline->loop_hundredths / 100);
    if (int hundredths = int(timeline->loop_hundredths % 100); hundredths != 0) {
        loop += '.';
        loop += char('0' + hundredths / 10);
        if (hundredths % 10 != 0) loop += char('0' + hundredths % 10);
    }
    std::string text = ", ";
    text.append(std::to_string(timeline->frames)).append(" frames, ").append(loop).append(" s a loop");
    return text;
}

void inspect_picture(const Cue& cue, std::vector<Finding>& findings) {
    std::string name = quoted(cue.file_name);
    std::optional<PictureHeader> header;
    int fd = -1;
    try {
        fd = open_for_reading(cue.file_name);
        header = read_header(fd);
    } catch (const Failure& failure) {
        if (fd >= 0) ::close(fd);
        findings.push_back(show_ends_unopened(cue.file_name, failure));
        return;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!header) {
        findings.push_back(
            show_ends(name + " is not a JPEG, BMP, GIF or PNG picture", Failure(FailureNumber::invalid_picture)));
        return;
    }
    // EXIF orientations 5 to 8 turn the picture a quarter: it is shown with
    // its width and height swapped.
    bool turned = header->orientation >= 5;
    std::string size = std::to_string(turned ? header->height : header->width) + "x" +
                       std::to_string(turned ? header->width : header->height) + " " + header->format;
    if (too_large_to_decode(*header)) {
        findings.push_back(
            show_ends(name + " is a " + size + ", over 1 GiB decoded", Failure(FailureNumber::out_of_memory)));
    } else {
        std::string animation = std::string_view(header->format) == "GIF" ? animation_text(fd) : std::string();
        findings.push_back({Finding::Level::info, name + " is a " + size + animation, {}});
    }
}

// The step sets the step timer to the hold time in milliseconds, computed
// in short integers, and the timer refuses a negative interval.
void inspect_hold_time(const Cue& cue, std::vector<Finding>& findings) {
    std::string hold = "hold time " + std::to_string(cue.hold_time.value());
    try {
        if ((cue.hold_time * Short::of(1000)).value() < 0) {
            findings.push_back(show_ends(hold + " is negative", Failure(FailureNumber::invalid_property_value)));
        }
    } catch (const Failure& failure) {
        findings.push_back(
            show_ends(hold + (cue.hold_time.value() < 0 ? " is negative" : " is over 32 seconds"), failure));
    }
}

// As the show opens a sound: the file, then what its first bytes say it is.
void inspect_sound(const Cue& cue, std::vector<Finding>& findings) {
    const std::string goes_on = "; the show goes on without this sound";
    int fd = -1;
    try {
        fd = open_for_reading(cue.file_name);
    } catch (const Failure& failure) {
        findings.push_back({Finding::Level::warning, not_opened(cue.file_name, failure) + goes_on, {}});
        return;
    }
    std::string_view problem = sound_content_problem(cue.kind, fd);
    ::close(fd);
    if (!problem.empty()) {
        findings.push_back({Finding::Level::warning, quoted(cue.file_name) + " is " + std::string(problem) + goes_on, {}});
    }
}

// "sunset.jpg 4", "sunset.jpg; 4": a name and the hold time meant for it,
// written without the comma.
struct NameAndHold {
    std::string_view name;
    std::string_view hold;
};
std::optional<NameAndHold> hold_without_comma(std::string_view text) {
    auto last = text.find_last_not_of(" \t");
    if (last == std::string_view::npos) return std::nullopt;
    text = text.substr(0, last + 1);
    std::size_t start = text.find_last_not_of("0123456789.");
    start = start == std::string_view::npos ? 0 : start + 1;
    if (text.find_first_of("0123456789", start) == std::string_view::npos) return std::nullopt;
    if (start > 0 && (text[start - 1] == '-' || text[start - 1] == '+')) --start;
    std::string_view hold = text.substr(start);
    auto name_end = text.substr(0, start).find_last_not_of(" \t;:");
    if (name_end == std::string_view::npos || name_end + 1 == start) return std::nullopt;
    return NameAndHold{text.substr(0, name_end + 1), hold};
}

void inspect_passed_over(const Cue& cue, std::vector<Finding>& findings) {
    std::string_view name = cue.file_name;
    std::string passed_over = quoted(name) + " is passed over: ";
    if (auto split = hold_without_comma(name)) {
        if (kind_of(split->name) != Kind::other) {
            findings.push_back({Finding::Level::warning,
                                passed_over + "a hold time comes after a comma: write " +
                                    quoted(std::string(split->name) + ", " + std::string(split->hold)),
                                {}});
            return;
        }
        name = split->name;
    }
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return;
    std::string ending = lower(name.substr(dot + 1));
    for (const auto& look_alike : look_alikes) {
        if (ending != look_alike.ending) continue;
        std::string_view rule = look_alike.meant == Kind::picture ? "only lines ending in jpg, bmp or gif are pictures"
                                                                 : "only lines ending in wav or mid are sounds";
        findings.push_back(
            {Finding::Level::warning, passed_over + std::string(rule) + ": " + std::string(look_alike.advice), {}});
        return;
    }
}

}  // namespace

std::vector<Finding> inspect_cue(const Cue& cue) {
    std::vector<Finding> findings;
    switch (cue.kind) {
        case Kind::picture:
            inspect_picture(cue, findings);
            inspect_hold_time(cue, findings);
            break;
        case Kind::wave:
        case Kind::midi:
            inspect_sound(cue, findings);
            break;
        case Kind::other:
            inspect_passed_over(cue, findings);
            break;
    }
    return findings;
}

}  // namespace vimbra
