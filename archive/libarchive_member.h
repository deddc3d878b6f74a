#pragma once

#include "archive/libarchive_reader.h"
#include "stream/linked_ptr.h"
#include "stream/readable.h"

#include <cstdint>

namespace vek {

// The data of one member of a libarchive_reader's pass, while it is the
// current member; it ends there once the pass has moved on.
class libarchive_member : public readable {
public:
    libarchive_member(linked_ptr<libarchive_reader> reader, uint32_t ordinal) noexcept
        : reader(reader), ordinal(ordinal)
    {
    }

    uint64_t read(void* buffer, uint64_t count) override { return reader->read(ordinal, buffer, count); }
    uint64_t remaining_bound() override { return reader->remaining_bound(ordinal); }

private:
    linked_ptr<libarchive_reader> reader;
    uint32_t ordinal;
};

}  // namespace vek
