/*
 * Reads text lines from files opened by number. LineFile reads its descriptor through a fixed
 * buffer and splits lines at CR, LF or CR LF. FileTable owns one LineFile per number, so close and
 * close_all release descriptors through LineFile's destructor.
 */
#include "host/line_input.h"

#include <unistd.h>

#include <cerrno>

#include "host/failure.h"
#include "host/open_file.h"

namespace vimbra {

LineFile::LineFile(const std::string& path) : m_fd(open_for_reading(path)) {}

LineFile::~LineFile() { ::close(m_fd); }

// Once the end is seen it is never read again; interrupted reads are retried, and other errors
// fail with path_file_access.
bool LineFile::fill() {
    if (m_at_eof) return false;
    for (;;) {
        ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
        if (n > 0) {
            m_begin = 0;
            m_end = std::size_t(n);
            return true;
        }
        if (n == 0) {
            m_at_eof = true;
            return false;
        }
        if (errno != EINTR) throw Failure(FailureNumber::path_file_access);
    }
}

std::string LineFile::read_line() {
    std::string line;
    bool any = false;  // a line exists once a byte of it, or its terminator, is read
    for (;;) {
        if (m_begin == m_end && !fill()) {
            // A final terminator adds no empty line: after "a\n" the next call fails with
            // input_past_end, while "a" with no terminator is returned at the end.
            if (!any) throw Failure(FailureNumber::input_past_end);
            return line;
        }
        // A CR ends a line at once; an LF directly after it, even one in the next buffer fill, is
        // skipped so CR LF counts as one terminator.
        if (m_after_cr) {
            m_after_cr = false;
            if (m_buffer[m_begin] == '\n') {
                ++m_begin;
                continue;
            }
        }
        const char* start = m_buffer + m_begin;
        std::size_t available = m_end - m_begin;
        const char* stop = nullptr;
        for (std::size_t i = 0; i < available; ++i) {
            if (start[i] == '\r' || start[i] == '\n') {
                stop = start + i;
                break;
            }
        }
        // No terminator in the buffer: all of it joins the line and more is read.
        if (stop == nullptr) {
            line.append(start, available);
            m_begin = m_end;
            any = true;
            continue;
        }
        line.append(start, std::size_t(stop - start));
        m_after_cr = *stop == '\r';
        m_begin += std::size_t(stop - start) + 1;
        return line;
    }
}

void FileTable::open(int file_number, const std::string& path) {
    // Opening a number already in use fails and keeps the open file.
    if (m_files.count(file_number) != 0) throw Failure(FailureNumber::bad_file_name);
    m_files[file_number] = std::make_unique<LineFile>(path);
}

std::string FileTable::line_input(int file_number) {
    auto found = m_files.find(file_number);
    if (found == m_files.end()) throw Failure(FailureNumber::bad_file_name);
    return found->second->read_line();
}

// Closing a number that is not open does nothing.
void FileTable::close(int file_number) { m_files.erase(file_number); }

void FileTable::close_all() { m_files.clear(); }

}  // namespace vimbra
