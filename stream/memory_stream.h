#pragma once

#include "stream/stream.h"

#include <cstdint>

namespace vek {

// A growable stream held in memory. Up to chunk_size bytes it is one block
// that doubles from 4096 bytes; beyond that it is a table of chunk_size-byte
// chunks, so a large content is never moved again while it grows. The shape
// follows from content_size alone. Storage comes from the C heap.
class memory_stream : public stream {
public:
    static constexpr uint64_t chunk_size = 16384;

    memory_stream() noexcept;
    ~memory_stream() override;

    uint64_t read(void* buffer, uint64_t count) override;
    // Never short: either all bytes are stored or out_of_memory_exception.
    uint64_t write(const void* buffer, uint64_t count) override;
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    // Beyond the end the content grows; the new bytes are not initialised.
    int64_t set_position(const int64_t& position) override;
    int64_t size() override;

private:
    bool chunked() const noexcept { return content_size > chunk_size; }
    void grow(uint64_t new_size);
    void grow_contiguous(uint64_t new_size);
    void grow_chunked(uint64_t new_size);
    void copy_out(uint64_t from, unsigned char* to, uint64_t count) const noexcept;
    void copy_in(uint64_t to, const unsigned char* from, uint64_t count) noexcept;

    // Contiguous: the block (null until something is stored).
    // Chunked: the table of chunk pointers.
    void* storage;
    // Contiguous: the block's size in bytes. Chunked: the chunks in the table.
    uint64_t capacity;
    uint64_t content_size;
    uint64_t cursor;
};

}  // namespace vek
