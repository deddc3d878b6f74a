#pragma once

#include <cstdint>

namespace vek {

// Little-endian fields of bytes at hand: the caller has checked that the
// width bytes at p are there.
inline uint64_t little_endian(const unsigned char* p, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = width; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

inline uint16_t little_endian_16(const unsigned char* p)
{
    return uint16_t(uint32_t(p[0]) | uint32_t(p[1]) << 8);
}

inline uint32_t little_endian_32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace vek
