#pragma once
// Files for the tests: the media made fresh in the build tree, and a scratch
// folder of a test's own.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vimbra::test {

#ifdef VIMBRA_FIXTURES
// The folder of the media tools/make_media.py makes, with a closing slash.
inline const std::string fixtures = VIMBRA_FIXTURES "/";
#endif

// A folder under the system's temporary folder, named after the test and the
// process, removed with everything in it when the test is done.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() / ("vimbra-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Writes `content` to the file `name` in the folder; returns its path.
    std::string write(const std::string& name, const std::string& content) const {
        std::string path = (m_path / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace vimbra::test
