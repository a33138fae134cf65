#pragma once
// Opening a file named by a script or the command line, with the failure
// numbers a person reads when that goes wrong.

#include <string>

namespace vimbra {

// Opens `path` (exact bytes) for reading and returns the descriptor. Fails
// with 52 for an empty name or one with a NUL byte, 53 when the file does not
// exist, 76 when its folder does not, 70 when it may not be read, and 75 for
// a folder or any other path that cannot be opened.
int open_for_reading(const std::string& path);

}  // namespace vimbra
