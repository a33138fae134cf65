/*
 * Escapes the bytes of a name that a terminal would act on, and leaves valid UTF-8 and other stray
 * bytes as they are. sequence_length decides at each position whether a well-formed UTF-8 sequence
 * starts there, and both printable and valid_utf8 walk the text by it.
 */
#include "engine/printable.h"

namespace vimbra {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`; 0 when
// there is none.
std::size_t sequence_length(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    // Lead bytes 0x80 to 0xC1 and 0xF5 and up give 0. For the others, only the continuation bytes'
    // top two bits are checked.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

void escape(std::string_view bytes, std::string& out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::string_view rest = text.substr(i);
        auto byte = static_cast<unsigned char>(rest[0]);
        std::size_t length = sequence_length(rest);
        // A two-byte sequence from 0xC2 0x80 to 0xC2 0x9F is a C1 control written in UTF-8, and is
        // escaped whole: 0xC2 0x85 becomes \xc2\x85.
        bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(rest[1]) < 0xA0;
        if (length == 0) {
            // Not UTF-8: harmless unless a terminal reads it as a C1 control.
            if (byte >= 0x80 && byte < 0xA0) {
                escape(rest.substr(0, 1), out);
            } else {
                out += rest[0];
            }
            // An invalid byte advances only one step, so a sequence cut short is read again from
            // the next byte. For example, 0xE2 0x41 keeps 0xE2 as it stands and then reads A.
            i += 1;
        } else if ((length == 1 && (byte < 0x20 || byte == 0x7F)) || c1) {
            escape(rest.substr(0, length), out);
            i += length;
        } else {
            out.append(rest.substr(0, length));
            i += length;
        }
    }
    return out;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = sequence_length(text.substr(i));
        // A sequence cut off by the end of the text fails here too, since sequence_length needs
        // all of its bytes.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace vimbra
