#pragma once

#include <cstdint>

namespace vek {

// Whoever pays for what a library will hold: asked before the memory is
// allocated, it admits the bytes (and counts them) or refuses them, and the
// allocation then fails as if memory had run out.
class held_memory {
public:
    virtual ~held_memory() = default;
    virtual bool admit(uint64_t bytes) noexcept = 0;
};

}  // namespace vek
