#pragma once

#include "stream/exception.h"
#include "stream/readable.h"

#include <cstdint>

namespace vek {

// Reads one little-endian field of a record's fixed part with exactly one
// read of its width; a short read is a truncated record.
template <typename T>
T read_record_field(readable& source)
{
    unsigned char bytes[sizeof(T)];
    if (source.read(bytes, sizeof bytes) != sizeof bytes)
        throw read_fault_exception(read_fault_code);
    T value = 0;
    for (unsigned i = sizeof(T); i-- > 0;)
        value = T((uint64_t(value) << 8) | bytes[i]);
    return value;
}

}  // namespace vek
