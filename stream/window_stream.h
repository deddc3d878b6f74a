#pragma once

#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>

namespace vek {

// A fixed range of a parent stream, seen as a stream of its own with
// positions counted from the range's start. Several windows may share one
// parent: each one puts the parent where it needs it before every transfer.
class window_stream : public stream {
public:
    window_stream(linked_ptr<stream> parent, uint64_t start, uint64_t window_size);

    uint64_t read(void* buffer, uint64_t count) override;
    uint64_t write(const void* buffer, uint64_t count) override;
    // Targets beyond the window throw seek_exception; the parent is untouched.
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override;
    int64_t size() override;

private:
    uint64_t clamp_and_place(uint64_t count);

    linked_ptr<stream> parent;
    uint64_t start;
    uint64_t cursor;
    uint64_t window_size;
};

}  // namespace vek
