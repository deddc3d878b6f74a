/*
 * Supplies the default behaviour of the stream interfaces. Position, rewind and size are all
 * derived from the virtual seek, while skipping is built on read in readable and on seek in
 * stream. The position and length records come back to the same virtual methods through small free
 * functions, so a class that overrides tell, set_position or size changes what the records report
 * as well.
 */
#include "stream/stream.h"

namespace vek {

uint64_t readable::skip(uint64_t count)
{
    if (count == 0)
        return 0;
    unsigned char buffer[4096];
    uint64_t total = 0;
    uint64_t remaining = count;
    while (remaining > 0) {
        const uint64_t chunk = remaining < sizeof buffer ? remaining : sizeof buffer;
        const uint64_t n = read(buffer, chunk);
        // A short read ends the skip; its bytes are consumed but not counted.
        if (n == 0 || n != chunk)
            break;
        total += n;
        remaining -= n;
    }
    return total;
}

uint64_t readable::remaining_bound() { return UINT64_MAX; }

namespace {

int64_t get_position(seekable* target) { return target->tell(); }
int64_t put_position(seekable* target, const int64_t& value) { return target->set_position(value); }
int64_t get_length(seekable* target) { return target->size(); }

}  // namespace

// The records keep this object's address, which is why a seekable cannot be copied.
seekable::seekable()
    : position{{this, &get_position}, &put_position}, length{this, &get_length}
{
}

int64_t seekable::rewind() { return seek(0, seek_origin::begin); }

int64_t seekable::tell() { return seek(0, seek_origin::current); }

int64_t seekable::set_position(const int64_t& position) { return seek(position, seek_origin::begin); }

int64_t seekable::size()
{
    // The old position must be taken before the jump to the end, since the last seek needs it to
    // put the stream back.
    const int64_t saved = seek(0, seek_origin::current);
    const int64_t result = seek(0, seek_origin::end);
    seek(saved, seek_origin::begin);
    return result;
}

int64_t seekable::size_bound() { return size(); }

uint64_t stream::skip(uint64_t count)
{
    // Reading position calls tell. From 100, a skip of 50 that reaches 150 returns 50.
    const int64_t old = position;
    const int64_t reached = seek(int64_t(count), seek_origin::current);
    return uint64_t(reached - old);
}

}  // namespace vek
