/*
 * Maps offset-based reads onto the stream's seek and read.
 */
#include "imaging/stream_byte_source.h"

#include "stream/exception.h"

#include <cstdint>

namespace vek {

size_t stream_byte_source::read_at(uint64_t offset, uint8_t* buffer, size_t count)
{
    try {
        // The stream's position is signed: a larger offset would turn negative in the cast.
        if (offset > uint64_t(INT64_MAX))
            return 0;
        bytes_.position = int64_t(offset);
        return size_t(bytes_.read(buffer, count));
    } catch (const exception&) {
        return 0;
    }
}

}  // namespace vek
