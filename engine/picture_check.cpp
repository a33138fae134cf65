/*
 * Checks a picture file without decoding it. read_picture_header_of reads the open file in growing
 * blocks until read_picture_header finds a header in them. check_picture_file opens the file,
 * takes its size with fstat and turns a missing header or an oversized claim into the failure that
 * loading would give.
 */
#include "engine/picture_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/failure.h"
#include "engine/open_file.h"

namespace vimbra {

std::optional<PictureHeader> read_picture_header_of(int fd) {
    std::string head;
    std::size_t limit = header_bytes;
    // Blocks grow to 4096, then 32768, then 262144 bytes, each capped by limit. Every round parses
    // the whole head again from its start.
    for (std::size_t want = 4096;; want = std::min(want * 8, limit)) {
        std::size_t filled = head.size();
        head.resize(want);
        while (filled < want) {
            ssize_t got = ::read(fd, head.data() + filled, want - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure(FailureNumber::path_file_access);
            if (got == 0) break;
            filled += std::size_t(got);
        }
        head.resize(filled);
        auto header = read_picture_header(head);
        // Once the bytes start like a JPEG, the limit rises to max_decoded_bytes, so a frame
        // header behind large metadata is still reached.
        if (head.compare(0, 3, "\xff\xd8\xff") == 0) limit = std::size_t(max_decoded_bytes);
        // Stops on a header, at the end of the file (filled < want), or when the limit has been
        // read without finding one.
        if (header || filled < want || want == limit) return header;
    }
}

void check_picture_file(const std::string& path) {
    int fd = open_for_reading(path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The loader refuses a JPEG file larger than any picture it could hold
    // before reading it through.
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw Failure(FailureNumber::path_file_access);
    auto header = read_picture_header_of(fd);
    if (!header) throw Failure(FailureNumber::invalid_picture);
    bool jpeg = std::string_view(header->format) == "JPEG";
    if (too_large_to_decode(*header) || (jpeg && info.st_size > max_decoded_bytes)) {
        throw Failure(FailureNumber::out_of_memory);
    }
}

}  // namespace vimbra
