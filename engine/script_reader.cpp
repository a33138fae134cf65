#include "engine/script_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/failure.h"
#include "engine/open_file.h"

namespace vimbra {
namespace {

constexpr std::size_t huge_line = 1 << 20;

}  // namespace

ScriptReader::ScriptReader(const std::string& path) : m_fd(open_script_for_reading(path)) {}

ScriptReader::~ScriptReader() { ::close(m_fd); }

bool ScriptReader::fill() {
    if (m_at_eof) return false;
    for (;;) {
        ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
        if (n > 0) {
            m_begin = 0;
            m_end = std::size_t(n);
            // A UTF-8 byte order mark, as some editors write, is not part of
            // the first file name.
            if (m_at_start && m_end >= 3 && std::memcmp(m_buffer, "\xef\xbb\xbf", 3) == 0) m_begin = 3;
            m_at_start = false;
            if (m_begin == m_end) continue;
            return true;
        }
        if (n == 0) {
            m_at_eof = true;
            return false;
        }
        if (errno != EINTR) throw Failure(FailureNumber::path_file_access);
    }
}

std::string_view ScriptReader::next_line(std::size_t max_bytes) {
    // A huge line's buffer is not kept for the short lines that follow.
    if (m_line.capacity() > huge_line) m_line = std::string();
    m_line.clear();
    bool any = false;  // a line exists once a byte of it, or its terminator, is read
    for (;;) {
        if (m_begin == m_end && !fill()) {
            if (!any) throw Failure(FailureNumber::input_past_end);
            return m_line;
        }
        if (m_after_cr) {
            m_after_cr = false;
            if (m_buffer[m_begin] == '\n') {
                ++m_begin;
                continue;
            }
        }
        const char* start = m_buffer + m_begin;
        std::size_t available = m_end - m_begin;
        // memchr is vectorised; most lines end in LF, and a CR can only
        // stand before the first LF.
        auto stop = static_cast<const char*>(std::memchr(start, '\n', available));
        std::size_t before_lf = stop ? std::size_t(stop - start) : available;
        if (auto cr = static_cast<const char*>(std::memchr(start, '\r', before_lf))) stop = cr;
        if (stop == nullptr) {
            m_line.append(start, available);
            m_begin = m_end;
            any = true;
            if (m_line.size() > max_bytes) throw Failure(FailureNumber::out_of_memory);
            continue;
        }
        m_line.append(start, std::size_t(stop - start));
        m_after_cr = *stop == '\r';
        m_begin += std::size_t(stop - start) + 1;
        return m_line;
    }
}

}  // namespace vimbra
