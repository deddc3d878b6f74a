/*
 * Keeps a walk's budgets by counting down: the charge methods go through take, which subtracts or,
 * when too little is left, empties the counter and names the bound in end. The first bound
 * recorded stays. begin_search and end_search switch which share pays.
 */
#include "archive/work_account.h"

namespace vek {

bool work_account::take(uint64_t& from, uint64_t count, walk_bound bound) noexcept
{
    // With 10 left, a charge of 12 leaves 0, so a later charge of 5 is refused too.
    if (from < count) {
        from = 0;
        if (end == walk_bound::none)
            end = bound;
        return false;
    }
    from -= count;
    return true;
}

bool work_account::charge_steps(uint64_t count) noexcept { return take(steps, count, walk_bound::records); }

bool work_account::charge_idle_input(uint64_t count) noexcept
{
    return take(idle_input, count, walk_bound::idle_input);
}

bool work_account::charge_record_bytes(uint64_t count) noexcept
{
    // The search's bytes come out of the whole too.
    if (search && !take(search_record_left, count, walk_bound::search_share)) {
        record_bytes = count < record_bytes ? record_bytes - count : 0;
        return false;
    }
    return take(record_bytes, count, walk_bound::record_bytes);
}

void work_account::inflate_refused() noexcept
{
    if (search) {
        if (end == walk_bound::none)
            end = walk_bound::search_share;
    } else {
        cut = true;
    }
}

void work_account::spend_inflated(uint64_t count) noexcept
{
    uint64_t& left = search ? search_left : first_try_left;
    left = count < left ? left - count : 0;
}

void work_account::begin_search() noexcept { search = true; }

void work_account::end_search() noexcept
{
    if (!search)
        return;
    search = false;
    // Only the search's own end is lifted; a bound such as records still ends the walk.
    if (end == walk_bound::search_share)
        end = walk_bound::none;
}

}  // namespace vek
