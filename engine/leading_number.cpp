#include "engine/leading_number.h"

#include <locale.h>
#include <stdlib.h>

#include <string>

namespace vimbra {
namespace {

bool is_skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// strtod in the "C" locale: Qt sets the user's locale at start-up, and a
// German one would otherwise read "2.5" as 2.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // The next character that is not skipped, or -1 at the end.
    int peek() {
        while (m_pos < m_text.size() && is_skipped(m_text[m_pos])) ++m_pos;
        return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos]) : -1;
    }
    void take(std::string& into) { into += m_text[m_pos++]; }
    // Appends the digits that follow; returns whether there was one.
    bool take_digits(std::string& into) {
        bool any = false;
        while (is_digit(peek())) {
            take(into);
            any = true;
        }
        return any;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

double leading_number(std::string_view text) {
    Reader reader(text);
    std::string number;
    if (int c = reader.peek(); c == '+' || c == '-') reader.take(number);
    bool digits = reader.take_digits(number);
    if (reader.peek() == '.') {
        reader.take(number);
        digits = reader.take_digits(number) || digits;
    }
    if (!digits) return 0.0;

    if (int c = reader.peek(); c == 'e' || c == 'E' || c == 'd' || c == 'D') {
        std::string exponent;
        reader.take(exponent);
        exponent[0] = 'e';
        if (int sign = reader.peek(); sign == '+' || sign == '-') reader.take(exponent);
        // An exponent letter without digits ends the number before the letter.
        if (reader.take_digits(exponent)) number += exponent;
    }
    return strtod_l(number.c_str(), nullptr, c_locale());
}

}  // namespace vimbra
