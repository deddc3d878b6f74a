#include "stream/memory_stream.h"

#include "stream/exception.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vek {

namespace {

// No process gets more address space than this (the user half of Windows
// x64), so a longer content can never be stored. Refusing it up front keeps
// absurd requests, such as a seek near 2^62, away from the allocator.
constexpr uint64_t max_content = sizeof(void*) >= 8 ? uint64_t(1) << 47 : uint64_t(SIZE_MAX);

constexpr uint64_t first_block = 4096;

}  // namespace

memory_stream::memory_stream() noexcept : storage(nullptr), capacity(0), content_size(0), cursor(0) {}

memory_stream::~memory_stream()
{
    if (chunked()) {
        void** table = static_cast<void**>(storage);
        for (uint64_t i = 0; i < capacity; ++i)
            std::free(table[i]);
    }
    std::free(storage);
}

uint64_t memory_stream::read(void* buffer, uint64_t count)
{
    const uint64_t left = content_size - cursor;
    const uint64_t n = count < left ? count : left;
    if (n == 0)
        return 0;
    copy_out(cursor, static_cast<unsigned char*>(buffer), n);
    cursor += n;
    return n;
}

uint64_t memory_stream::write(const void* buffer, uint64_t count)
{
    if (count == 0)
        return 0;
    if (count > content_size - cursor) {
        if (count > max_content - cursor)
            throw out_of_memory_exception();
        grow(cursor + count);
    }
    copy_in(cursor, static_cast<const unsigned char*>(buffer), count);
    cursor += count;
    return count;
}

int64_t memory_stream::seek(int64_t offset, int32_t origin)
{
    // Both bases are at most max_content, far below INT64_MAX.
    const int64_t base = origin == seek_origin::current ? int64_t(cursor)
                         : origin == seek_origin::end   ? int64_t(content_size)
                                                        : 0;
    // A target past INT64_MAX could never be stored either.
    if (offset > 0 && base > INT64_MAX - offset)
        throw out_of_memory_exception();
    const int64_t target = base + offset;
    if (target < 0)
        throw negative_seek_exception();
    return set_position(target);
}

int64_t memory_stream::tell() { return int64_t(cursor); }

int64_t memory_stream::set_position(const int64_t& position)
{
    if (position < 0)
        throw negative_seek_exception();
    const uint64_t target = uint64_t(position);
    if (target > content_size)
        grow(target);
    cursor = target;
    return position;
}

int64_t memory_stream::size() { return int64_t(content_size); }

void memory_stream::grow(uint64_t new_size)
{
    if (new_size > max_content)
        throw out_of_memory_exception();
    if (new_size <= chunk_size)
        grow_contiguous(new_size);
    else
        grow_chunked(new_size);
}

void memory_stream::grow_contiguous(uint64_t new_size)
{
    uint64_t c = capacity == 0 ? first_block : capacity;
    while (c < new_size)
        c *= 2;
    if (c != capacity) {
        void* block = std::realloc(storage, size_t(c));
        if (block == nullptr)
            throw out_of_memory_exception();
        storage = block;
        capacity = c;
    }
    content_size = new_size;
}

// Every allocation is made before the stream takes it on, so a failure
// leaves the content as it was, in a consistent shape: readable, writable
// and freed exactly once by the destructor.
void memory_stream::grow_chunked(uint64_t new_size)
{
    const uint64_t needed = (new_size + chunk_size - 1) / chunk_size;

    if (chunked()) {
        if (capacity < needed) {
            void* table = std::realloc(storage, size_t(needed) * sizeof(void*));
            if (table == nullptr)
                throw out_of_memory_exception();
            storage = table;
            // Each chunk counts as soon as it exists; chunks beyond the
            // content are harmless.
            void** chunks = static_cast<void**>(table);
            while (capacity < needed) {
                void* chunk = std::malloc(size_t(chunk_size));
                if (chunk == nullptr)
                    throw out_of_memory_exception();
                chunks[capacity++] = chunk;
            }
        }
        content_size = new_size;
        return;
    }

    // Contiguous (or empty) to chunked: the block becomes the first chunk.
    if (storage != nullptr && capacity < chunk_size) {
        void* block = std::realloc(storage, size_t(chunk_size));
        if (block == nullptr)
            throw out_of_memory_exception();
        storage = block;
        capacity = chunk_size;
    }
    void** table = static_cast<void**>(std::malloc(size_t(needed) * sizeof(void*)));
    if (table == nullptr)
        throw out_of_memory_exception();
    uint64_t have = 0;
    if (storage != nullptr)
        table[have++] = storage;
    const uint64_t first_new = have;
    while (have < needed) {
        void* chunk = std::malloc(size_t(chunk_size));
        if (chunk == nullptr) {
            while (have > first_new)
                std::free(table[--have]);
            std::free(table);
            throw out_of_memory_exception();
        }
        table[have++] = chunk;
    }
    storage = table;
    capacity = needed;
    content_size = new_size;
}

void memory_stream::copy_out(uint64_t from, unsigned char* to, uint64_t count) const noexcept
{
    if (!chunked()) {
        std::memcpy(to, static_cast<const unsigned char*>(storage) + from, size_t(count));
        return;
    }
    void* const* chunks = static_cast<void* const*>(storage);
    while (count > 0) {
        const uint64_t offset = from % chunk_size;
        const uint64_t run = count < chunk_size - offset ? count : chunk_size - offset;
        std::memcpy(to, static_cast<const unsigned char*>(chunks[from / chunk_size]) + offset, size_t(run));
        from += run;
        to += run;
        count -= run;
    }
}

void memory_stream::copy_in(uint64_t to, const unsigned char* from, uint64_t count) noexcept
{
    if (!chunked()) {
        std::memcpy(static_cast<unsigned char*>(storage) + to, from, size_t(count));
        return;
    }
    void** chunks = static_cast<void**>(storage);
    while (count > 0) {
        const uint64_t offset = to % chunk_size;
        const uint64_t run = count < chunk_size - offset ? count : chunk_size - offset;
        std::memcpy(static_cast<unsigned char*>(chunks[to / chunk_size]) + offset, from, size_t(run));
        to += run;
        from += run;
        count -= run;
    }
}

}  // namespace vek
