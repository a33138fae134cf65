#pragma once
// What vimbra --check finds in one cue beyond its parse: whether the picture
// or sound it names can be opened, what a picture's header says, and the hold
// times and names that end a show early or make the player pass a line over.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cue.h"

namespace vimbra {

struct Finding {
    enum class Level { info, warning, show_ends };
    Level level;
    std::string text;     // for a person, without the "vimbra: line N: " lead
    std::string failure;  // show_ends only: the prompt the show would end with
    // A line passed over: what it looks meant as; other for any other finding.
    Kind meant = Kind::other;
};

// The findings for one cue parsed from `line`, in the order the player
// would meet them. Names are opened as the player opens them: exact bytes,
// relative ones from the working folder, then from `script_folder`. A hold
// time of 0 is not judged here: whether it matters depends on the lines
// after it. A picture larger than `largest_screen` (device pixels; none
// when no display is at hand) is said to be.
struct ScreenSize {
    int width = 0;
    int height = 0;
};
std::vector<Finding> inspect_cue(std::string_view line, const Cue& cue, const std::string& script_folder = {},
                                 std::optional<ScreenSize> largest_screen = std::nullopt);

}  // namespace vimbra
