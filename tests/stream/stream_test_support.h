#pragma once

// Bytes, memory streams and error codes for the stream tests and the tests
// built on streams.

#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "stream/memory_stream.h"

#include <cstdint>
#include <vector>

namespace stream_testing {

// Bytes that differ from one chunk to the next, so a copy from the wrong
// chunk or offset shows. pattern(n, from) continues pattern(from).
inline std::vector<unsigned char> pattern(uint64_t count, uint64_t from = 0)
{
    std::vector<unsigned char> bytes(count);
    for (uint64_t i = 0; i < count; ++i)
        bytes[i] = (unsigned char)(((from + i) * 2654435761u) >> 13);
    return bytes;
}

// A memory stream holding the bytes, positioned at its start.
inline vek::linked_ptr<vek::stream> memory_of(const std::vector<unsigned char>& data)
{
    vek::linked_ptr<vek::stream> s(new vek::memory_stream());
    if (!data.empty())
        s->write(data.data(), data.size());
    s->rewind();
    return s;
}

// The code of the E that the operation throws; 0 when it throws none.
template <typename E, typename F>
int32_t code_of(F&& operation)
{
    try {
        operation();
    } catch (const E& e) {
        return e.hresult;
    }
    return 0;
}

}  // namespace stream_testing
