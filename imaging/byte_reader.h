#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

// Bounds-checked reads of little- or big-endian fields from bytes at hand:
// a read that would pass the end fails and leaves the value alone.
class byte_reader {
public:
    byte_reader() : data_(nullptr), size_(0) {}
    byte_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }

    bool has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }

    bool u8(size_t offset, uint32_t& value) const
    {
        if (!has(offset, 1))
            return false;
        value = data_[offset];
        return true;
    }

    bool u16(size_t offset, bool big_endian, uint32_t& value) const
    {
        if (!has(offset, 2))
            return false;
        const uint32_t a = data_[offset], b = data_[offset + 1];
        value = big_endian ? a << 8 | b : b << 8 | a;
        return true;
    }

    bool u32(size_t offset, bool big_endian, uint32_t& value) const
    {
        if (!has(offset, 4))
            return false;
        const uint8_t* p = data_ + offset;
        value = big_endian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                           : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        return true;
    }

    // Whether the bytes at offset are exactly the count bytes of what.
    bool matches(size_t offset, const void* what, size_t count) const;

    // The bytes from offset on, as a reader of their own (empty past the end).
    byte_reader from(size_t offset) const
    {
        return offset <= size_ ? byte_reader(data_ + offset, size_ - offset) : byte_reader(data_, 0);
    }

    // At most count bytes from the start.
    byte_reader first(size_t count) const { return byte_reader(data_, count < size_ ? count : size_); }

private:
    const uint8_t* data_;
    size_t size_;
};

inline bool byte_reader::matches(size_t offset, const void* what, size_t count) const
{
    if (!has(offset, count))
        return false;
    const uint8_t* w = static_cast<const uint8_t*>(what);
    for (size_t i = 0; i < count; ++i)
        if (data_[offset + i] != w[i])
            return false;
    return true;
}

}  // namespace vek
