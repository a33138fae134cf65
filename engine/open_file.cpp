/*
 * Opens files named by a script or the command line and turns the open's errno into the
 * catalogue's failure numbers. It also works out where a relative media name is looked for, and
 * what a person is told when a name is not found. open_checked is shared by both open functions:
 * it rejects bad names, opens read-only with close-on-exec and no controlling terminal, then
 * checks the file's kind with fstat. script_folder_of gives the folder that media_path and
 * not_found_note take.
 */
#include "engine/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "engine/failure.h"
#include "engine/printable.h"

namespace vimbra {
namespace {

// A name without a slash lies in the working folder, which counts as existing. For "/x" the folder
// is "/".
bool folder_exists(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return true;  // the working folder
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FailureNumber open_failure(const std::string& path, int error) {
    switch (error) {
        // ENOENT comes both for a missing file and for a missing folder, so stat on the folder
        // tells 53 from 76. For example, "a/b.jpg" with no folder "a" gives path_not_found.
        case ENOENT: return folder_exists(path) ? FailureNumber::file_not_found : FailureNumber::path_not_found;
        case ENOTDIR: return FailureNumber::path_not_found;
        case EACCES:
        case EPERM: return FailureNumber::permission_denied;
        default: return FailureNumber::path_file_access;
    }
}

int open_checked(const std::string& path, int flags, bool (*acceptable)(mode_t)) {
    // A name with a NUL byte would open a shorter, different name.
    if (path.empty() || path.find('\0') != std::string::npos) throw Failure(FailureNumber::bad_file_name);
    int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Failure(open_failure(path, errno));
    struct stat info {};
    // The kind is tested on the opened descriptor, so it is the file actually opened. The
    // descriptor is closed before throwing so that none is left open.
    if (::fstat(fd, &info) != 0 || !acceptable(info.st_mode)) {
        ::close(fd);
        throw Failure(FailureNumber::path_file_access);
    }
    return fd;
}

}  // namespace

int open_for_reading(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that nobody writes to never returns.
    int fd = open_checked(path, O_NONBLOCK, [](mode_t mode) { return S_ISREG(mode); });
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int open_script_for_reading(const std::string& path) {
    return open_checked(path, 0, [](mode_t mode) { return !S_ISDIR(mode); });
}

namespace {

std::string working_folder() {
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) != nullptr ? std::string(folder) : std::string();
}

bool found(const std::string& path) {
    struct stat info {};
    // A stat failure other than "not found" (EACCES, for example) still counts as found. The name
    // is then kept, and opening it reports that failure.
    return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace

std::string script_folder_of(const std::string& script_path) {
    struct stat info {};
    // Only a regular file has a folder to look beside, so a pipe or a missing script gives empty.
    if (::stat(script_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    auto slash = script_path.rfind('/');
    if (slash == std::string::npos) return {};  // the working folder
    std::string folder = slash == 0 ? "/" : script_path.substr(0, slash);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return {};
    char here[PATH_MAX];
    // The resolved paths are compared so that a script in the working folder gives empty rather
    // than the same folder a second time.
    if (::realpath(".", here) != nullptr && std::string(here) == resolved) return {};
    return resolved;
}

std::string media_path(const std::string& name, const std::string& script_folder) {
    if (script_folder.empty() || name.empty() || name.front() == '/' || found(name)) return name;
    // A slash is added only when the folder lacks one: "/" and "a.jpg" give "/a.jpg".
    std::string beside = script_folder + (script_folder.back() == '/' ? "" : "/") + name;
    // When the name is not found beside the script either, the name itself is returned, so that
    // the failure reported is the working folder's.
    return found(beside) ? beside : name;
}

std::string not_found_note(const std::string& name, const Failure& failure, const std::string& script_folder) {
    bool not_found = failure.is(FailureNumber::file_not_found) || failure.is(FailureNumber::path_not_found);
    if (!not_found) return {};
    std::string note;
    if (!name.empty() && name.front() != '/') {
        std::string folders = working_folder();
        if (!folders.empty() && !script_folder.empty()) folders += " and " + script_folder;
        if (!folders.empty()) note = " (looked in " + printable(folders) + ")";
    }
    // A script saved in a Windows code page names "Geb\xfcrtstag.jpg" where
    // the disk holds the UTF-8 "Geb\xc3\xbcrtstag.jpg".
    if (!valid_utf8(name)) note += "; the name is not UTF-8: save the script as UTF-8 text";
    return note;
}

std::string script_failure_report(const std::string& path, const Failure& failure) {
    // No script folder is passed here, so the note names only the working folder.
    return "script \"" + printable(path) + "\": " + failure_message(failure) + not_found_note(path, failure);
}

}  // namespace vimbra
