#include "stream/buffered_stream.h"

#include "stream/exception.h"

#include <cstring>
#include <new>

namespace vek {

buffered_stream::buffered_stream(linked_ptr<stream> source, uint64_t block_size)
    : source(source), block_size(block_size > 0 ? block_size : 1)
{
    storage.reset(new (std::nothrow) unsigned char[size_t(this->block_size * block_count)]);
    if (!storage)
        throw out_of_memory_exception();
}

buffered_stream::~buffered_stream()
{
    source.reset();
}

// One read of the source at an offset, seeking it only when it stands
// elsewhere. After a failure where it stands is no longer known.
uint64_t buffered_stream::from_source(void* buffer, uint64_t at, uint64_t count)
{
    try {
        if (source_at != int64_t(at))
            source->position = int64_t(at);
        const uint64_t n = source->read(buffer, count);
        source_at = int64_t(at + n);
        return n;
    } catch (...) {
        source_at = -1;
        throw;
    }
}

buffered_stream::block* buffered_stream::holding(uint64_t at)
{
    for (block& b : blocks)
        if (at >= b.start && at - b.start < b.length)
            return &b;
    return nullptr;
}

// Refills the block used longest ago with the source's bytes from `at`.
buffered_stream::block& buffered_stream::fill(uint64_t at)
{
    block* oldest = &blocks[0];
    for (block& b : blocks)
        if (b.used < oldest->used)
            oldest = &b;
    oldest->length = 0;  // a failed read leaves no stale block behind
    oldest->start = at;
    oldest->used = ++clock;
    unsigned char* data = storage.get() + (oldest - blocks) * block_size;
    oldest->length = from_source(data, at, block_size);
    return *oldest;
}

void buffered_stream::drop_blocks() noexcept
{
    for (block& b : blocks)
        b.length = 0;
}

uint64_t buffered_stream::read(void* buffer, uint64_t count)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint64_t total = 0;
    while (count > 0) {
        block* b = holding(cursor);
        if (b == nullptr && count >= block_size) {
            // Large requests gain nothing from a block.
            const uint64_t n = from_source(out, cursor, count);
            cursor += n;
            total += n;
            if (n == 0)
                break;
            out += n;
            count -= n;
            continue;
        }
        if (b == nullptr) {
            b = &fill(cursor);
            if (b->length == 0)
                break;
        }
        b->used = ++clock;
        const uint64_t offset = cursor - b->start;
        const uint64_t left = b->length - offset;
        const uint64_t n = count < left ? count : left;
        std::memcpy(out, storage.get() + (b - blocks) * block_size + offset, size_t(n));
        cursor += n;
        out += n;
        count -= n;
        total += n;
    }
    return total;
}

uint64_t buffered_stream::write(const void* buffer, uint64_t count)
{
    drop_blocks();
    source_at = -1;
    source->position = int64_t(cursor);
    const uint64_t n = source->write(buffer, count);
    cursor += n;
    source_at = int64_t(cursor);
    return n;
}

int64_t buffered_stream::seek(int64_t offset, int32_t origin)
{
    if (origin == seek_origin::end) {
        source_at = -1;
        const int64_t reached = source->seek(offset, seek_origin::end);
        source_at = reached;
        cursor = uint64_t(reached);
        return reached;
    }
    const int64_t base = origin == seek_origin::current ? int64_t(cursor) : 0;
    if (offset > 0 && base > INT64_MAX - offset)
        throw seek_exception(seek_fault_code);
    const int64_t target = base + offset;
    if (target < 0) {
        // The source says what a place before the start means.
        source_at = -1;
        const int64_t reached = source->seek(target, seek_origin::begin);
        source_at = reached;
        cursor = uint64_t(reached);
        return reached;
    }
    cursor = uint64_t(target);
    return target;
}

int64_t buffered_stream::tell()
{
    return int64_t(cursor);
}

int64_t buffered_stream::set_position(const int64_t& position)
{
    return seek(position, seek_origin::begin);
}

int64_t buffered_stream::size()
{
    // A source without a size of its own seeks to learn it.
    source_at = -1;
    return source->size();
}

}  // namespace vek
