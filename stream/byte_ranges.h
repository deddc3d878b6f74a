#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vek {

// The offsets of a stream that were read, as ranges: each byte counts once
// however often and through whatever path it is read. The ranges are kept
// in fixed storage: past max_ranges a range added is joined to the nearer
// of its neighbours, counting the gap between as read, so the count may
// exceed what was read but never the extent of the ranges added.
class byte_ranges {
public:
    static constexpr size_t max_ranges = 4096;

    byte_ranges();

    // The bytes from start, count long, were read.
    void add(uint64_t start, uint64_t count) noexcept;
    // How many of the bytes from start, count long, were read.
    uint64_t covered(uint64_t start, uint64_t count) const noexcept;
    // How many bytes were read in all.
    uint64_t total() const noexcept { return sum; }
    size_t size() const noexcept { return ranges.size(); }

private:
    void join_to_neighbour(size_t at) noexcept;

    // Sorted, apart from one another, each [first, second).
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    uint64_t sum = 0;
};

}  // namespace vek
