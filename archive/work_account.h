#pragma once

#include "stream/cache_allowance.h"

#include <cstdint>

namespace vek {

// The bounds a walk runs into, for whoever explains why it ended.
enum class walk_bound {
    none,
    records,         // the record steps of one thumbnail
    inflated_bytes,  // what one thumbnail may inflate; deflated data ends there
    idle_input,      // deflate input that inflates to nothing
    record_bytes,    // bytes of records read in the first try
    search_share,    // the smaller share of the search past the first try
    nesting,         // archives nested deeper than a walk descends
};

// What one thumbnail may still spend, shared by every reader of its walk, at
// every level and on both routes, and by the job that drives the walk.
//
// Bounds on output alone leave input that produces nothing free: empty
// deflate blocks, and the same data opened again through entries that
// overlap, cost inflate time without a byte to count. So the account also
// charges the compressed bytes inflate consumes beyond what it produces, and
// the bytes the record steps read. Those bounds hold from the first byte; no
// sound archive comes near them (a sound deflate stream yields output for
// nearly every byte it reads: at worst 5 bytes of overhead per 64 KiB
// stored block).
//
// The first try gets the full output bounds: max_inflated bytes and
// max_steps record steps. begin_search gives the search beyond it a
// smaller share of its own for inflated bytes and record bytes; end_search
// goes back to what the first try left, and a later search has what the
// earlier ones left. Nothing spent is ever given back. Bytes a walk passes
// over inside a deflated member are inflated to be passed over, so they
// are charged as inflated bytes; passing over the file's own bytes is a
// seek and costs nothing.
//
// The memory caches of inflated bytes hold is paid by whoever is charged
// for it at the time (charge_caches_to): while a member is decoded, the
// decode account; between decodes the walk holds its caches within what
// it may inflate.
class work_account : public cache_allowance {
public:
    static constexpr uint64_t max_inflated = uint64_t(512) << 20;
    static constexpr uint64_t max_steps = uint64_t(1) << 20;
    // Deflate input beyond its output, all levels together, past the first
    // block header of each member read (which inflate readers do not
    // charge: a member opened for its first bytes reads one).
    static constexpr uint64_t max_idle_input = uint64_t(4) << 20;
    // Bytes of headers, names, extra fields and end-record searches read.
    static constexpr uint64_t max_record_bytes = uint64_t(256) << 20;
    // The search's own share: inflated bytes, and record bytes read.
    static constexpr uint64_t search_inflated = uint64_t(32) << 20;
    static constexpr uint64_t search_record_bytes = uint64_t(16) << 20;

    // An account whose first share may inflate inflated_share bytes and
    // whose walk may step record_steps records; the other bounds take their
    // usual figures.
    explicit work_account(uint64_t inflated_share = max_inflated, uint64_t record_steps = max_steps) noexcept
        : inflated_share(inflated_share), first_try_left(inflated_share), steps(record_steps)
    {
    }

    // Inflated bytes the share in force still allows: the first try's until
    // begin_search, the search's from then on. Inflated bytes stay in memory
    // while the walk holds their member, so a ceiling per member alone would
    // let nested archives multiply it; bytes once delivered stay spent.
    uint64_t inflated_left() const noexcept { return search ? search_left : first_try_left; }
    // What the first try's share still allows; once the search has begun,
    // what the first try left of it.
    uint64_t first_try_inflated_left() const noexcept { return first_try_left; }
    // What the search's share still allows: all of search_inflated until
    // the search begins.
    uint64_t search_inflated_left() const noexcept { return search_left; }
    // Takes what an inflate reader delivered, at most inflated_left(), from
    // the share in force.
    void spend_inflated(uint64_t count) noexcept;
    // Inflated bytes spent in all, by the first try and the searches.
    uint64_t inflated_spent() const noexcept { return inflated_share - first_try_left + search_inflated - search_left; }

    // Each charge answers whether the work may go on; once a bound is spent
    // it stays spent and ended() names it.
    bool charge_steps(uint64_t count) noexcept;
    bool charge_idle_input(uint64_t count) noexcept;
    bool charge_record_bytes(uint64_t count) noexcept;
    // A reader wanted more output than the share allowed. In the first
    // share that cuts the data short, as a truncated member; in the search
    // it ends the walk.
    void inflate_refused() noexcept;

    // The first try is over: the search gets its own share, what earlier
    // searches left of it.
    void begin_search() noexcept;
    // The search is over: the first try's share is in force again with what
    // the first try left (a walk after a rule that found nothing), and the
    // end the search's share made no longer holds. The other bounds stay as
    // spent.
    void end_search() noexcept;
    bool searching() const noexcept { return search; }

    // The bound that ends the walk, or none: the walk ends as if the archive
    // held nothing more.
    walk_bound ended() const noexcept { return end; }
    // Whether the first share's inflated bytes ran out (data was cut short).
    bool inflate_cut() const noexcept { return cut; }

    uint64_t steps_left() const noexcept { return steps; }
    uint64_t idle_input_left() const noexcept { return idle_input; }
    // What the share in force still allows of record bytes.
    uint64_t record_bytes_left() const noexcept
    {
        return search && search_record_left < record_bytes ? search_record_left : record_bytes;
    }
    // Record bytes charged in all.
    uint64_t record_bytes_spent() const noexcept { return max_record_bytes - record_bytes; }

    // Who pays for what caches take in from now on; null: nobody, they are
    // granted anything.
    void charge_caches_to(cache_allowance* payer) noexcept { cache_payer = payer; }
    uint64_t cache_room() noexcept override { return cache_payer != nullptr ? cache_payer->cache_room() : UINT64_MAX; }
    void cached(uint64_t count) noexcept override
    {
        if (cache_payer != nullptr)
            cache_payer->cached(count);
    }

private:
    bool take(uint64_t& from, uint64_t count, walk_bound bound) noexcept;

    uint64_t inflated_share;
    uint64_t first_try_left;
    uint64_t search_left = search_inflated;
    uint64_t steps;
    uint64_t idle_input = max_idle_input;
    uint64_t record_bytes = max_record_bytes;
    uint64_t search_record_left = search_record_bytes;
    cache_allowance* cache_payer = nullptr;
    bool search = false;
    bool cut = false;
    walk_bound end = walk_bound::none;
};

}  // namespace vek
