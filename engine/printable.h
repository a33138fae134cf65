#pragma once
// Names from a script, made safe to write to a terminal.

#include <string>
#include <string_view>

namespace vimbra {

// `text` with every control character written as \xNN, one escape per byte:
// C0 controls (tab included: it would pass for blanks), DEL, the C1
// controls written in UTF-8 (\xc2\x80 to \xc2\x9f) and the bytes 0x80 to
// 0x9f standing outside any UTF-8 sequence, which an 8-bit terminal takes as
// C1 controls. Everything else, other invalid UTF-8 and backslashes included,
// passes unchanged: a name from a Windows script keeps its backslashes.
std::string printable(std::string_view text);

// Whether `text` is UTF-8 throughout.
bool valid_utf8(std::string_view text);

}  // namespace vimbra
