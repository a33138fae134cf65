/*
 * Turns a folder into a script. It walks the folder tree for files with picture endings and sorts
 * their paths relative to the folder in natural order. It then writes them one a line into an
 * anonymous in-memory file, whose descriptor a ScriptReader reads. open_show_script chooses
 * between this and an ordinary script file. show_cue then builds each line's cue, taking folder
 * lines whole as pictures and parsing script lines.
 */
#include "engine/folder_listing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/failure.h"
#include "engine/open_file.h"

namespace vimbra {

namespace {

constexpr std::array<std::string_view, 6> picture_endings = {"jpg", "jpeg", "jpe", "bmp", "gif", "png"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as `a` comes before, level with or after `b`, by the natural
// rule alone.
int natural_compare(std::string_view a, std::string_view b) {
    // Example: "img2" against "img010": the letters match, then the runs "2" and "010" become "2"
    // and "10"; the shorter is smaller, so the result is -1.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t a_end = i, b_end = j;
            while (a_end < a.size() && is_digit(a[a_end])) ++a_end;
            while (b_end < b.size() && is_digit(b[b_end])) ++b_end;
            // Leading zeros do not make a number larger.
            std::string_view x = a.substr(i, a_end - i), y = b.substr(j, b_end - j);
            // min stops an all-zero run from being cut past its end: "000" becomes empty, which is
            // level with "0", also emptied.
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int order = x.compare(y); order != 0) return order < 0 ? -1 : 1;
            i = a_end;
            j = b_end;
            continue;
        }
        // A folder's own pictures come before the next name's, whatever
        // character follows it.
        if ((a[i] == '/') != (b[j] == '/')) return a[i] == '/' ? -1 : 1;
        char x = lower(a[i]), y = lower(b[j]);
        // Compared as unsigned, so bytes above 0x7F, as in UTF-8 names, sort after ASCII.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    return j < b.size() ? -1 : 0;
}

Failure listing_failure(const std::error_code& error) {
    switch (error.value()) {
        case ENOENT: return Failure(FailureNumber::file_not_found);
        case EACCES:
        case EPERM: return Failure(FailureNumber::permission_denied);
        default: return Failure(FailureNumber::path_file_access);
    }
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
    int order = natural_compare(a, b);
    // Tie-break: "a01.jpg" and "a1.jpg" are level by the natural rule, so bytes decide, and
    // "a01.jpg" comes first because '0' is below '1'.
    return order != 0 ? order < 0 : a < b;
}

bool is_folder_picture(std::string_view name) {
    // Only the text after the last dot counts, so "x.jpg.txt" is not a picture, and a name without
    // a dot never is.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ending(name.substr(dot + 1));
    std::transform(ending.begin(), ending.end(), ending.begin(), lower);
    return std::find(picture_endings.begin(), picture_endings.end(), ending) != picture_endings.end();
}

std::vector<std::string> list_folder_pictures(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // skip_permission_denied passes over unreadable sub-folders; without follow_directory_symlink,
    // links to folders are not entered.
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    if (error) throw listing_failure(error);
    std::vector<std::string> names;
    for (; entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (error) break;  // the folder changed under the listing: what was listed plays
        std::string name = entry->path().lexically_relative(folder).string();
        std::error_code kind_error;
        // A file whose type cannot be read is passed over, like one that is not regular.
        if (!entry->is_regular_file(kind_error) || !is_folder_picture(name)) continue;
        if (name.find_first_of("\r\n") != std::string::npos) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), natural_less);
    return names;
}

int folder_script(const std::vector<std::string>& names) {
    // MFD_CLOEXEC keeps the descriptor out of any program started through exec.
    int fd = ::memfd_create("vimbra-folder", MFD_CLOEXEC);
    if (fd < 0) throw Failure(FailureNumber::out_of_memory);
    std::string text;
    for (const std::string& name : names) text += name + '\n';
    for (std::size_t written = 0; written < text.size();) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw Failure(FailureNumber::out_of_memory);
        }
        written += std::size_t(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

Cue show_cue(std::string_view line, bool folder_line, int hold) {
    Short hold_time = Short::of(hold != 0 ? hold : default_hold_time);
    if (folder_line) return Cue{std::string(line), hold_time, Kind::picture};
    Cue cue = parse_line(line);
    // A script line with its own hold time keeps it; only lines without a comma take `hold`.
    if (hold != 0 && line.find(',') == std::string_view::npos) cue.hold_time = hold_time;
    return cue;
}

OpenedScript open_show_script(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        return {std::make_unique<ScriptReader>(path), script_folder_of(path), false};
    }
    std::string folder = std::filesystem::absolute(path).lexically_normal().string();
    // A trailing slash is dropped, except from the root "/", which the size check keeps.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return {std::make_unique<ScriptReader>(folder_script(list_folder_pictures(folder))), folder, true};
}

}  // namespace vimbra
