#pragma once

#include <cstdint>

namespace vek {

// Division of any 32-bit number by a divisor fixed in advance, by one
// multiplication and shifts: n / d = (add * n + ((n * multiplier) >> 32)) >> shift,
// exact (truncated) for every n.
class fast_divider {
public:
    // Raises integer_division_by_zero_exception for a divisor of 0.
    explicit fast_divider(uint32_t divisor);

    uint32_t divide(uint32_t n) const
    {
        return uint32_t((uint64_t(add_) * n + ((uint64_t(n) * multiplier_) >> 32)) >> shift_);
    }

    uint32_t multiplier() const { return multiplier_; }
    uint32_t add() const { return add_; }
    uint32_t shift() const { return shift_; }

private:
    uint32_t multiplier_;
    uint32_t add_;
    uint32_t shift_;
};

}  // namespace vek
