#pragma once
// The lines the player writes for a person on standard error.

#include <cstdio>
#include <string>
#include <string_view>

namespace vimbra {

// "vimbra: TEXT": every such line names the program first, so a person who
// runs it from a script sees which program spoke.
std::string diagnostic_line(std::string_view text);

// Writes diagnostic_line(text) and a line end to `stream` in one piece under
// the stream's lock, then flushes it, so that a line written by the sound
// thread never interleaves with one written by the step.
void write_diagnostic(std::string_view text, std::FILE* stream = stderr);

}  // namespace vimbra
