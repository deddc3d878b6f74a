#pragma once

#include "imaging/byte_source.h"

#include <cstring>

namespace vek {

// Bytes already at hand. The caller keeps them alive while this is used.
class memory_byte_source : public byte_source {
public:
    memory_byte_source(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t read_at(uint64_t offset, uint8_t* buffer, size_t count) override
    {
        if (offset >= size_)
            return 0;
        const size_t n = count < size_ - size_t(offset) ? count : size_ - size_t(offset);
        std::memcpy(buffer, data_ + offset, n);
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace vek
