/*
 * Reduces a picture row by row. The constructor picks the format pair and sum types, and add_rows
 * passes each source row to the engine. The engine adds the rows, weighted by their share, into
 * column sums for the one destination row in progress. When the last row of that footprint
 * arrives, a horizontal pass turns the column sums into means and writes them at their upright
 * place. Rows must come in order from the stored top, since the engine knows a row by its count.
 */
#include "imaging/row_reducer.h"

#include "imaging/footprint_walk.h"
#include "imaging/pixel_writers.h"
#include "stream/exception.h"

#include <new>
#include <vector>

namespace vek {

// Hides the template choice from row_reducer: the virtual call is paid once per row and the pixel
// loops stay inside the template.
class row_reducer::engine {
public:
    virtual ~engine() = default;
    virtual void add_row(const uint8_t* row) = 0;
};

namespace {

// Where the reduced picture goes: pixel (j, k) of the stored rw x rh
// reduction, k from the top, lands in the upright rectangle.
struct placement {
    uint8_t* pixels;
    ptrdiff_t pitch;
    int bytes;
    int32_t dx;
    int32_t dy;
    uint32_t dh;  // upright height
    uint32_t rw;  // stored width and height
    uint32_t rh;
    int orientation;

    uint8_t* at(uint32_t j, uint32_t k) const
    {
        const pixel_position p = upright_position(orientation, j, k, rw, rh);
        // p.y counts down from the top while memory rows count up from the bottom: with dy 10 and
        // dh 100, upright row 0 goes to memory row 109 and row 99 to row 10.
        return pixels + (ptrdiff_t(dy) + ptrdiff_t(dh - 1 - p.y)) * pitch + (ptrdiff_t(dx) + ptrdiff_t(p.x)) * bytes;
    }
};

// Column sums are col_t, pixel sums sum_t: 32 bits while they cannot
// overflow, 64 otherwise, as in the whole-source kernel.
template <int source_bytes, class writer, class col_t, class sum_t, class mean_t>
class reduction final : public row_reducer::engine {
public:
    reduction(const placement& out, axis across, axis down, uint32_t sw, const mean_t& mean)
        : out_(out), across_(across), down_(down), rows_(down), mean_(mean), n_(size_t(sw) * source_bytes),
          col_(n_), acc_(n_)
    {
        fy_ = rows_.next();
    }

    void add_row(const uint8_t* row) override
    {
        // A footprint of a single row takes this branch alone, so its share is counted once; the
        // later test for the last row still finishes it.
        if (y_ == fy_.first) {
            start(row, fy_.first_share);
        } else if (y_ == fy_.last) {
            flush();
            const col_t a1 = fy_.last_share;
            for (size_t i = 0; i < n_; ++i)
                col_[i] += a1 * row[i];
        } else {
            // Rows inside the footprint weigh a whole source pixel: added
            // unweighted in 16 bits, multiplied once per 256 rows.
            for (size_t i = 0; i < n_; ++i)
                acc_[i] = uint16_t(acc_[i] + row[i]);
            // 256 rows of 255 make 65280, which still fits 16 bits.
            if (++acc_rows_ == 256)
                flush();
        }
        if (y_ == fy_.last) {
            finish_row();
            if (++k_ < out_.rh) {
                // With 5 source rows onto 2, row 2 ends footprint 0..2 and also begins 2..4, so it
                // is used twice. A destination row is at least one source row high, so the new
                // footprint cannot end at y_ as well and one check is enough.
                fy_ = rows_.next();
                // A border row shared with the next destination row.
                if (fy_.first == y_)
                    start(row, fy_.first_share);
            }
        }
        ++y_;
    }

private:
    // Assigns instead of adding, which discards the sums of the finished row. acc_ is empty by
    // now, because inner rows are flushed at their footprint's last row.
    void start(const uint8_t* row, uint32_t share)
    {
        const col_t a0 = share;
        for (size_t i = 0; i < n_; ++i)
            col_[i] = a0 * row[i];
    }

    void flush()
    {
        if (acc_rows_ == 0)
            return;
        const col_t vs = down_.src_units;
        for (size_t i = 0; i < n_; ++i) {
            col_[i] += vs * acc_[i];
            acc_[i] = 0;
        }
        acc_rows_ = 0;
    }

