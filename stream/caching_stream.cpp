#include "stream/caching_stream.h"

#include "stream/exception.h"

#include <cstdint>

namespace vek {

caching_stream::caching_stream(linked_ptr<readable> source, linked_ptr<cache_allowance> allowance)
    : source(source), allowance(allowance), cache(new memory_stream())
{
}

caching_stream::~caching_stream()
{
    cache.reset();
    source.reset();
}

uint64_t caching_stream::room_for(uint64_t count)
{
    if (!allowance)
        return count;
    const uint64_t room = allowance->cache_room();
    return count < room ? count : room;
}

uint64_t caching_stream::read(void* buffer, uint64_t count)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    const uint64_t cached = uint64_t(cache->length.get() - cache->position.get());
    const uint64_t first = count < cached ? count : cached;
    if (first > 0) {
        if (cache->read(out, first) != first)
            throw read_fault_exception(read_fault_code);
        out += first;
        count -= first;
    }
    uint64_t got = 0;
    count = room_for(count);
    if (count > 0) {
        // Straight into the caller's buffer, then once into the cache.
        got = source->read(out, count);
        append(out, got);
    }
    return first + got;
}

uint64_t caching_stream::write(const void* buffer, uint64_t count)
{
    const uint64_t at = uint64_t(cache->position.get());
    const uint64_t length = uint64_t(cache->length.get());
    if (at + count > length) {
        // The written bytes replace as many source bytes as the source still
        // has. Every byte it delivers counts, a short last read included, so
        // a write over the source's end neither loses nor adds bytes. The
        // cache grows by what the allowance grants, the write is cut there.
        uint64_t excess = at + count - length;
        const uint64_t granted = room_for(excess);
        count -= excess - granted;
        excess = granted;
        unsigned char discard[4096];
        uint64_t consumed = 0;
        while (consumed < excess) {
            const uint64_t left = excess - consumed;
            const uint64_t n = source->read(discard, left < sizeof discard ? left : sizeof discard);
            if (n == 0)
                break;
            consumed += n;
        }
        count = count - excess + consumed;
    }
    if (cache->write(buffer, count) != count)
        throw write_fault_exception();
    const uint64_t grown = uint64_t(cache->length.get()) - length;
    if (allowance && grown > 0)
        allowance->cached(grown);
    return count;
}

int64_t caching_stream::seek(int64_t offset, int32_t origin)
{
    const int64_t before = cache->position.get();
    try {
        return pull_and_seek(offset, origin);
    } catch (...) {
        // Pulling moved the cache to its end; a failed seek moves nothing.
        // What was pulled before the failure stays cached.
        cache->position = before;
        throw;
    }
}

int64_t caching_stream::pull_and_seek(int64_t offset, int32_t origin)
{
    unsigned char buffer[4096];
    int64_t base = 0;
    if (origin == seek_origin::current) {
        base = cache->position.get();
    } else if (origin == seek_origin::end) {
        cache->seek(0, seek_origin::end);
        for (;;) {
            const uint64_t chunk = room_for(sizeof buffer);
            const uint64_t n = chunk > 0 ? source->read(buffer, chunk) : 0;
            if (n == 0)
                break;
            append(buffer, n);
        }
        base = cache->position.get();
    }
    // A target past INT64_MAX is past the end of any source: pull to the end.
    const int64_t target = offset > 0 && base > INT64_MAX - offset ? INT64_MAX : base + offset;
    if (target < 0)
        throw negative_seek_exception();

    if (target <= cache->length.get()) {
        cache->position = target;
    } else {
        cache->seek(0, seek_origin::end);
        uint64_t need = uint64_t(target - cache->length.get());
        while (need > 0) {
            const uint64_t chunk = room_for(need < sizeof buffer ? need : sizeof buffer);
            const uint64_t n = chunk > 0 ? source->read(buffer, chunk) : 0;
            if (n == 0)
                break;
            append(buffer, n);
            if (n != chunk)
                break;
            need -= n;
        }
    }
    return cache->position.get();
}

int64_t caching_stream::size_bound()
{
    const uint64_t held = uint64_t(cache->length.get());
    const uint64_t more = source->remaining_bound();
    return more > uint64_t(INT64_MAX) - held ? INT64_MAX : int64_t(held + more);
}

// Appends at the cache's position, which the callers have put at its end.
void caching_stream::append(const void* buffer, uint64_t count)
{
    if (cache->write(buffer, count) != count)
        throw write_fault_exception();
    if (allowance && count > 0)
        allowance->cached(count);
}

}  // namespace vek
