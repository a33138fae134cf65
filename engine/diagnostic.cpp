/*
 * Prefixes the program's name to a line and writes it, with its line end, in a single fwrite under
 * the stream's lock, flushing before the lock is released.
 */
#include "engine/diagnostic.h"

namespace vimbra {

std::string diagnostic_line(std::string_view text) {
    std::string line = "vimbra: ";
    line += text;
    return line;
}

void write_diagnostic(std::string_view text, std::FILE* stream) {
    std::string line = diagnostic_line(text);
    line += '\n';
    ::flockfile(stream);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
    ::funlockfile(stream);
}

}  // namespace vimbra
