#pragma once
// A picture file checked as far as it can be without decoding it.

#include <optional>
#include <string>

#include "engine/picture_header.h"

namespace vimbra {

// What the header of the file open on `fd` says, reading no more of it than
// that takes (most headers sit in the first few KiB; a JPEG's may stand
// behind metadata of any size). Fails with 75 when the file cannot be read.
std::optional<PictureHeader> read_picture_header_of(int fd);

// Fails as loading the named file (exact bytes) would before its pixels are
// decoded: as open_for_reading() says when it cannot be opened, with 481
// when its header claims no picture the loader decodes, with 7 when the
// picture would be too large. Decodes nothing, so it passes content that
// only a decode would find broken.
void check_picture_file(const std::string& path);

}  // namespace vimbra
