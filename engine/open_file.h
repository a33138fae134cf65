#pragma once
// Opening a file named by a script or the command line, with the failure
// numbers a person reads when that goes wrong.

#include <string>

namespace vimbra {

class Failure;

// Opens the media file `path` (exact bytes) for reading and returns the
// descriptor. Fails with 52 for an empty name or one with a NUL byte, 53 when
// the file does not exist, 76 when its folder does not, 70 when it may not be
// read, and 75 for a folder or any other path that cannot be opened. Only a
// regular file opens: a FIFO or a device named by a script would hold the
// show forever, so it fails with 75 at once instead of being waited on.
int open_for_reading(const std::string& path);

// The same for the script, which may also be a pipe (`vimbra <(...)`) or a
// FIFO; a FIFO is waited on until a writer opens it, as any reader does.
int open_script_for_reading(const std::string& path);

// Where a relative name that was not found (53, 76) was looked for: the
// working folder, since names are taken as they stand. Empty for an
// absolute name, another failure, or a working folder that has gone.
std::string looked_in(const std::string& path, const Failure& failure);

}  // namespace vimbra
