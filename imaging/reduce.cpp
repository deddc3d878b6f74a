#include "imaging/reduce.h"

#include "imaging/footprint_walk.h"
#include "imaging/pixel_writers.h"
#include "stream/exception.h"

#include <algorithm>
#include <cstddef>

namespace vek {
namespace {

// acc = the byte-wise sum of `rows` rows (at most 256, so 16 bits hold it).
void add_rows(uint16_t* acc, const uint8_t* row, ptrdiff_t pitch, size_t rows, size_t n)
{
    size_t y;
    if (rows % 2) {
        for (size_t k = 0; k < n; ++k)
            acc[k] = row[k];
        y = 1;
    } else {
        const uint8_t* next = row + pitch;
        for (size_t k = 0; k < n; ++k)
            acc[k] = uint16_t(row[k] + next[k]);
        y = 2;
    }
    for (; y < rows; y += 2) {
        const uint8_t* r0 = row + ptrdiff_t(y) * pitch;
        const uint8_t* r1 = r0 + pitch;
        for (size_t k = 0; k < n; ++k)
            acc[k] = uint16_t(acc[k] + r0[k] + r1[k]);
    }
}

// col = the weighted sum down one destination row's footprint, byte by byte
// over n bytes of each source row starting at top (the footprint's first
// row). The rows between the two border rows all weigh a whole source
// pixel, so they are added unweighted and multiplied once.
template <class col_t>
void sum_rows(col_t* col, uint16_t* acc, const uint8_t* top, ptrdiff_t pitch, const footprint& f,
              uint32_t whole, size_t n)
{
    const col_t a0 = f.first_share;
    if (f.first == f.last) {
        for (size_t k = 0; k < n; ++k)
            col[k] = a0 * top[k];
        return;
    }
    const col_t a1 = f.last_share;
    const col_t vs = whole;
    const uint8_t* bottom = top + ptrdiff_t(f.last - f.first) * pitch;
    size_t inner = f.last - f.first - 1;
    if (inner == 0) {
        for (size_t k = 0; k < n; ++k)
            col[k] = a0 * top[k] + a1 * bottom[k];
        return;
    }
    const uint8_t* row = top + pitch;
    if (inner <= 256) {
        add_rows(acc, row, pitch, inner, n);
        for (size_t k = 0; k < n; ++k)
            col[k] = a0 * top[k] + a1 * bottom[k] + vs * acc[k];
        return;
    }
    for (size_t k = 0; k < n; ++k)
        col[k] = 0;
    while (inner > 0) {
        const size_t rows = std::min<size_t>(inner, 256);
        add_rows(acc, row, pitch, rows, n);
        for (size_t k = 0; k < n; ++k)
            col[k] += acc[k];
        row += ptrdiff_t(rows) * pitch;
        inner -= rows;
    }
    for (size_t k = 0; k < n; ++k)
        col[k] = a0 * top[k] + a1 * bottom[k] + vs * col[k];
}

// Column sums are col_t, pixel sums sum_t: 32 bits while they cannot
// overflow, 64 otherwise.
template <int source_bytes, class writer, class col_t, class sum_t, class mean_t>
void reduce_rows(const pixel_view& destination, ptrdiff_t destination_pitch, int32_t dx, int32_t dy, uint32_t dw,
                 uint32_t dh, const pixel_view& source, ptrdiff_t source_pitch, uint32_t sw, axis across, axis down,
                 const mean_t& mean)
{
    // Source pixels summed per pass: the column sums stay in the first-level cache.
    constexpr size_t chunk = 16384 / (4 * sizeof(col_t));
    col_t col[chunk * source_bytes];
    uint16_t acc[chunk * source_bytes];

    const sum_t us = across.src_units;
    footprint_walk rows(down);
    for (uint32_t i = 0; i < dh; ++i) {
        const footprint fy = rows.next();
        const uint8_t* top = source.pixels + ptrdiff_t(fy.first) * source_pitch;
        uint8_t* out = destination.pixels + (ptrdiff_t(dy) + ptrdiff_t(i)) * destination_pitch +
                       ptrdiff_t(dx) * writer::bytes;

        footprint_walk columns(across);
        footprint fx = columns.next();
        uint32_t j = 0;
        sum_t sums[source_bytes] = {};
        for (size_t c0 = 0; c0 < sw && j < dw; c0 += chunk) {
            const size_t c1 = std::min<size_t>(c0 + chunk, sw);
            sum_rows(col, acc, top + ptrdiff_t(c0) * source_bytes, source_pitch, fy, down.src_units,
                     (c1 - c0) * source_bytes);
            // Destination pixels whose footprint starts in this pass; one that
            // runs past its end carries its sums into the next.
            for (;;) {
                // Columns x0..x1 of the footprint lie in this pass. Its first
                // and last columns weigh their shares, all others a whole
                // source pixel.
                const size_t x0 = std::max(fx.first, c0);
                const size_t x1 = std::min(fx.last, c1 - 1);
                const col_t* p = col + (x0 - c0) * source_bytes;
                const sum_t w0 = x0 == fx.first ? sum_t(fx.first_share) : us;
                if (x0 == x1) {
                    const sum_t w = x0 == fx.first || x1 != fx.last ? w0 : sum_t(fx.last_share);
                    for (int c = 0; c < source_bytes; ++c)
                        sums[c] += w * p[c];
                } else {
                    const col_t* q = col + (x1 - c0) * source_bytes;
                    const sum_t w1 = x1 == fx.last ? sum_t(fx.last_share) : us;
                    for (int c = 0; c < source_bytes; ++c)
                        sums[c] += w0 * p[c] + w1 * q[c];
                    if (x1 - x0 > 1) {
                        sum_t inner[source_bytes] = {};
                        for (p += source_bytes; p < q; p += source_bytes)
                            for (int c = 0; c < source_bytes; ++c)
                                inner[c] += p[c];
                        for (int c = 0; c < source_bytes; ++c)
                            sums[c] += us * inner[c];
                    }
                }
                if (fx.last >= c1)
                    break;

                uint32_t means[4] = {};
                for (int c = 0; c < source_bytes; ++c) {
                    means[c] = mean(sums[c]);
                    sums[c] = 0;
                }
                writer::write(out + ptrdiff_t(j) * writer::bytes, means);
                if (++j == dw)
                    break;
                fx = columns.next();
                if (fx.first >= c1)
                    break;
            }
        }
    }
}

template <int source_bytes, class writer>
void reduce(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const pixel_view& source,
            uint32_t sw, uint32_t sh)
{
    if (dw == 0 || sw == 0)
        throw integer_division_by_zero_exception();
    const axis across = make_axis(uint32_t(dw), sw);
    if (dh == 0 || sh == 0)
        throw integer_division_by_zero_exception();
    const axis down = make_axis(uint32_t(dh), sh);

    const ptrdiff_t source_pitch = source_bytes == 4 ? ptrdiff_t(source.width) * 4 : ptrdiff_t(source.stride);
    const ptrdiff_t destination_pitch =
        writer::bytes == 4 ? ptrdiff_t(destination.width) * 4 : ptrdiff_t(destination.stride);
    const uint64_t area = uint64_t(across.dst_units) * down.dst_units;
    const auto run = [&](auto col_zero, auto sum_zero, const auto& mean) {
        reduce_rows<source_bytes, writer, decltype(col_zero), decltype(sum_zero)>(
            destination, destination_pitch, dx, dy, uint32_t(dw), uint32_t(dh), source, source_pitch, sw, across,
            down, mean);
    };
    // A column sum is at most 255 times the destination pixel's height in
    // sub-units, a pixel sum 255 times its area.
    if (area < (uint64_t(1) << 24))
        run(uint32_t(0), uint32_t(0), narrow_mean(uint32_t(area)));
    else if (down.dst_units <= UINT32_MAX / 255)
        run(uint32_t(0), uint64_t(0), wide_mean(area));
    else
        run(uint64_t(0), uint64_t(0), wide_mean(area));
}

}  // namespace

void reduce_bgra_to_bgra(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         const pixel_view& source, uint32_t sw, uint32_t sh)
{
    reduce<4, write_blended_bgra>(destination, dx, dy, dw, dh, source, sw, sh);
}

void reduce_bgr_to_bgra(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                        const pixel_view& source, uint32_t sw, uint32_t sh)
{
    reduce<3, write_opaque_bgra>(destination, dx, dy, dw, dh, source, sw, sh);
}

void reduce_bgra_to_bgr(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                        const pixel_view& source, uint32_t sw, uint32_t sh)
{
    reduce<4, write_blended_bgr>(destination, dx, dy, dw, dh, source, sw, sh);
}

void reduce_bgr_to_bgr(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                       const pixel_view& source, uint32_t sw, uint32_t sh)
{
    reduce<3, write_bgr>(destination, dx, dy, dw, dh, source, sw, sh);
}

}  // namespace vek
