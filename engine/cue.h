#pragma once
// One script line parsed: "NAME" or "NAME, HOLD".

#include <string>
#include <string_view>

#include "engine/short_int.h"

namespace vimbra {

enum class Kind { picture, wave, midi, other };

struct Cue {
    std::string file_name;  // exact bytes of the line, trimmed of spaces
    Short hold_time;        // seconds; 5 when the line has no comma
    Kind kind;
};

inline constexpr std::int16_t default_hold_time = 5;

// Splits at the first comma. Fails with Overflow when that comma stands
// beyond character 32766 or the hold time leaves the short-integer range;
// any other line, an empty one included, yields a cue.
Cue parse_line(std::string_view line);

// The kind named by the last three characters, compared exactly: "JPG" and
// "jpeg" are other.
Kind kind_of(std::string_view file_name);

// "picture", "wave", "midi" or "other".
std::string_view kind_name(Kind kind);

}  // namespace vimbra
