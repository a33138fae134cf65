/*
 * Turns UTF-16 bytes into UTF-8 as they arrive in chunks of any size. decode pairs bytes into code
 * units in the decoder's byte order, unit joins surrogate pairs, and put writes each code point as
 * UTF-8. A lone byte and a high surrogate can wait between calls as shared state, so finish must
 * follow the last decode to flush them as U+FFFD. utf16_byte_order_mark chooses the order from the
 * first two bytes.
 */
#include "engine/utf16_text.h"

namespace vimbra {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Only the first two bytes count; a shorter head matches neither mark and returns false with
// `order` left as it was.
bool utf16_byte_order_mark(std::string_view head, ByteOrder& order) {
    if (head.substr(0, 2) == "\xff\xfe") {
        order = ByteOrder::little_endian;
        return true;
    }
    if (head.substr(0, 2) == "\xfe\xff") {
        order = ByteOrder::big_endian;
        return true;
    }
    return false;
}

// The length follows the code point's range; e.g. U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
// 0xA9.
void Utf16Decoder::put(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void Utf16Decoder::unit(char16_t u, std::string& out) {
    // A waiting high surrogate is used up whatever `u` is; when `u` is not its low half it becomes
    // U+FFFD, and `u` is then handled alone, so it may start a new pair.
    if (m_high_surrogate != 0) {
        char16_t high = m_high_surrogate;
        m_high_surrogate = 0;
        if (is_low_surrogate(u)) {
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            put(0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(u) - 0xDC00), out);
            return;
        }
        put(replacement_character, out);
    }
    if (is_high_surrogate(u)) {
        m_high_surrogate = u;
    } else {
        put(is_low_surrogate(u) ? replacement_character : char32_t(u), out);
    }
}

void Utf16Decoder::decode(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    // The byte left over from the last call becomes this unit's first half; an empty chunk leaves
    // it waiting.
    if (m_has_odd_byte && !bytes.empty()) {
        m_has_odd_byte = false;
        auto second = static_cast<unsigned char>(bytes[0]);
        unit(m_order == ByteOrder::little_endian ? char16_t(m_odd_byte | second << 8)
                                                 : char16_t(m_odd_byte << 8 | second),
             out);
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        unit(m_order == ByteOrder::little_endian ? char16_t(a | b << 8) : char16_t(a << 8 | b), out);
    }
    if (i < bytes.size()) {
        m_has_odd_byte = true;
        m_odd_byte = static_cast<unsigned char>(bytes[i]);
    }
}

// The surrogate is flushed before the odd byte, so each gives its own U+FFFD.
void Utf16Decoder::finish(std::string& out) {
    if (m_high_surrogate != 0) {
        m_high_surrogate = 0;
        put(replacement_character, out);
    }
    if (m_has_odd_byte) {
        m_has_odd_byte = false;
        put(replacement_character, out);
    }
}

}  // namespace vimbra
