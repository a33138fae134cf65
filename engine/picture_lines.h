#pragma once
// Which script lines are picture lines, as the step tells them: by the name
// before the first comma, whether or not the rest parses. Going to a picture
// by its number and the position a presenter reads both count these.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vimbra {

// Whether the step would take `line` for a picture line (a line whose hold
// fails to parse is one too: it still holds a picture's place).
bool is_picture_line(std::string_view line);

// The number of picture lines in the script at `path`; nothing for a script
// that cannot be read twice (a pipe) or cannot be read at all.
std::optional<long> count_picture_lines(const std::string& path);

// The same count made on a thread of its own, so that a script of millions
// of lines never holds up the window that asks.
class PictureCount {
public:
    explicit PictureCount(std::string path) : m_path(std::move(path)) {}

    // The count once it is made; nothing while it is being made, for a
    // pipe, or when no thread could be had. The first call starts it.
    std::optional<long> get();

private:
    static constexpr long counting = -1, none = -2;
    std::string m_path;
    // Shared with the thread, which is never waited for: it only reads.
    std::shared_ptr<std::atomic<long>> m_count;
};

}  // namespace vimbra
