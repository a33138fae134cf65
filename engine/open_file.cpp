#include "engine/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "engine/failure.h"

namespace vimbra {
namespace {

bool folder_exists(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return true;  // the working folder
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FailureNumber open_failure(const std::string& path, int error) {
    switch (error) {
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

std::string looked_in(const std::string& path, const Failure& failure) {
    bool not_found = failure.is(FailureNumber::file_not_found) || failure.is(FailureNumber::path_not_found);
    if (!not_found || path.empty() || path.front() == '/') return {};
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) != nullptr ? std::string(folder) : std::string();
}

}  // namespace vimbra
