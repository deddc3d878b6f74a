#pragma once

#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>
#include <memory>

namespace vek {

// Reads a source ahead in blocks, so that the many small reads and seeks of
// a walk over records cost no call on the source while they stay inside the
// blocks last read. A few blocks are kept, the least recently used one
// refilled, so that a walk going back and forth between two places (a
// central directory and the members it names) does not read each block
// again and again. The source belongs to this stream alone: nothing else
// may move it, since the stream tracks where the source stands.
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
    static constexpr unsigned block_count = 4;

    explicit buffered_stream(linked_ptr<stream> source, uint64_t block_size = default_block_size);
    ~buffered_stream() override;

    // Fills the request from the blocks and, past them, from the source: a
    // read is short only at the source's end. Requests of a block or more
    // go straight into the caller's buffer.
    uint64_t read(void* buffer, uint64_t count) override;
    // Passed to the source at the position; the blocks are dropped.
    uint64_t write(const void* buffer, uint64_t count) override;
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    int64_t set_position(const int64_t& position) override;
    // The source's size, asked each time: the source may change under us.
    int64_t size() override;

private:
    struct block {
        uint64_t start = 0;   // source offset of the first byte
        uint64_t length = 0;  // valid bytes
        uint64_t used = 0;    // when it last served a read
    };

    block* holding(uint64_t at);
    block& fill(uint64_t at);
    uint64_t from_source(void* buffer, uint64_t at, uint64_t count);
    void drop_blocks() noexcept;

    linked_ptr<stream> source;
    std::unique_ptr<unsigned char[]> storage;  // block_count blocks, one after the other
    uint64_t block_size;
    block blocks[block_count];
    uint64_t clock = 0;
    uint64_t cursor = 0;    // this stream's position
    int64_t source_at = -1; // where the source stands; -1 when unknown
};

}  // namespace vek
