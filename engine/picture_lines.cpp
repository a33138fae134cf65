#include "engine/picture_lines.h"

#include <sys/stat.h>

#include <thread>

#include "engine/cue.h"
#include "engine/failure.h"
#include "engine/script_reader.h"

namespace vimbra {

bool is_picture_line(std::string_view line) {
    std::string_view name = line.substr(0, line.find(','));
    auto first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    return kind_of(name) == Kind::picture;
}

std::optional<long> count_picture_lines(const std::string& path) {
    struct stat info {};
    // A pipe's lines are the show's alone: reading them here would take them.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    try {
        ScriptReader script(path);
        long count = 0;
        for (;;) {
            try {
                if (is_picture_line(script.next_line())) ++count;
            } catch (const Failure& failure) {
                if (failure.is(FailureNumber::input_past_end)) return count;
                throw;
            }
        }
    } catch (...) {  // the show meets the same failure at its own step
        return std::nullopt;
    }
}

std::optional<long> PictureCount::get() {
    if (!m_count) {
        m_count = std::make_shared<std::atomic<long>>(counting);
        try {
            std::thread([count = m_count, path = m_path] {
                *count = count_picture_lines(path).value_or(none);
            }).detach();
        } catch (...) {  // no thread: the position goes without its count
            *m_count = none;
        }
    }
    long count = *m_count;
    if (count < 0) return std::nullopt;
    return count;
}

}  // namespace vimbra
