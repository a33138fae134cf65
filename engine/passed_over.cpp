#include "engine/passed_over.h"

#include "engine/printable.h"

namespace vimbra {
namespace {

// Endings of media files that the exact, case-sensitive rule passes over,
// with what to do about each. Compared in lower case with the text after the
// name's last dot; the kind's own endings are here for their other cases.
struct LookAlike {
    std::string_view ending;
    Kind meant;
    std::string_view advice;
};
constexpr std::string_view rename_jpg = "rename it to end in jpg";
constexpr std::string_view to_jpeg = "convert it to JPEG";
constexpr std::string_view rename_mid = "rename it to end in mid";
constexpr std::string_view to_wave = "convert it to WAVE";
constexpr LookAlike look_alikes[] = {
    {"jpg", Kind::picture, rename_jpg},
    {"jpeg", Kind::picture, rename_jpg},
    {"jpe", Kind::picture, rename_jpg},
    {"bmp", Kind::picture, "rename it to end in bmp"},
    {"gif", Kind::picture, "rename it to end in gif"},
    {"png", Kind::picture, "convert it to JPEG, or rename it to end in jpg (PNG content is shown whatever the name)"},
    {"tif", Kind::picture, to_jpeg},
    {"tiff", Kind::picture, to_jpeg},
    {"webp", Kind::picture, to_jpeg},
    {"heic", Kind::picture, to_jpeg},
    {"avif", Kind::picture, to_jpeg},
    {"wav", Kind::wave, "rename it to end in wav"},
    {"mid", Kind::midi, rename_mid},
    {"midi", Kind::midi, rename_mid},
    {"kar", Kind::midi, rename_mid},
    {"mp3", Kind::wave, to_wave},
    {"ogg", Kind::wave, to_wave},
    {"oga", Kind::wave, to_wave},
    {"opus", Kind::wave, to_wave},
    {"flac", Kind::wave, to_wave},
    {"m4a", Kind::wave, to_wave},
};

std::string quoted(std::string_view name) { return '"' + printable(name) + '"'; }

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return result;
}

std::string_view trim(std::string_view text, std::string_view blanks = " \t") {
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "sunset.jpg 4", "sunset.jpg; 4", "sunset.jpg - 4": a name and the hold
// time meant for it, written without the comma. A dash before the number
// is taken as a separator, never as a sign: a negative hold ends a show.
struct NameAndHold {
    std::string_view name;
    std::string_view hold;
};
std::optional<NameAndHold> hold_without_comma(std::string_view text) {
    auto last = text.find_last_not_of(" \t");
    if (last == std::string_view::npos) return std::nullopt;
    text = text.substr(0, last + 1);
    std::size_t start = text.find_last_not_of("0123456789.");
    start = start == std::string_view::npos ? 0 : start + 1;
    if (text.find_first_of("0123456789", start) == std::string_view::npos) return std::nullopt;
    if (start > 0 && text[start - 1] == '+') --start;
    std::string_view hold = text.substr(start);
    auto name_end = text.substr(0, start).find_last_not_of(" \t;:-");
    if (name_end == std::string_view::npos || name_end + 1 == start) return std::nullopt;
    return NameAndHold{text.substr(0, name_end + 1), hold};
}

// The line as it should be written: the name, then the hold time after a
// comma when the line gives one.
std::string rewritten(std::string_view name, std::string_view line) {
    std::string text(name);
    if (auto comma = line.find(','); comma != std::string_view::npos) {
        text.append(", ").append(trim(line.substr(comma + 1), " "));
    }
    return text;
}

}  // namespace

std::optional<PassedOver> passed_over(std::string_view line, const Cue& cue) {
    if (cue.kind != Kind::other) return std::nullopt;
    std::string_view name = cue.file_name;
    auto said = [&](const std::string& why, Kind meant) {
        return PassedOver{quoted(cue.file_name) + " is passed over: " + why, meant};
    };
    // `"Oma's birthday.jpg", 3`: quotes are part of a name.
    if (name.size() > 2 && name.front() == '"' && name.back() == '"') {
        std::string_view inside = trim(name.substr(1, name.size() - 2), " ");
        if (Kind kind = kind_of(inside); kind != Kind::other) {
            return said("a name is written without quotes: write " + quoted(rewritten(inside, line)), kind);
        }
    }
    // A tab is part of the name; the comma's blanks are spaces only.
    if (!name.empty() && name.back() == '\t') {
        std::string_view bare = trim(name);
        if (Kind kind = kind_of(bare); kind != Kind::other) {
            return said("a tab stands between the name and the comma: write " + quoted(rewritten(bare, line)), kind);
        }
    }
    if (auto split = hold_without_comma(name)) {
        if (Kind kind = kind_of(split->name); kind != Kind::other) {
            return said("a hold time comes after a comma: write " +
                            quoted(std::string(split->name) + ", " + std::string(split->hold)),
                        kind);
        }
        name = split->name;
    }
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ending = lower(name.substr(dot + 1));
    for (const auto& look_alike : look_alikes) {
        if (ending != look_alike.ending) continue;
        std::string_view rule = look_alike.meant == Kind::picture ? "only lines ending in jpg, bmp or gif are pictures"
                                                                 : "only lines ending in wav or mid are sounds";
        return said(std::string(rule) + ": " + std::string(look_alike.advice), look_alike.meant);
    }
    return std::nullopt;
}

bool Journal::news(long number, std::string_view line, std::string_view said) {
    std::string entry;
    entry.reserve(line.size() + said.size() + 1);
    entry.append(line).append(1, '\0').append(said);
    auto [at, added] = m_said.try_emplace(number, entry);
    if (added) return true;
    if (at->second == entry) return false;
    at->second = std::move(entry);
    return true;
}

}  // namespace vimbra
