#pragma once
// The pictures a script is about to show, read ahead of the show.

#include <cstdint>
#include <optional>
#include <string>

#include "decoding/picture_prefetch.h"

namespace vimbra {

// The names of the script's picture lines (or a folder's pictures) in order, read through a handle of
// its own, the way the show reads them; nothing from the first line that
// cannot be read or parsed. Nothing at all for a script that cannot be read
// twice (a pipe), so that the show's own reading is never disturbed. Read
// from the line that starts at byte `from`: the show went back there; its
// first picture line is passed over when `skip_first` (the show has it).
// With `loop`, the names go on from the script's first line at its end, the
// script opened again as the show will, until a whole round names none.
std::optional<PicturePrefetch::NextPicture> picture_lines(const std::string& script_path, std::uint64_t from = 0,
                                                          bool skip_first = false, bool loop = false);

}  // namespace vimbra
