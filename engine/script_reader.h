#pragma once
// Reads a script line by line. Lines are streamed from the file in blocks, so
// a script of any size is never held whole, and a line may be of any length.
// A line ends at CR, CR LF or LF; a line end at the very end of the file does
// not start another, empty line. Bytes pass unchanged, but for a UTF-8 byte
// order mark at the start of the file, which is dropped. A file that starts
// with a UTF-16 byte order mark is read as UTF-16 and its lines come as
// UTF-8; its line ends are found after that conversion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/utf16_text.h"

namespace vimbra {

// Where a line starts: its offset in bytes from the start of the file, and
// its number, counting from 1.
struct LineStart {
    std::uint64_t offset = 0;
    long number = 0;
    friend bool operator==(const LineStart&, const LineStart&) = default;
};

class ScriptReader {
public:
    // The size of one read from the file.
    static constexpr std::size_t block_bytes = std::size_t(64) * 1024;

    // Opens for reading; fails as open_script_for_reading() says.
    explicit ScriptReader(const std::string& path);
    // Reads from the open descriptor `fd`, which it then owns.
    explicit ScriptReader(int fd);
    ~ScriptReader();
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    // The next line without its terminator; fails with 62 when none is left.
    std::string read_line() { return std::string(next_line()); }
    // The same, valid until the next call: no allocation per line. A line
    // longer than `max_bytes` fails with 7.
    std::string_view next_line(std::size_t max_bytes = std::string_view::npos);

    // The number of the line read last, counting from 1; 0 before the first.
    long line_number() const { return m_line_number; }

    // Where the line read last starts; nothing before the first line, and
    // for a file that cannot be read again from there (a pipe). In a UTF-16
    // file the offset counts the bytes converted to UTF-8.
    std::optional<LineStart> line_start() const;
    // Reads on from a place line_start() gave, the line numbers with it;
    // {0, 1} is the first line. Fails with 75 when the file cannot seek.
    void seek(LineStart start);

    // Whether the start of the file looks like text: its first block (after
    // any conversion from UTF-16) holds no NUL byte. A picture given as the
    // script, or UTF-16 saved without a byte order mark, does not. Reads the
    // first block when no line has been read yet.
    bool looks_like_text();

private:
    bool fill();  // false at the end of the file
    bool fill_first();
    bool fill_plain();
    bool fill_decoded();
    std::size_t read_some(char* into, std::size_t size);

    std::string m_line;
    int m_fd = -1;
    char m_buffer[block_bytes];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint64_t m_buffer_start = 0;  // the file offset of m_buffer[0], read as it stands
    std::uint64_t m_line_offset = 0;   // where the line being read, or read last, starts
    bool m_regular = false;
    bool m_after_cr = false;  // a CR ended the last line; a following LF belongs to it
    bool m_at_eof = false;
    bool m_at_start = true;
    bool m_first_block_seen = false;
    bool m_first_block_holds_nul = false;
    long m_line_number = 0;
    // UTF-16 only: the bytes read but not yet converted into m_buffer.
    std::optional<Utf16Decoder> m_decoder;
    std::string m_raw;
    std::string m_decoded;
    bool m_raw_at_eof = false;
};

}  // namespace vimbra
