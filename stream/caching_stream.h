#pragma once

#include "stream/linked_ptr.h"
#include "stream/memory_stream.h"
#include "stream/readable.h"
#include "stream/stream.h"

#include <cstdint>

namespace vek {

// Makes a forward-only source seekable: every byte pulled from the source is
// kept in a private memory stream, which serves everything already pulled.
// The source is read strictly in order and only as far as needed.
class caching_stream : public stream {
public:
    explicit caching_stream(linked_ptr<readable> source);
    ~caching_stream() override;

    uint64_t read(void* buffer, uint64_t count) override;
    // Overwrites at the position; the stream never becomes longer than the
    // source, whose bytes under the written ones are discarded.
    uint64_t write(const void* buffer, uint64_t count) override;
    // Seeking past what was pulled pulls more; past the source's end it stops
    // there without an error.
    int64_t seek(int64_t offset, int32_t origin) override;
    // What is cached and what the source says it may still deliver: size()
    // would pull the whole source to learn the exact length.
    int64_t size_bound() override;

private:
    // The seek itself; seek puts the position back when this fails.
    int64_t pull_and_seek(int64_t offset, int32_t origin);
    void append(const void* buffer, uint64_t count);

    linked_ptr<readable> source;
    linked_ptr<memory_stream> cache;
};

}  // namespace vek
