#pragma once

#include <cstdint>

namespace vek {

// What the inflate readers of one walk may still deliver between them. The
// decompressed bytes of every member stay in memory while the walk holds the
// member, so a per-member ceiling alone lets nested archives multiply it.
// Bytes once delivered stay spent: the budget bounds all a walk inflates.
struct inflate_budget {
    explicit inflate_budget(uint64_t size) noexcept : remaining(size) {}

    uint64_t remaining;
};

}  // namespace vek
