#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

// A picture's bytes at any offset, as the header readers ask for them: a
// frame header or first directory may lie far from the start.
class byte_source {
public:
    virtual ~byte_source() = default;

    // Up to count bytes from offset on into buffer. Fewer only at the end or
    // on a failure of the source; none past the end.
    virtual size_t read_at(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

}  // namespace vek
