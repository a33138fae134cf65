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

// The folder a script's relative names are looked for in when the working
// folder does not have them: the script's own folder, absolute. Empty when
// that is the working folder, or the script is not a file in a folder (a
// pipe).
std::string script_folder_of(const std::string& script_path);

// The path to open for a name from a script: a relative name is looked for
// in the working folder first and, when it is not found there, in
// `script_folder`. The name itself when it is absolute, found from the
// working folder, or found nowhere (opening it then fails as the working
// folder says).
std::string media_path(const std::string& name, const std::string& script_folder);

// What a person is told after a name that was not found (53, 76): where a
// relative one was looked for, the working folder and `script_folder` when
// there is one (" (looked in /home/ann and /home/ann/holiday)"), and, for a
// name that is not UTF-8, that the script was likely saved in another
// character set. Empty for any other failure.
std::string not_found_note(const std::string& name, const Failure& failure, const std::string& script_folder = {});

// A script that cannot be opened, as standard error says it: `script
// "NAME": 53: File not found`, then not_found_note().
std::string script_failure_report(const std::string& path, const Failure& failure);

}  // namespace vimbra
