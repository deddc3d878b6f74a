#pragma once

#include <cstdint>

namespace vek {

// Origins of seek. Streams treat any other value as begin.
struct seek_origin {
    enum : int32_t { begin = 0, current = 1, end = 2 };
};

class seekable;

// Read-only accessor record bound to one seekable: reading it calls the
// getter on the target, through the virtual operations, so the record always
// reflects the concrete stream. It has no assignment at all.
struct stream_readout {
    seekable* target;
    int64_t (*getter)(seekable* target);

    operator int64_t() const { return getter(target); }
    int64_t get() const { return getter(target); }
};

// The same with a setter: assigning calls it on the target.
struct stream_property : stream_readout {
    int64_t (*setter)(seekable* target, const int64_t& value);

    int64_t operator=(const int64_t& value) const { return setter(target, value); }
};

class seekable {
public:
    seekable();
    seekable(const seekable&) = delete;
    seekable& operator=(const seekable&) = delete;

    virtual int64_t seek(int64_t offset, int32_t origin) = 0;
    virtual int64_t rewind();
    virtual ~seekable() = default;
    virtual int64_t tell();
    virtual int64_t set_position(const int64_t& position);
    // Leaves the position where it was.
    virtual int64_t size();
    // At least size(), known without pulling data: size() itself unless
    // the stream would have to read to learn it.
    virtual int64_t size_bound();

    const stream_property position;
    const stream_readout length;  // assigning to it does not compile
};

}  // namespace vek
