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

namespace vimbra {
namespace {

// Longer spellings of the kind endings; like the endings in another case,
// they make the exact, case-sensitive rule pass a line over.
struct LookAlike {
    std::string_view ending;  // lower case
    std::string_view meant;
};
constexpr LookAlike look_alikes[] = {{"jpeg", "jpg"}, {"midi", "mid"}};

std::string quoted(std::string_view name) { return '"' + std::string(name) + '"'; }

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return result;
}

Finding show_ends(const std::string& what, const Failure& failure) {
    std::string prompt = failure_message(failure);
    return {Finding::Level::show_ends, what + ": " + prompt, prompt};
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
        findings.push_back(show_ends(name + " cannot be opened", failure));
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

void inspect_sound(const Cue& cue, std::vector<Finding>& findings) {
    try {
        ::close(open_for_reading(cue.file_name));
    } catch (const Failure& failure) {
        findings.push_back({Finding::Level::warning,
                            quoted(cue.file_name) + " cannot be opened: " + failure_message(failure) +
                                "; the show goes on without this sound",
                            {}});
    }
}

void inspect_passed_over(const Cue& cue, std::vector<Finding>& findings) {
    std::string_view name = cue.file_name;
    for (std::size_t length : {3, 4}) {
        if (name.size() < length) break;
        std::string_view ending = name.substr(name.size() - length);
        std::string meant = lower(ending);
        for (const auto& look_alike : look_alikes) {
            if (meant == look_alike.ending) meant = look_alike.meant;
        }
        if (meant.size() == 3 && kind_of(meant) != Kind::other) {
            findings.push_back({Finding::Level::warning,
                                quoted(name) + " ends in " + std::string(ending) + ", not " + meant +
                                    ": the line is passed over",
                                {}});
            return;
        }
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
