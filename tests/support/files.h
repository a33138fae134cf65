#pragma once
// Files for the tests: the media made fresh in the build tree, and a scratch
// folder of a test's own.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vimbra::test {

#ifdef VIMBRA_FIXTURES
// The folder of the media tools/make_media.py makes, with a closing slash.
inline const std::string fixtures = VIMBRA_FIXTURES "/";
#endif

// A folder under the system's temporary folder, named after the test and the
// process, removed with everything in it when the test is done.
// The whole of the file `name`; empty when it cannot be read.
inline std::string read_file(const std::string& name) {
    std::ifstream source(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(source), {}};
}

// A JPEG's bytes with an Exif segment saying to show it turned as EXIF
// `orientation` (1 to 8) says, put right after its start marker.
inline std::string with_exif_orientation(const std::string& jpeg, int orientation) {
    std::string tiff("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 26);
    tiff[19] = char(orientation);
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    std::string length{char((app1.size() + 2) >> 8), char((app1.size() + 2) & 0xff)};
    return jpeg.substr(0, 2) + "\xff\xe1" + length + app1 + jpeg.substr(2);
}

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
