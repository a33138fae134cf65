#include "engine/sound_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vimbra {
namespace {

// The first 12 bytes of the file, zeros past its end.
std::string first_bytes(int fd) {
    std::string head(12, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::pread(fd, head.data() + got, head.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return head;
}

// A RIFF WAVE file (or its big-endian and 64-bit forms).
bool is_wave(std::string_view head) {
    std::string_view riff = head.substr(0, 4);
    return (riff == "RIFF" || riff == "RIFX" || riff == "RF64") && head.substr(8, 4) == "WAVE";
}

// A standard MIDI file, bare or in a RIFF RMID wrapper. The mixer would hand
// anything else named .mid to the synthesizer, which plays silence.
bool is_midi(std::string_view head) {
    return head.substr(0, 4) == "MThd" || (head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "RMID");
}

}  // namespace

std::string_view sound_content_problem(Kind kind, int fd) {
    std::string head = first_bytes(fd);
    if (kind == Kind::midi) return is_midi(head) ? std::string_view() : "not a MIDI file";
    return is_wave(head) ? std::string_view() : "not a wave sound";
}

}  // namespace vimbra
