#include "stream/byte_ranges.h"

#include <algorithm>
#include <cstddef>

namespace vek {

byte_ranges::byte_ranges()
{
    // One more than kept: an added range may sit there until the nearest
    // two are joined.
    ranges.reserve(max_ranges + 1);
}

void byte_ranges::add(uint64_t start, uint64_t count) noexcept
{
    if (count == 0)
        return;
    const uint64_t end = count > UINT64_MAX - start ? UINT64_MAX : start + count;
    // The first range that ends at or after start touches or follows it.
    auto first = std::lower_bound(ranges.begin(), ranges.end(), start,
                                  [](const std::pair<uint64_t, uint64_t>& r, uint64_t at) { return r.second < at; });
    auto last = first;
    uint64_t low = start, high = end;
    while (last != ranges.end() && last->first <= end) {
        low = std::min(low, last->first);
        high = std::max(high, last->second);
        sum -= last->second - last->first;
        ++last;
    }
    sum += high - low;
    if (first != last) {
        *first = {low, high};
        ranges.erase(first + 1, last);
    } else {
        // Storage is reserved for one more than max_ranges: no allocation.
        const size_t at = size_t(first - ranges.begin());
        ranges.insert(first, {low, high});
        if (ranges.size() > max_ranges)
            join_to_neighbour(at);
    }
}

void byte_ranges::join_to_neighbour(size_t at) noexcept
{
    // At most one neighbour is missing: there are more than two ranges.
    const uint64_t before = at > 0 ? ranges[at].first - ranges[at - 1].second : UINT64_MAX;
    const uint64_t after = at + 1 < ranges.size() ? ranges[at + 1].first - ranges[at].second : UINT64_MAX;
    const size_t low = before <= after ? at - 1 : at;
    sum += before <= after ? before : after;
    ranges[low].second = ranges[low + 1].second;
    ranges.erase(ranges.begin() + ptrdiff_t(low) + 1);
}

uint64_t byte_ranges::covered(uint64_t start, uint64_t count) const noexcept
{
    const uint64_t end = count > UINT64_MAX - start ? UINT64_MAX : start + count;
    auto r = std::lower_bound(ranges.begin(), ranges.end(), start,
                              [](const std::pair<uint64_t, uint64_t>& x, uint64_t at) { return x.second <= at; });
    uint64_t got = 0;
    for (; r != ranges.end() && r->first < end; ++r)
        got += std::min(end, r->second) - std::max(start, r->first);
    return got;
}

}  // namespace vek
