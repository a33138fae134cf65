#include "engine/script_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/failure.h"
#include "engine/open_file.h"

namespace vimbra {
namespace {

constexpr std::size_t huge_line = 1 << 20;

}  // namespace

ScriptReader::ScriptReader(const std::string& path) : ScriptReader(open_script_for_reading(path)) {}

ScriptReader::ScriptReader(int fd) : m_fd(fd) {
    struct stat info {};
    m_regular = ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode);
}

ScriptReader::~ScriptReader() { ::close(m_fd); }

std::size_t ScriptReader::read_some(char* into, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(m_fd, into, size);
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) throw Failure(FailureNumber::path_file_access);
    }
}

bool ScriptReader::fill() {
    if (m_at_eof) return false;
    bool filled = m_at_start ? fill_first() : m_decoder ? fill_decoded() : fill_plain();
    if (!m_first_block_seen) {
        m_first_block_seen = true;
        m_first_block_holds_nul = filled && std::memchr(m_buffer + m_begin, '\0', m_end - m_begin) != nullptr;
    }
    return filled;
}

bool ScriptReader::fill_plain() {
    m_buffer_start += m_end;
    std::size_t n = read_some(m_buffer, sizeof m_buffer);
    if (n == 0) {
        m_at_eof = true;
        return false;
    }
    m_begin = 0;
    m_end = n;
    return true;
}

bool ScriptReader::fill_first() {
    m_at_start = false;
    // A pipe may deliver the start of a byte order mark alone; only then is
    // more waited for, so that a person typing lines is never held up.
    std::size_t got = 0;
    for (;;) {
        std::size_t n = read_some(m_buffer + got, sizeof m_buffer - got);
        got += n;
        std::string_view head(m_buffer, got);
        bool bom_prefix = got < 3 && (std::string_view("\xef\xbb\xbf").substr(0, got) == head ||
                                      (got < 2 && (head == "\xff" || head == "\xfe")));
        if (n == 0 || got == 0 || !bom_prefix) break;
    }
    m_begin = 0;
    m_end = got;
    std::string_view head(m_buffer, got);
    ByteOrder order{};
    if (utf16_byte_order_mark(head, order)) {
        m_decoder.emplace(order);
        m_raw.assign(head.substr(2));
        m_raw_at_eof = false;
        m_begin = m_end = 0;
        return fill_decoded();
    }
    // A UTF-8 byte order mark, as some editors write, is not part of the
    // first file name.
    if (head.substr(0, 3) == "\xef\xbb\xbf") m_begin = 3;
    if (got == 0) {
        m_at_eof = true;
        return false;
    }
    return m_begin < m_end || fill_plain();
}

bool ScriptReader::fill_decoded() {
    // UTF-8 takes at most three bytes for every two of UTF-16, so this much
    // converted always fits the buffer, with room for a surrogate pair's and
    // an odd byte's remains.
    constexpr std::size_t raw_block = sizeof m_buffer / 2;
    for (;;) {
        if (m_raw.empty() && !m_raw_at_eof) {
            m_raw.resize(raw_block);
            m_raw.resize(read_some(m_raw.data(), raw_block));
            m_raw_at_eof = m_raw.empty();
        }
        std::size_t take = std::min(m_raw.size(), raw_block);
        m_decoded.clear();
        m_decoder->decode(std::string_view(m_raw).substr(0, take), m_decoded);
        m_raw.erase(0, take);
        if (m_raw_at_eof) m_decoder->finish(m_decoded);
        if (!m_decoded.empty()) {
            // Offsets in a UTF-16 script count the converted bytes: those are
            // what a line start is found among.
            m_buffer_start += m_end;
            std::memcpy(m_buffer, m_decoded.data(), m_decoded.size());
            m_begin = 0;
            m_end = m_decoded.size();
            return true;
        }
        if (m_raw_at_eof) {
            m_at_eof = true;
            return false;
        }
    }
}

bool ScriptReader::looks_like_text() {
    if (!m_first_block_seen && m_begin == m_end) fill();
    return !m_first_block_holds_nul;
}

std::string_view ScriptReader::next_line(std::size_t max_bytes) {
    // A huge line's buffer is not kept for the short lines that follow.
    if (m_line.capacity() > huge_line) m_line = std::string();
    m_line.clear();
    bool any = false;  // a line exists once a byte of it, or its terminator, is read
    for (;;) {
        if (m_begin == m_end && !fill()) {
            if (!any) throw Failure(FailureNumber::input_past_end);
            ++m_line_number;
            return m_line;
        }
        if (m_after_cr) {
            m_after_cr = false;
            if (m_buffer[m_begin] == '\n') {
                ++m_begin;
                continue;
            }
        }
        if (!any && m_line.empty()) m_line_offset = m_buffer_start + m_begin;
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
        ++m_line_number;
        return m_line;
    }
}

std::optional<LineStart> ScriptReader::line_start() const {
    if (!m_regular || m_line_number == 0) return std::nullopt;
    return LineStart{m_line_offset, m_line_number};
}

void ScriptReader::seek(LineStart start) {
    // A UTF-16 file cannot be entered in the middle: its conversion is read
    // again from the top, up to the converted offset.
    const bool decoded = m_decoder.has_value();
    if (!m_regular || ::lseek(m_fd, decoded ? 0 : off_t(start.offset), SEEK_SET) < 0) {
        throw Failure(FailureNumber::path_file_access);
    }
    m_begin = m_end = 0;
    m_after_cr = false;
    m_at_eof = false;
    m_line_number = start.number - 1;
    // From the top, the byte order mark is met again and passed over again.
    m_at_start = decoded || start.offset == 0;
    m_buffer_start = m_at_start ? 0 : start.offset;
    if (!m_at_start) return;
    while (m_begin == m_end && fill()) {
        if (m_buffer_start + m_end > start.offset) {
            m_begin = std::max(m_begin, std::size_t(start.offset - m_buffer_start));
            return;
        }
        m_begin = m_end;
    }
}

}  // namespace vimbra
