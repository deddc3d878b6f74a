#pragma once

#include "imaging/orientation.h"
#include "imaging/pixel_view.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vek {

// The area-averaging reduction of reduce.h, fed with the source a few rows
// at a time from its top row down, so that the source never has to exist
// whole. The destination bytes come out exactly as the whole-source kernel
// for the same formats would write them: the sums are exact integers, and
// the grid is the same whether the rows are walked down or up.
//
// The rectangle dx, dy, dw, dh is the upright picture's, in a bottom-up
// destination as the kernels take it. The source is the stored picture;
// with an orientation other than 1 it is reduced to the rectangle's stored
// counterpart (dh x dw when the orientation swaps sides) and each pixel is
// written where the turned picture has it.
//
// Source rows are 3 (B, G, R) or 4 (B, G, R, A) bytes a pixel, the
// destination too; the pair picks the kernel's write rule. A zero size
// raises integer_division_by_zero_exception, a rectangle larger than the
// source not_supported_exception, both before anything is written.
class row_reducer {
public:
    row_reducer(const pixel_view& destination, int destination_bytes, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                int source_bytes, uint32_t sw, uint32_t sh, int orientation = upright_orientation);
    ~row_reducer();
    row_reducer(const row_reducer&) = delete;
    row_reducer& operator=(const row_reducer&) = delete;

    // Takes the next count source rows, the first at rows and each pitch
    // bytes after the one before. Each destination row is written as soon
    // as the last source row under it has come. More rows than the source
    // has left raise array_bounds_exceeded_exception, taking none of them.
    void add_rows(const uint8_t* rows, ptrdiff_t pitch, uint32_t count);

    // Source rows still to come; 0 once the whole rectangle is written.
    uint32_t rows_left() const { return rows_left_; }

    class engine;

private:
    std::unique_ptr<engine> engine_;
    uint32_t rows_left_;
};

}  // namespace vek
