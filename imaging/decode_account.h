#pragma once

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
class decode_account {
public:
    static constexpr uint64_t floor = uint64_t(64) << 20;
    static constexpr uint64_t per_stored_byte = 64;

    // Admits the decode of a member of stored_bytes whose codec will hold
    // held bytes: true, and both are counted, when everything held so far
    // and held stay within the allowance this member's bytes make. False,
    // and nothing counted, otherwise.
    bool admit(uint64_t stored_bytes, uint64_t held) noexcept
    {
        const uint64_t stored = saturated_add(stored_, stored_bytes);
        const uint64_t total = saturated_add(held_, held);
        if (total > allowance_for(stored))
            return false;
        stored_ = stored;
        held_ = total;
        return true;
    }

    uint64_t held() const noexcept { return held_; }
    uint64_t allowance() const noexcept { return allowance_for(stored_); }

private:
    static uint64_t saturated_add(uint64_t a, uint64_t b) noexcept { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

    static uint64_t allowance_for(uint64_t stored) noexcept
    {
        const uint64_t grown = stored > UINT64_MAX / per_stored_byte ? UINT64_MAX : stored * per_stored_byte;
        return grown > floor ? grown : floor;
    }

    uint64_t stored_ = 0;
    uint64_t held_ = 0;
};

}  // namespace vek
