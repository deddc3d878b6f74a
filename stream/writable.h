/*
 * Lets code send bytes to a sink without knowing its type.
 */
#pragma once

#include <cstdint>

namespace vek {

class writable {
public:
    virtual uint64_t write(const void* buffer, uint64_t count) = 0;
    virtual ~writable() = default;
};

}  // namespace vek
