#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>

namespace vek {

// One axis of an area-averaging reduction on the common grid of sub-units:
// a destination pixel is dst_units long and a source pixel src_units, so
// that both tile the least common multiple of the two sizes.
struct axis {
    uint32_t dst_units;
    uint32_t src_units;
};

// Both sizes at least 1.
inline axis make_axis(uint32_t destination_size, uint32_t source_size)
{
    const uint32_t g = std::gcd(source_size % destination_size, destination_size);
    return {source_size / g, destination_size / g};
}

// The source pixels first..last under one destination pixel, and how many
// sub-units of the first and of the last it covers.
struct footprint {
    size_t first;
    size_t last;
    uint32_t first_share;
    uint32_t last_share;
};

// Visits the destination pixels of one axis in order. The start of the
// current footprint is kept as a source pixel and an offset into it, so
// stepping needs no division and no product that could overflow.
class footprint_walk {
public:
    explicit footprint_walk(axis a)
        : unit_(a.src_units), step_pixels_(a.dst_units / a.src_units), step_offset_(a.dst_units % a.src_units)
    {
    }

    footprint next()
    {
        footprint f;
        f.first = pixel_;
        f.first_share = unit_ - offset_;
        pixel_ += step_pixels_;
        offset_ += step_offset_;
        if (offset_ >= unit_) {
            offset_ -= unit_;
            ++pixel_;
        }
        if (offset_ == 0) {
            f.last = pixel_ - 1;
            f.last_share = unit_;
        } else {
            f.last = pixel_;
            f.last_share = offset_;
        }
        return f;
    }

private:
    uint32_t unit_;
    size_t step_pixels_;
    uint32_t step_offset_;
    size_t pixel_ = 0;
    uint32_t offset_ = 0;
};

}  // namespace vek
