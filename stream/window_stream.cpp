#include "stream/window_stream.h"

#include "stream/exception.h"

namespace vek {

window_stream::window_stream(linked_ptr<stream> parent, uint64_t start, uint64_t window_size)
    : parent(parent), start(start), cursor(0), window_size(window_size)
{
}

// Limits a transfer to the rest of the window and, when it moves anything,
// puts the parent at the window's cursor: whoever used the parent last may
// have left it elsewhere.
uint64_t window_stream::clamp_and_place(uint64_t count)
{
    const uint64_t left = window_size - cursor;
    const uint64_t n = count < left ? count : left;
    if (n == 0)
        return 0;
    const int64_t wanted = int64_t(start + cursor);
    if (parent->position.get() != wanted)
        parent->position = wanted;
    return n;
}

uint64_t window_stream::read(void* buffer, uint64_t count)
{
    const uint64_t n = clamp_and_place(count);
    if (n == 0)
        return 0;
    const uint64_t got = parent->read(buffer, n);
    cursor += got;
    return got;
}

uint64_t window_stream::write(const void* buffer, uint64_t count)
{
    const uint64_t n = clamp_and_place(count);
    if (n == 0)
        return 0;
    const uint64_t put = parent->write(buffer, n);
    cursor += put;
    return put;
}

int64_t window_stream::seek(int64_t offset, int32_t origin)
{
    const uint64_t base = origin == seek_origin::current ? cursor
                          : origin == seek_origin::end   ? window_size
                                                         : 0;
    uint64_t target;
    if (offset < 0) {
        // The magnitude of INT64_MIN only fits unsigned.
        const uint64_t back = 0 - uint64_t(offset);
        if (back > base)
            throw negative_seek_exception();
        target = base - back;
    } else {
        // An offset that wraps is past any window.
        target = base + uint64_t(offset);
        if (target < base || target > window_size)
            throw seek_exception(seek_fault_code);
    }
    cursor = target;
    return int64_t(target);
}

int64_t window_stream::tell() { return int64_t(cursor); }

int64_t window_stream::size() { return int64_t(window_size); }

}  // namespace vek
