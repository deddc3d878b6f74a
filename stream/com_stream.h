#pragma once

#include "stream/stream.h"

#include <windows.h>
#include <objidl.h>

#include <cstdint>

namespace vek {

// A read-only stream over a COM IStream, such as the one the shell hands
// over. Holds one reference on the IStream for its whole life.
class com_stream : public stream {
public:
    explicit com_stream(IStream* source);
    ~com_stream() override;

    // Returns the bytes the IStream delivered, also with S_FALSE (its answer
    // at the end of the data); 0 when Read fails. Never throws.
    uint64_t read(void* buffer, uint64_t count) override;
    // Always not_implemented_exception.
    uint64_t write(const void* buffer, uint64_t count) override;
    // Any answer but S_OK, S_FALSE included: seek_exception with that code.
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    int64_t set_position(const int64_t& position) override;
    // Any answer but S_OK from Stat: read_fault_exception with that code.
    int64_t size() override;

private:
    int64_t move(int64_t offset, DWORD origin);

    IStream* istream;
};

}  // namespace vek
