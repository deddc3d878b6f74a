#pragma once

#include "stream/cache_allowance.h"
#include "stream/linked_ptr.h"
#include "stream/memory_stream.h"
#include "stream/readable.h"
#include "stream/stream.h"

#include <cstdint>

namespace vek {

// Makes a forward-only source seekable: every byte pulled from the source is
// kept in a private memory stream, which serves everything already pulled.
// The source is read strictly in order and only as far as needed. With an
// allowance, the cache takes in no more than it grants: past that the
// stream ends where the cache does, for as long as the allowance has no
// room, and the source stays where it is.
class caching_stream : public stream {
public:
    explicit caching_stream(linked_ptr<readable> source,
                            linked_ptr<cache_allowance> allowance = linked_ptr<cache_allowance>());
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
    // What may be pulled from the source now: count, or less as the
    // allowance grants.
    uint64_t room_for(uint64_t count);
    void append(const void* buffer, uint64_t count);

    linked_ptr<readable> source;
    linked_ptr<cache_allowance> allowance;
    linked_ptr<memory_stream> cache;
};

}  // namespace vek
