#pragma once
// Where a show stands, as a presenter reads it: the picture's number among
// the picture lines, and what is left of its hold.

#include <optional>
#include <string>

namespace vimbra {

struct Whereabouts {
    long picture = 0;           // among the script's picture lines, from 1; 0 before the first
    std::optional<long> count;  // the script's picture lines; none for a pipe
    int hold_ms = 0;            // the hold of the picture on show; 0 holds it until a key
    int left_ms = -1;           // what is left of it; -1 when no count runs
    bool paused = false;
    bool blanked = false;
};

// "picture 3 of 12", "picture 3" without a count; empty before the first.
std::string position_text(const Whereabouts& where);

// "0:12 left" (whole seconds, rounded up, so 0:00 never shows while some
// time is left), "held for a key" for a hold of 0, "paused, 0:12 left",
// "blanked, 0:12 left"; empty before the first picture.
std::string hold_text(const Whereabouts& where);

// A span of time as a clock reads it: "4:05", "1:02:03".
std::string duration_text(long long milliseconds);

}  // namespace vimbra
