/*
 * Opens a file for reading and turns each way that can fail into the failure numbers listed in the
 * header. When the file is missing, open_failure checks its folder to choose between a missing
 * file and a missing folder.
 */
#include "host/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/failure.h"

namespace vimbra {
namespace {

// "/a" checks "/", and a name with no slash is taken to be in the working folder.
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

}  // namespace

int open_for_reading(const std::string& path) {
    // A name with a NUL byte would open a shorter, different name.
    if (path.empty() || path.find('\0') != std::string::npos) throw Failure(FailureNumber::bad_file_name);
    // O_CLOEXEC keeps the descriptor out of programs started through exec.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure(open_failure(path, errno));
    struct stat info {};
    // Opening a folder read-only can succeed, so the type is checked afterwards, and the
    // descriptor is closed before failing.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw Failure(FailureNumber::path_file_access);
    }
    return fd;
}

}  // namespace vimbra
