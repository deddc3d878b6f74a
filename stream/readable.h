#pragma once

#include <cstdint>

namespace vek {

// A source of bytes. read returns how many bytes it copied; 0 means the end.
class readable {
public:
    virtual uint64_t read(void* buffer, uint64_t count) = 0;
    // Reads and throws away; stops quietly at the first short read.
    virtual uint64_t skip(uint64_t count);
    // At most how many more bytes read can deliver, known without reading;
    // UINT64_MAX when the source cannot tell.
    virtual uint64_t remaining_bound();
    virtual ~readable() = default;
};

}  // namespace vek
