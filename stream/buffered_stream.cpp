#include "stream/buffered_stream.h"

#include "stream/exception.h"

#include <cstring>
#include <new>

namespace vek {

buffered_stream::buffered_stream(linked_ptr<stream> source, uint64_t block_size)
    : source(source),
      block(),
      block_size(block_size > 0 ? block_size : 1),
      block_start(0),
      block_length(0),
      cursor(0),
      source_at(-1)
{
    block.reset(new (std::nothrow) unsigned char[size_t(this->block_size)]);
    if (!block)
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

uint64_t buffered_stream::fill(uint64_t at)
{
    block_length = 0;  // a failed read leaves no stale block behind
    block_start = at;
    block_length = from_source(block.get(), at, block_size);
    return block_length;
}

uint64_t buffered_stream::read(void* buffer, uint64_t count)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint64_t total = 0;
    while (count > 0) {
        if (cursor >= block_start && cursor - block_start < block_length) {
            const uint64_t left = block_length - (cursor - block_start);
            const uint64_t n = count < left ? count : left;
            std::memcpy(out, block.get() + (cursor - block_start), size_t(n));
            cursor += n;
            out += n;
            count -= n;
            total += n;
            continue;
        }
        uint64_t n;
        if (count >= block_size) {
            // Large requests gain nothing from the block.
            n = from_source(out, cursor, count);
            cursor += n;
            out += n;
            count -= n;
            total += n;
        } else {
            n = fill(cursor);
        }
        if (n == 0)
            break;
    }
    return total;
}

uint64_t buffered_stream::write(const void* buffer, uint64_t count)
{
    block_length = 0;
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
