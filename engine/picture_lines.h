#pragma once
// Which script lines are picture lines, as the step tells them: by the name
// before the first comma, whether or not the rest parses. Going to a picture
// by its number and the position a presenter reads both count these.

#include <optional>
#include <string>
#include <string_view>

namespace vimbra {

// Whether the step would take `line` for a picture line (a line whose hold
// fails to parse is one too: it still holds a picture's place).
bool is_picture_line(std::string_view line);

// The number of picture lines in the script at `path`; nothing for a script
// that cannot be read twice (a pipe) or cannot be read at all.
std::optional<long> count_picture_lines(const std::string& path);

}  // namespace vimbra
