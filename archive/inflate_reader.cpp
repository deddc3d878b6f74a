#include "archive/inflate_reader.h"

#include "stream/exception.h"

#include <cstdint>

namespace vek {

inflate_reader::inflate_reader(linked_ptr<readable> source, uint64_t limit)
    : source(source), state(), remaining(limit)
{
    state.zalloc = Z_NULL;
    state.zfree = Z_NULL;
    state.opaque = Z_NULL;
    state.next_in = Z_NULL;
    state.avail_in = 0;
    // Negative window bits: raw deflate, no header or trailer, 32 KiB window.
    if (inflateInit2_(&state, -15, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK)
        throw invalid_data_exception();
}

inflate_reader::~inflate_reader()
{
    inflateEnd(&state);
    source.reset();
}

uint64_t inflate_reader::read(void* buffer, uint64_t count)
{
    uint64_t wanted = count < remaining ? count : remaining;
    // zlib counts output in 32 bits; a larger request is served short.
    if (wanted > UINT32_MAX)
        wanted = UINT32_MAX;
    if (wanted == 0)
        return 0;
    state.next_out = static_cast<Bytef*>(buffer);
    state.avail_out = uInt(wanted);
    for (;;) {
        if (state.avail_in == 0) {
            state.avail_in = uInt(source->read(input, sizeof input));
            state.next_in = input;
        }
        // Anything but Z_OK ends the data: the stream's end, a source with
        // nothing more (Z_BUF_ERROR) or corrupt input. zlib repeats that
        // answer, so later reads deliver nothing either.
        if (inflate(&state, Z_NO_FLUSH) != Z_OK || state.avail_out == 0)
            break;
    }
    const uint64_t delivered = wanted - state.avail_out;
    remaining -= delivered;
    return delivered;
}

}  // namespace vek