    // The horizontal pass over the finished column sums of row k_.
    void finish_row()
    {
        const sum_t us = across_.src_units;
        footprint_walk columns(across_);
        for (uint32_t j = 0; j < out_.rw; ++j) {
            const footprint fx = columns.next();
            const col_t* p = col_.data() + fx.first * source_bytes;
            sum_t sums[source_bytes];
            if (fx.first == fx.last) {
                const sum_t w = fx.first_share;
                for (int c = 0; c < source_bytes; ++c)
                    sums[c] = w * p[c];
            } else {
                const col_t* q = col_.data() + fx.last * source_bytes;
                const sum_t w0 = fx.first_share;
                const sum_t w1 = fx.last_share;
                // Whole columns are summed first and multiplied by us once; between two adjacent
                // border columns the loop does not run and this stays zero.
                sum_t inner[source_bytes] = {};
                for (const col_t* r = p + source_bytes; r < q; r += source_bytes)
                    for (int c = 0; c < source_bytes; ++c)
                        inner[c] += r[c];
                for (int c = 0; c < source_bytes; ++c)
                    sums[c] = w0 * p[c] + w1 * q[c] + us * inner[c];
            }
            uint32_t means[4] = {};
            for (int c = 0; c < source_bytes; ++c)
                means[c] = mean_(sums[c]);
            // The blending writers read the pixel already there, so the background must be in
            // place before rows are fed.
            writer::write(out_.at(j, k_), means);
        }
    }

    placement out_;
    axis across_;
    axis down_;
    footprint_walk rows_;
    mean_t mean_;
    // Must stay declared before col_ and acc_, whose initialisers take their length from it.
    size_t n_;
    std::vector<col_t> col_;
    std::vector<uint16_t> acc_;
    uint32_t acc_rows_ = 0;
    footprint fy_;
    uint32_t k_ = 0;  // destination row being summed, stored orientation, from the top
    size_t y_ = 0;    // next source row
};

template <int source_bytes, class writer>
row_reducer::engine* make_engine(const placement& out, uint32_t sw, uint32_t sh)
{
    const axis across = make_axis(out.rw, sw);
    const axis down = make_axis(out.rh, sh);
    // A column sum is at most 255 times the destination pixel's height in
    // sub-units, a pixel sum 255 times its area.
    const uint64_t area = uint64_t(across.dst_units) * down.dst_units;
    // Even 255 * (2^24 - 1) plus half the area for rounding stays below 2^32.
    if (area < (uint64_t(1) << 24))
        return new reduction<source_bytes, writer, uint32_t, uint32_t, narrow_mean>(out, across, down, sw,
                                                                                    narrow_mean(uint32_t(area)));
    // The limit is 16843009, and 255 times that is exactly 4294967295, the largest column sum 32
    // bits can hold.
    if (down.dst_units <= UINT32_MAX / 255)
        return new reduction<source_bytes, writer, uint32_t, uint64_t, wide_mean>(out, across, down, sw,
                                                                                  wide_mean(area));
    return new reduction<source_bytes, writer, uint64_t, uint64_t, wide_mean>(out, across, down, sw,
                                                                              wide_mean(area));
}

}  // namespace

row_reducer::row_reducer(const pixel_view& destination, int destination_bytes, int32_t dx, int32_t dy, int32_t dw,
                         int32_t dh, int source_bytes, uint32_t sw, uint32_t sh, int orientation)
    : rows_left_(sh)
{
    if (dw <= 0 || dh <= 0 || sw == 0 || sh == 0)
        throw integer_division_by_zero_exception();
    if (orientation < first_orientation || orientation > last_orientation)
        orientation = upright_orientation;
    const bool swap = orientation_swaps_sides(orientation);
    const uint32_t rw = uint32_t(swap ? dh : dw);
    const uint32_t rh = uint32_t(swap ? dw : dh);
    // Sizes are compared as stored: an upright 60 x 100 rectangle with swapped sides has rw 100
    // and rh 60. Refusing enlargement keeps each footprint at least one source pixel long, which
    // add_row relies on.
    if (rw > sw || rh > sh)
        throw not_supported_exception();

    const bool source_bgra = source_bytes == 4;
    const bool destination_bgra = destination_bytes == 4;
    const placement out = {destination.pixels,
                           destination_bgra ? ptrdiff_t(destination.width) * 4 : ptrdiff_t(destination.stride),
                           destination_bgra ? 4 : 3,
                           dx,
                           dy,
                           uint32_t(dh),
                           rw,
                           rh,
                           orientation};
    try {
        if (source_bgra && destination_bgra)
            engine_.reset(make_engine<4, write_blended_bgra>(out, sw, sh));
        else if (destination_bgra)
            engine_.reset(make_engine<3, write_opaque_bgra>(out, sw, sh));
        else if (source_bgra)
            engine_.reset(make_engine<4, write_blended_bgr>(out, sw, sh));
        else
            engine_.reset(make_engine<3, write_bgr>(out, sw, sh));
    } catch (const std::bad_alloc&) {
        throw out_of_memory_exception();
    }
}

// Defaulted here because unique_ptr needs the complete engine type to delete it.
row_reducer::~row_reducer() = default;

void row_reducer::add_rows(const uint8_t* rows, ptrdiff_t pitch, uint32_t count)
{
    // Checked before the loop because the engine itself does not test for surplus rows.
    if (count > rows_left_)
        throw array_bounds_exceeded_exception();
    for (uint32_t i = 0; i < count; ++i)
        engine_->add_row(rows + ptrdiff_t(i) * pitch);
    rows_left_ -= count;
}

}  // namespace vek
