#include "engine/speaker_notes.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "engine/cue.h"
#include "engine/picture_lines.h"
#include "engine/printable.h"
#include "engine/script_reader.h"

namespace vimbra {
namespace {

// No file name that can be opened is longer; a longer line ends the notes
// rather than being held whole.
constexpr std::size_t max_read_line = std::size_t(64) * 1024;

std::string trimmed(std::string_view text, const char* spaces = " \t") {
    auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(spaces) - first + 1));
}

// The name before the first comma, as the step reads it, whether or not the
// hold after it parses.
std::string line_name(std::string_view line) { return trimmed(line.substr(0, line.find(',')), " "); }

// Where each picture line of the script at `path` starts; nothing for a
// pipe or a script that cannot be read.
std::optional<std::vector<std::uint64_t>> picture_line_starts(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::vector<std::uint64_t> starts;
    try {
        ScriptReader script(path);
        for (;;) {
            std::string_view line = script.next_line(max_read_line);
            if (is_picture_line(line)) starts.push_back(script.line_start()->offset);
        }
    } catch (...) {  // the end, or a line the show will meet at its own step
    }
    return starts;
}

}  // namespace

PictureNotes read_notes(ScriptReader& script) {
    PictureNotes notes;
    try {
        for (;;) {
            std::string_view line = script.next_line(max_read_line);
            if (is_picture_line(line)) {
                notes.next = line_name(line);
                return notes;
            }
            // Sounds are cues, not notes; a blank line only spaces the script.
            if (kind_of(line_name(line)) != Kind::other) continue;
            std::string text = trimmed(line);
            if (!text.empty() && notes.lines.size() < max_note_lines) notes.lines.push_back(printable(text));
        }
    } catch (...) {  // the end of the script, or a line too long to be a note
    }
    return notes;
}

struct SpeakerNotes::Found {
    std::atomic<bool> done{false};
    std::optional<std::vector<std::uint64_t>> starts;  // written before `done`
};

SpeakerNotes::SpeakerNotes(std::string path, bool loop) : m_path(std::move(path)), m_loop(loop) {}

std::optional<PictureNotes> SpeakerNotes::of(long number) {
    if (!m_found) {
        m_found = std::make_shared<Found>();
        try {
            std::thread([found = m_found, path = m_path] {
                found->starts = picture_line_starts(path);
                found->done = true;
            }).detach();
        } catch (...) {  // no thread: the view goes without notes
            m_found->done = true;
        }
    }
    if (!m_found->done || !m_found->starts || number < 1) return std::nullopt;
    const std::vector<std::uint64_t>& starts = *m_found->starts;
    if (std::size_t(number) > starts.size()) return std::nullopt;
    try {
        ScriptReader script(m_path);
        // Its encoding is known from its first block; a UTF-16 script is
        // entered by its converted offsets only then.
        script.looks_like_text();
        script.seek({starts[std::size_t(number) - 1], 1});
        script.next_line(max_read_line);  // the picture line itself
        PictureNotes notes = read_notes(script);
        if (notes.next.empty() && m_loop && !starts.empty()) {
            script.seek({starts.front(), 1});
            notes.next = line_name(script.next_line(max_read_line));
        }
        return notes;
    } catch (...) {  // gone or changed since: the show meets it at its own step
        return std::nullopt;
    }
}

}  // namespace vimbra
