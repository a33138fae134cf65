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

// A GIF of `width` by `height` pixels of noise in 128 greys whose data is
// never compressed: each 8-bit code is a pixel, a clear code coming before
// the table would grow. Many bytes for its pixels: its readers read often.
inline std::string uncompressed_gif(int width, int height) {
    std::string gif = "GIF89a";
    auto le16 = [&](int value) { gif += {char(value & 0xff), char(value >> 8)}; };
    le16(width);
    le16(height);
    gif += {char(0xf6), 0, 0};  // a global table of 128 colours
    for (int i = 0; i < 128; ++i) gif += std::string(3, char(2 * i));
    gif += ',';
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    gif += {0, 7};  // no local table; codes of 8 bits
    std::string codes;
    unsigned seed = 3;
    for (long long i = 0, n = (long long)width * height; i < n; ++i) {
        if (i % 126 == 0) codes += char(128);  // clear
        seed = seed * 1103515245u + 12345u;
        codes += char((seed >> 16) % 128);
    }
    codes += char(129);  // end
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        std::string block = codes.substr(at, 255);
        gif += char(block.size()) + block;
    }
    gif += {0, ';'};
    return gif;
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
