#pragma once

#include "stream/byte_ranges.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>

namespace vek {

// Passes everything to a parent stream and, while recording, adds the
// ranges of the parent read to a record, within the bounds given: whoever
// reads through it is told which bytes of the parent a piece of work
// reached, each once however often it read them.
class recording_stream : public stream {
public:
    recording_stream(linked_ptr<stream> parent, linked_ptr<byte_ranges> record);

    // Reads from here on add to the record what lies from start, count
    // long; stop() ends that.
    void record_within(uint64_t start, uint64_t count) noexcept;
    void stop() noexcept { recording = false; }

    uint64_t read(void* buffer, uint64_t count) override;
    uint64_t write(const void* buffer, uint64_t count) override;
    int64_t seek(int64_t offset, int32_t origin) override;
    int64_t tell() override { return cursor; }
    int64_t size() override { return parent->size(); }
    int64_t size_bound() override { return parent->size_bound(); }

private:
    linked_ptr<stream> parent;
    linked_ptr<byte_ranges> record;
    int64_t cursor;
    bool recording = false;
    uint64_t low = 0;
    uint64_t high = 0;
};

}  // namespace vek
