#pragma once

#include "archive/central_directory_reader.h"

#include <cstdint>

namespace job {

// The first few directory entries in page order among all offered, however
// many are offered, in storage fixed at construction: a directory of any size
// costs the same memory. Entries that compare equal keep the order they were
// offered in, as a stable sort of the whole list would.
class page_selection {
public:
    using entry = vek::central_directory_reader::entry;

    // How many entries are kept: a cover is decoded from the first, and
    // when it is no picture, from up to capacity - 1 after it.
    static constexpr uint32_t capacity = 9;

    page_selection() noexcept = default;
    page_selection(const page_selection&) = delete;
    page_selection& operator=(const page_selection&) = delete;

    // Keeps the entry when it is among the first capacity in page order of
    // those offered so far.
    void offer(const entry& e) noexcept;

    // Entries kept, at most capacity.
    uint32_t size() const noexcept { return kept; }
    // The kept entry at a place in page order, 0 first.
    const entry& operator[](uint32_t place) const noexcept { return slots[order[place]]; }
    // Entries offered in all.
    uint64_t offered() const noexcept { return offers; }

private:
    entry slots[capacity];
    uint32_t order[capacity] = {};  // slot indices in page order
    uint32_t kept = 0;
    uint64_t offers = 0;
};

}  // namespace job
