#pragma once
// Shrinks a picture as its rows arrive: each pixel of the result is the
// average of the area of the source it covers (what Qt's smooth scaling does
// when it shrinks), so a large decode never has to be held whole.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

namespace vimbra {

class AreaShrinker {
public:
    // Shrinks a `from`-sized source into `into` (Format_RGB32, no side larger
    // than the source's); `into` must outlive the shrinker.
    AreaShrinker(QSize from, QImage& into);

    // The source's next row, `from.width()` pixels of 0xffRRGGBB; rows come
    // top to bottom. Each row of `into` is written once its last source row
    // has arrived.
    void add_row(const std::uint32_t* row);

private:
    // How one side's source cells spread over the result's: result cell i
    // takes m_count[i] source cells from m_first[i] on, with these weights,
    // which add up to weight_one for each result cell.
    struct Spread {
        std::vector<int> first, count;
        std::vector<std::uint32_t> weights;  // all result cells' weights in turn
        std::vector<int> weight_start;       // where each result cell's weights begin
    };
    static Spread spread(int from, int to);

    QImage& m_into;
    Spread m_columns;
    Spread m_rows;
    std::vector<std::uint32_t> m_row;   // the source row shrunk across, 3 channels per pixel
    std::vector<std::uint32_t> m_sums;  // the result row being gathered, 3 channels per pixel
    std::vector<std::uint32_t> m_next;  // the result row after it, which a source row may straddle into
    int m_source_row = 0;
    int m_result_row = 0;
};

}  // namespace vimbra
