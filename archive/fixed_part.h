#pragma once

#include "stream/exception.h"
#include "stream/readable.h"

#include <cstdint>
#include <cstring>

namespace vek {

// A record's fixed part read with one read of its size, then handed out to
// read_record_field field by field: a walk of a million records makes one
// call on its stream for each, not one for each field. A short read is a
// truncated record, as it is field by field, and leaves the stream where it
// stopped.
template <uint64_t size>
class fixed_part : public readable {
public:
    explicit fixed_part(readable& source)
    {
        if (source.read(bytes, size) != size)
            throw read_fault_exception(read_fault_code);
    }

    uint64_t read(void* buffer, uint64_t count) override
    {
        const uint64_t n = count < size - at ? count : size - at;
        std::memcpy(buffer, bytes + at, size_t(n));
        at += n;
        return n;
    }

private:
    unsigned char bytes[size];
    uint64_t at = 0;
};

}  // namespace vek
