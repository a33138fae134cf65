#include "engine/cue.h"

#include <cstdint>

#include "engine/leading_number.h"

namespace vimbra {
namespace {

struct KindRule {
    std::string_view ending;
    Kind kind;
};

constexpr KindRule kind_rules[] = {
    {"wav", Kind::wave}, {"mid", Kind::midi}, {"jpg", Kind::picture},
    {"bmp", Kind::picture}, {"gif", Kind::picture},
};

// Spaces only: a tab is part of the name.
std::string_view trim_spaces(std::string_view text) {
    auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Characters of UTF-8 text, each byte that is not part of a valid sequence
// counting as one character of its own.
std::int64_t character_count(std::string_view text) {
    std::int64_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        i += valid ? length : 1;
        ++count;
    }
    return count;
}

}  // namespace

Kind kind_of(std::string_view file_name) {
    std::string_view ending = file_name.size() < 3 ? file_name : file_name.substr(file_name.size() - 3);
    for (const auto& rule : kind_rules) {
        if (ending == rule.ending) return rule.kind;
    }
    return Kind::other;
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::picture: return "picture";
        case Kind::wave: return "wave";
        case Kind::midi: return "midi";
        case Kind::other: break;
    }
    return "other";
}

Cue parse_line(std::string_view line) {
    auto comma = line.find(',');
    if (comma == std::string_view::npos) {
        std::string_view name = trim_spaces(line);
        return {std::string(name), Short::of(default_hold_time), kind_of(name)};
    }
    // Positions count characters; a line shorter in bytes cannot overflow,
    // so the count is only taken for long lines.
    std::int64_t position =
        comma < std::size_t(Short::max - 1) ? std::int64_t(comma) + 1 : character_count(line.substr(0, comma)) + 1;
    Short p = Short::of(position);
    (void)(p + Short::of(1));  // where the hold-time text starts
    Short hold_time = Short::round(leading_number(trim_spaces(line.substr(comma + 1))));
    std::string_view name = trim_spaces(line.substr(0, comma));
    return {std::string(name), hold_time, kind_of(name)};
}

}  // namespace vimbra
