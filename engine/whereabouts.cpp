/*
 * Turns a Whereabouts into the status texts a presenter reads. position_text and hold_text both
 * stay empty before the first picture, and hold_text formats its time with duration_text.
 */
#include "engine/whereabouts.h"

#include <cstdio>

namespace vimbra {

std::string position_text(const Whereabouts& where) {
    if (where.picture <= 0) return {};
    std::string text = "picture " + std::to_string(where.picture);
    // A script edited since it was counted may run past its count: no
    // "picture 14 of 12".
    if (where.count && *where.count >= where.picture) text += " of " + std::to_string(*where.count);
    return text;
}

std::string hold_text(const Whereabouts& where) {
    if (where.picture <= 0) return {};
    // Time left is rounded up to whole seconds: 11001 ms becomes 12000 and shows "0:12 left"; -1
    // gives no time text.
    std::string text = where.hold_ms == 0  ? "held for a key"
                       : where.left_ms < 0 ? std::string()
                                           : duration_text((where.left_ms + 999LL) / 1000 * 1000) + " left";
    // Blanked is named ahead of paused when both hold.
    std::string state = where.blanked ? "blanked" : where.paused ? "paused" : "";
    if (state.empty()) return text;
    return text.empty() ? state : state + ", " + text;
}

std::string duration_text(long long milliseconds) {
    // Negative spans show as 0:00; 3723000 ms is 3723 s, giving "1:02:03".
    long long seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

}  // namespace vimbra
