#pragma once

#include "imaging/byte_source.h"
#include "imaging/picture_header.h"

#include <windows.h>
#include <objidl.h>

// A stream's bytes for the header readers. The stream's position is put
// back where it was found when this goes; a stream that cannot tell its
// position gives no bytes.
class istream_byte_source : public vek::byte_source {
public:
    explicit istream_byte_source(IStream* stream);
    ~istream_byte_source() override;
    istream_byte_source(const istream_byte_source&) = delete;
    istream_byte_source& operator=(const istream_byte_source&) = delete;

    size_t read_at(uint64_t offset, uint8_t* buffer, size_t count) override;

private:
    IStream* stream_;
    ULARGE_INTEGER found_ = {};
    bool seekable_ = false;
};

// The header of the picture in stream, read before any codec is made for
// it: codecs may decode a whole frame as they are created. The stream's
// position is left where it was found.
vek::picture_header read_stream_header(IStream* stream, uint64_t directory_reach = vek::max_header_walk);
