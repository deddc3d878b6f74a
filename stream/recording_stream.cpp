/*
 * Keeps its own cursor over a shared parent: read and write put the parent back there if it has
 * moved, then advance the cursor by what was really transferred. Only read reports to the record.
 */
#include "stream/recording_stream.h"

namespace vek {

recording_stream::recording_stream(linked_ptr<stream> parent, linked_ptr<byte_ranges> record)
    : parent(parent), record(record), cursor(parent->position.get())
{
}

void recording_stream::record_within(uint64_t start, uint64_t count) noexcept
{
    recording = true;
    low = start;
    // Saturates, so that a huge count means everything from start on instead of wrapping to an end
    // below it.
    high = count > UINT64_MAX - start ? UINT64_MAX : start + count;
}

uint64_t recording_stream::read(void* buffer, uint64_t count)
{
    // Whoever used the parent last may have moved it.
    if (parent->position.get() != cursor)
        parent->position = cursor;
    const uint64_t got = parent->read(buffer, count);
    const uint64_t at = uint64_t(cursor);
    cursor += int64_t(got);
    if (recording && got > 0) {
        // With bounds 100 to 150, 40 bytes read at 90 add 30 bytes from 100.
        const uint64_t from = at > low ? at : low;
        const uint64_t to = at + got < high ? at + got : high;
        if (from < to)
            record->add(from, to - from);
    }
    return got;
}

uint64_t recording_stream::write(const void* buffer, uint64_t count)
{
    if (parent->position.get() != cursor)
        parent->position = cursor;
    const uint64_t put = parent->write(buffer, count);
    cursor += int64_t(put);
    return put;
}

int64_t recording_stream::seek(int64_t offset, int32_t origin)
{
    if (origin == seek_origin::current) {
        // Relative to this stream's place, wherever the parent stands.
        parent->position = cursor;
    }
    cursor = parent->seek(offset, origin);
    return cursor;
}

}  // namespace vek
