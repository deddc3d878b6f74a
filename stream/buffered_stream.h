#pragma once

#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>
#include <memory>

namespace vek {

// Reads a source ahead in blocks, so that the many small reads and seeks of
// a walk over records cost no call on the source while they stay inside the
// block last read. The source belongs to this stream alone: nothing else may
// move it, since the stream tracks where the source stands.
//
// The position is the stream's own and is exact: seeks from the beginning
// or the current position to any place at or above 0 are free and move
// nothing below; reading there asks the source. Seeks the stream cannot
// answer by itself (from the end, or to a negative place) are passed to
// the source, whose answer or exception stands.
class buffered_stream : public stream {
public:
    // Large enough for a local header with the longest name the reader
    // accepts, and for hundreds of small records.
    static constexpr uint64_t default_block_size = 64 * 1024;

    explicit buffered_stream(linked_ptr<stream> source, uint64_t block_size = default_block_size);
    ~buffered_stream() override;

    // Fills the request from the block and, past it, from the source: a read
    // is short only at the source's end. Requests of a block or more go
    // straight into the caller's buffer.
    uint64_t read(void* buffer, uint64_t count) override;
    // Passed to the source at the position; the block is dropped.
    uint64_t write(const void* buffer, uint64_t count) override;
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    int64_t set_position(const int64_t& position) override;
    // The source's size, asked each time: the source may change under us.
    int64_t size() override;

private:
    uint64_t fill(uint64_t at);
    uint64_t from_source(void* buffer, uint64_t at, uint64_t count);

    linked_ptr<stream> source;
    std::unique_ptr<unsigned char[]> block;
    uint64_t block_size;
    uint64_t block_start;   // source offset of block[0]
    uint64_t block_length;  // valid bytes in block
    uint64_t cursor;        // this stream's position
    int64_t source_at;      // where the source stands; -1 when unknown
};

}  // namespace vek
