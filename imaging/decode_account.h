#pragma once

#include "stream/cache_allowance.h"

#include <cstdint>

namespace vek {

// What the codecs of one thumbnail may hold between them. The platform's
// codecs decode whole frames as they are created, so the memory a picture
// will cost is known from its header before any codec is made, and charged
// then: a small file that states a huge frame is refused before it costs
// anything.
//
// The allowance grows with the input: max(floor, per_stored_byte x the
// stored bytes of every member admitted so far). Charges add up over all
// decodes of one thumbnail, whichever rule tries them.
//
// A job tells the account where each member it decodes begins and ends
// (begin_member, end_member). While a member is decoded, its stored bytes
// count only as far as no earlier decode read them, and afterwards the
// allowance grows by the bytes of the file the decodes read, each once:
// bytes named by overlapping entries or by several members of one deflated
// archive are not counted again, nor are a member's bytes no decode read.
// What caches of inflated bytes take in while a member is decoded is held
// too, as long as that decode lasts: charged as it is taken in, so that a
// cache stops where the allowance does, and beside what its codec holds.
class decode_account : public cache_allowance {
public:
    static constexpr uint64_t floor = uint64_t(64) << 20;
    static constexpr uint64_t per_stored_byte = 64;

    // Admits the decode of a member of stored_bytes whose codec will hold
    // held bytes: true, and both are counted, when everything held so far
    // and held stay within the allowance this member's bytes make. False,
    // and nothing counted, otherwise.
    bool admit(uint64_t stored_bytes, uint64_t held) noexcept
    {
        const uint64_t stored = saturated_add(stored_, in_member ? min(stored_bytes, fresh) : stored_bytes);
        const uint64_t total = saturated_add(held_, held);
        if (saturated_add(total, cached_) > allowance_for(stored))
            return false;
        if (in_member) {
            fresh -= min(stored_bytes, fresh);
        }
        stored_ = stored;
        held_ = total;
        return true;
    }

    // A member is decoded whose stored bytes no earlier decode read number
    // fresh_bytes.
    void begin_member(uint64_t fresh_bytes) noexcept
    {
        in_member = true;
        fresh = fresh_bytes;
        before_member = stored_;
        cached_ = 0;
    }
    // Its decode is over: the allowance grows by the bytes of the file the
    // decodes have read so far, each counted once, read_bytes in all.
    void end_member(uint64_t read_bytes) noexcept
    {
        in_member = false;
        fresh = 0;
        stored_ = read_bytes > before_member ? read_bytes : before_member;
    }

    uint64_t cache_room() noexcept override
    {
        const uint64_t limit = allowance_for(saturated_add(stored_, in_member ? fresh : 0));
        const uint64_t taken = saturated_add(held_, cached_);
        return taken < limit ? limit - taken : 0;
    }
    void cached(uint64_t count) noexcept override { cached_ = saturated_add(cached_, count); }

    // What the codecs admitted hold, all decodes together.
    uint64_t held() const noexcept { return held_; }
    // What caches took in during the decode under way, or the last one.
    uint64_t cached_bytes() const noexcept { return cached_; }
    uint64_t allowance() const noexcept { return allowance_for(stored_); }

private:
    static uint64_t min(uint64_t a, uint64_t b) noexcept { return a < b ? a : b; }
    static uint64_t saturated_add(uint64_t a, uint64_t b) noexcept { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

    static uint64_t allowance_for(uint64_t stored) noexcept
    {
        const uint64_t grown = stored > UINT64_MAX / per_stored_byte ? UINT64_MAX : stored * per_stored_byte;
        return grown > floor ? grown : floor;
    }

    uint64_t stored_ = 0;
    uint64_t held_ = 0;
    uint64_t cached_ = 0;
    bool in_member = false;
    uint64_t fresh = 0;
    uint64_t before_member = 0;
};

}  // namespace vek
