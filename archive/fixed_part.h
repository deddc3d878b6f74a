#pragma once

#include "stream/readable.h"

#include <cstdint>
#include <cstring>

namespace vek {

// A record's fixed part read with as few reads as its stream needs, then
// handed out to read_record_field field by field: a walk of a million
// records makes one call on its stream for each, not one for each field.
// Cut short, it hands out the fields before the cut, and the field across
// it is a truncated record, as when read from the stream itself; the
// stream is left where it ended.
template <uint64_t size>
class fixed_part : public readable {
public:
    explicit fixed_part(readable& source)
    {
        while (got < size) {
            const uint64_t n = source.read(bytes + got, size - got);
            if (n == 0)
                break;
            got += n;
        }
    }

    uint64_t read(void* buffer, uint64_t count) override
    {
        const uint64_t n = count < got - at ? count : got - at;
        std::memcpy(buffer, bytes + at, size_t(n));
        at += n;
        return n;
    }

private:
    unsigned char bytes[size];
    uint64_t got = 0;
    uint64_t at = 0;
};

}  // namespace vek
