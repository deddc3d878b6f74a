#pragma once

// A read-only stream over bytes the caller keeps alive, behaving like a
// file: any position at or above 0 can be set, reading there delivers what
// the bytes hold (nothing past their end), and nothing ever grows.

#include "stream/exception.h"
#include "stream/stream.h"

#include <cstdint>
#include <cstring>

namespace zip_testing {

class view_stream : public vek::stream {
public:
    view_stream(const uint8_t* data, uint64_t size) : data(data), data_size(size), cursor(0) {}

    uint64_t read(void* buffer, uint64_t count) override
    {
        if (cursor >= data_size)
            return 0;
        const uint64_t left = data_size - cursor;
        const uint64_t n = count < left ? count : left;
        std::memcpy(buffer, data + cursor, size_t(n));
        cursor += n;
        return n;
    }

    uint64_t write(const void*, uint64_t) override { throw vek::not_implemented_exception(); }

    int64_t seek(int64_t offset, int32_t origin) override
    {
        const int64_t base = origin == vek::seek_origin::current ? int64_t(cursor)
                             : origin == vek::seek_origin::end   ? int64_t(data_size)
                                                                 : 0;
        if (offset < 0 && -(offset + 1) >= base)
            throw vek::negative_seek_exception();
        if (offset > 0 && offset > INT64_MAX - base)
            throw vek::seek_exception(vek::seek_fault_code);
        cursor = uint64_t(base + offset);
        return int64_t(cursor);
    }

private:
    const uint8_t* data;
    uint64_t data_size;
    uint64_t cursor;
};

}  // namespace zip_testing
