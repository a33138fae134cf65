#pragma once
// The 16-bit signed integer of text positions, hold times, intervals, border
// allowances and placement results. Every operation that would leave
// -32768..32767 fails with 6 "Overflow" instead of wrapping.

#include <cstdint>

namespace vimbra {

class Short {
public:
    static constexpr std::int16_t min = -32768;
    static constexpr std::int16_t max = 32767;

    constexpr Short() = default;

    // Fails with Overflow outside the range.
    static Short of(std::int64_t value);
    // Rounds to the nearest integer, ties to the even one (2.5 gives 2,
    // 3.5 gives 4); NaN, infinities and results outside the range overflow.
    static Short round(double value);

    constexpr std::int16_t value() const { return m_value; }

    friend Short operator+(Short a, Short b) { return of(std::int64_t{a.m_value} + b.m_value); }
    friend Short operator-(Short a, Short b) { return of(std::int64_t{a.m_value} - b.m_value); }
    friend Short operator*(Short a, Short b) { return of(std::int64_t{a.m_value} * b.m_value); }
    friend constexpr bool operator==(Short, Short) = default;

private:
    explicit constexpr Short(std::int16_t value) : m_value(value) {}
    std::int16_t m_value = 0;
};

}  // namespace vimbra
