#pragma once

#include "imaging/byte_reader.h"
#include "imaging/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek {

// Reads of a byte_source at any offset below a limit, served from one
// window of the source that moves as the reads do. A read that passes the
// limit or the source's end fails, so a header walk over it reads at most
// the limit's worth of bytes, however far its fields point.
class source_window {
public:
    // Bytes read ahead when the window moves, unless a read needs more.
    static constexpr size_t default_chunk = 16 * 1024;

    source_window(byte_source& source, uint64_t limit, size_t chunk = default_chunk);

    uint64_t limit() const { return limit_; }

    bool u8(uint64_t offset, uint32_t& value) { return at(offset, 1).u8(0, value); }
    bool u16(uint64_t offset, bool big_endian, uint32_t& value) { return at(offset, 2).u16(0, big_endian, value); }
    bool u32(uint64_t offset, bool big_endian, uint32_t& value) { return at(offset, 4).u32(0, big_endian, value); }
    bool matches(uint64_t offset, const void* what, size_t count) { return at(offset, count).matches(0, what, count); }

    // Up to count bytes from offset on: fewer where the source or the limit
    // ends first. Valid until the next call.
    byte_reader at(uint64_t offset, size_t count);

    // The offset of the first byte of this value at or after from, before
    // end and the limit; false when there is none.
    bool find(uint64_t from, uint64_t end, uint8_t value, uint64_t& found);

private:
    byte_source& source_;
    uint64_t limit_;
    size_t chunk_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;   // the source offset of buffer_[0]
    size_t filled_ = 0;    // bytes of buffer_ that hold the source's
    bool at_end_ = false;  // the source ended at start_ + filled_
};

}  // namespace vek
