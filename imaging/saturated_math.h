#pragma once

#include <cstdint>

namespace vek {

// Sums and products of sizes and counts that come from a file's bytes:
// they stop at UINT64_MAX rather than wrap.
inline uint64_t saturated_product(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

inline uint64_t saturated_sum(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace vek
