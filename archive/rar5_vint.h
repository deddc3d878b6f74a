#pragma once

#include <cstdint>

namespace vek {

// A RAR 5 variable-length integer at bytes[at]: 7 bits a byte, low first,
// at most 10 bytes. False when it runs past size; at is moved past it.
inline bool read_rar5_vint(const unsigned char* bytes, uint64_t size, uint64_t& at, uint64_t& value)
{
    value = 0;
    for (uint32_t shift = 0; shift < 70 && at < size; shift += 7) {
        const unsigned char b = bytes[at++];
        if (shift < 64)
            value |= uint64_t(b & 0x7f) << shift;
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

}  // namespace vek
