// The script reader and the line parse on any bytes. The lines read must be
// exactly those a plain split at CR, CR LF and LF gives (after a leading UTF-8
// byte order mark, which the reader drops; of the whole text converted at
// once after a UTF-16 one), whatever falls on the reader's block boundaries,
// and every line must parse to a cue or fail with Overflow, never anything
// else.

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cue.h"
#include "engine/failure.h"
#include "engine/script_reader.h"
#include "engine/utf16_text.h"
#include "expect.h"

namespace {

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

std::vector<std::string> read_lines(const std::string& path) {
    vimbra::ScriptReader file(path);
    std::vector<std::string> lines;
    for (;;) {
        try {
            lines.push_back(file.read_line());
        } catch (const vimbra::Failure& failure) {
            FUZZ_EXPECT(failure.is(vimbra::FailureNumber::input_past_end));
            return lines;
        }
    }
}

void expect_parsed(const std::string& line) {
    try {
        vimbra::Cue cue = vimbra::parse_line(line);
        FUZZ_EXPECT(cue.file_name.empty() || (cue.file_name.front() != ' ' && cue.file_name.back() != ' '));
        FUZZ_EXPECT(line.find(',') != std::string::npos || cue.hold_time.value() == vimbra::default_hold_time);
        FUZZ_EXPECT(cue.kind == vimbra::kind_of(cue.file_name));
        FUZZ_EXPECT(line.find(cue.file_name) != std::string::npos);
    } catch (const vimbra::Failure& failure) {
        FUZZ_EXPECT(failure.is(vimbra::FailureNumber::overflow));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte, when its top bit is set, asks for a filler line that
    // ends a few bytes short of the reader's first block's end, which puts
    // the input's line ends across two reads.
    std::string text;
    if (data[0] & 0x80) text.assign(vimbra::ScriptReader::block_bytes - (data[0] & 0x7F), 'x');
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);

    static const std::string path = "/tmp/vimbra-fuzz-script-reader-" + std::to_string(::getpid());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
    std::vector<std::string> lines = read_lines(path);
    // A byte order mark opening the file is not part of the first line.
    std::string_view expected = text;
    std::string converted;
    vimbra::ByteOrder order{};
    if (expected.substr(0, 3) == "\xef\xbb\xbf") {
        expected.remove_prefix(3);
    } else if (vimbra::utf16_byte_order_mark(expected, order)) {
        vimbra::Utf16Decoder decoder(order);
        decoder.decode(expected.substr(2), converted);
        decoder.finish(converted);
        expected = converted;
    }
    FUZZ_EXPECT(lines == split_lines(expected));
    for (const auto& line : lines) expect_parsed(line);
    return 0;
}
