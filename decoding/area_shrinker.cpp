#include "decoding/area_shrinker.h"

#include <algorithm>

namespace vimbra {
namespace {

// Weights are fixed-point fractions of one result cell; a source channel
// times a weight sum stays below 2^22, and the rows' sums, in 1/256 steps,
// below 2^30.
constexpr int weight_bits = 14;
constexpr std::uint32_t weight_one = 1u << weight_bits;
constexpr int across_shift = weight_bits - 8;

}  // namespace

AreaShrinker::Spread AreaShrinker::spread(int from, int to) {
    // In units of 1/to of a source cell, source cell j spans [j*to, (j+1)*to)
    // and result cell i spans [i*from, (i+1)*from).
    Spread s;
    s.first.resize(std::size_t(to));
    s.count.resize(std::size_t(to));
    s.weight_start.resize(std::size_t(to));
    for (int i = 0; i < to; ++i) {
        long long begin = (long long)i * from, end = begin + from;
        int first = int(begin / to);
        int last = int((end - 1) / to);
        s.first[std::size_t(i)] = first;
        s.count[std::size_t(i)] = last - first + 1;
        s.weight_start[std::size_t(i)] = int(s.weights.size());
        std::uint32_t total = 0, largest = 0;
        std::size_t largest_at = s.weights.size();
        for (int j = first; j <= last; ++j) {
            long long overlap = std::min(end, (long long)(j + 1) * to) - std::max(begin, (long long)j * to);
            auto weight = std::uint32_t((overlap * weight_one + from / 2) / from);
            if (weight > largest) {
                largest = weight;
                largest_at = s.weights.size();
            }
            total += weight;
            s.weights.push_back(weight);
        }
        // Rounding must not brighten or darken: the weights add up to one.
        s.weights[largest_at] += weight_one - total;
    }
    return s;
}

AreaShrinker::AreaShrinker(QSize from, QImage& into)
    : m_into(into),
      m_columns(spread(from.width(), into.width())),
      m_rows(spread(from.height(), into.height())),
      m_row(std::size_t(into.width()) * 3),
      m_sums(std::size_t(into.width()) * 3),
      m_next(std::size_t(into.width()) * 3) {}

void AreaShrinker::add_row(const std::uint32_t* row) {
    if (m_result_row >= m_into.height()) return;
    const int width = m_into.width();
    // Across: each result pixel from the source pixels it covers.
    for (int x = 0; x < width; ++x) {
        const std::uint32_t* weight = m_columns.weights.data() + m_columns.weight_start[std::size_t(x)];
        const std::uint32_t* source = row + m_columns.first[std::size_t(x)];
        std::uint32_t b = 0, g = 0, r = 0;
        for (int k = 0, n = m_columns.count[std::size_t(x)]; k < n; ++k) {
            std::uint32_t pixel = source[k], w = weight[k];
            b += w * (pixel & 0xff);
            g += w * ((pixel >> 8) & 0xff);
            r += w * ((pixel >> 16) & 0xff);
        }
        std::uint32_t* out = m_row.data() + std::size_t(x) * 3;
        constexpr std::uint32_t half = 1u << (across_shift - 1);
        out[0] = (b + half) >> across_shift;
        out[1] = (g + half) >> across_shift;
        out[2] = (r + half) >> across_shift;
    }
    // Down: this source row adds to the result row being gathered and, when
    // it straddles the boundary, to the next one.
    const int y = m_result_row;
    const int source_row = m_source_row++;
    auto add = [&](std::vector<std::uint32_t>& sums, int result_row) {
        int index = source_row - m_rows.first[std::size_t(result_row)];
        if (index < 0 || index >= m_rows.count[std::size_t(result_row)]) return;
        std::uint32_t w = m_rows.weights[std::size_t(m_rows.weight_start[std::size_t(result_row)]) + std::size_t(index)];
        for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += w * m_row[i];
    };
    add(m_sums, y);
    bool last_of_row = source_row == m_rows.first[std::size_t(y)] + m_rows.count[std::size_t(y)] - 1;
    if (y + 1 < m_into.height()) add(m_next, y + 1);
    if (!last_of_row) return;

    auto* out = reinterpret_cast<std::uint32_t*>(m_into.scanLine(y));
    constexpr std::uint32_t half = 1u << (weight_bits + 8 - 1);
    for (int x = 0; x < width; ++x) {
        const std::uint32_t* sum = m_sums.data() + std::size_t(x) * 3;
        std::uint32_t b = (sum[0] + half) >> (weight_bits + 8);
        std::uint32_t g = (sum[1] + half) >> (weight_bits + 8);
        std::uint32_t r = (sum[2] + half) >> (weight_bits + 8);
        out[x] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
    m_sums.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0u);
    ++m_result_row;
}

}  // namespace vimbra
