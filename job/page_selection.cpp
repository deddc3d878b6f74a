#include "job/page_selection.h"

#include "job/page_order.h"

#include <cstring>

namespace job {

namespace {

int compare(const page_selection::entry& a, const page_selection::entry& b)
{
    return page_order_compare(a.name, a.name_length, b.name, b.name_length);
}

}  // namespace

void page_selection::offer(const entry& e) noexcept
{
    ++offers;
    // Where it goes: after every kept entry that does not follow it.
    uint32_t place = kept;
    while (place > 0 && compare(e, slots[order[place - 1]]) < 0)
        --place;
    if (place == capacity)
        return;
    // The slot it takes: a free one, or the last entry's, which drops out.
    const uint32_t slot = kept < capacity ? kept : order[capacity - 1];
    if (kept < capacity)
        ++kept;
    std::memmove(order + place + 1, order + place, (kept - 1 - place) * sizeof order[0]);
    order[place] = slot;
    slots[slot] = e;
}

}  // namespace job
