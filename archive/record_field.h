#pragma once

#include "archive/little_endian.h"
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
    return T(little_endian(bytes, sizeof bytes));
}

}  // namespace vek
