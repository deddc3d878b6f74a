#pragma once

#include "imaging/byte_source.h"
#include "stream/stream.h"

namespace vek {

// A stream's bytes for the header readers: each read seeks the stream to
// the offset asked for, so its position is left wherever the last read
// ended. A failure of the stream reads as its end, as the codecs' bridge
// reports one. The caller keeps the stream alive while this is used.
class stream_byte_source : public byte_source {
public:
    explicit stream_byte_source(stream& bytes) : bytes_(bytes) {}

    size_t read_at(uint64_t offset, uint8_t* buffer, size_t count) override;

private:
    stream& bytes_;
};

}  // namespace vek
