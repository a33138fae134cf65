#pragma once
// UTF-16 text, as Windows editors save it, turned into UTF-8 as it streams
// past: the script reader splits lines and hands names on only as UTF-8.

#include <string>
#include <string_view>

namespace vimbra {

enum class ByteOrder { little_endian, big_endian };

// The byte order a UTF-16 byte order mark at the start of `head` announces;
// false when `head` does not start with one.
bool utf16_byte_order_mark(std::string_view head, ByteOrder& order);

class Utf16Decoder {
public:
    explicit Utf16Decoder(ByteOrder order) : m_order(order) {}

    // Appends the UTF-8 form of `bytes` to `out`. A code unit or surrogate
    // pair split across calls is completed by the next call. An unpaired
    // surrogate becomes U+FFFD: it names no character, and its three-byte
    // form would be invalid UTF-8 that no file name on disk can carry.
    void decode(std::string_view bytes, std::string& out);

    // The end of the text: a lone byte or a high surrogate still waiting for
    // its other half becomes U+FFFD.
    void finish(std::string& out);

private:
    void put(char32_t code_point, std::string& out);
    void unit(char16_t unit, std::string& out);

    ByteOrder m_order;
    bool m_has_odd_byte = false;
    unsigned char m_odd_byte = 0;
    char16_t m_high_surrogate = 0;  // 0: none waiting
};

}  // namespace vimbra
