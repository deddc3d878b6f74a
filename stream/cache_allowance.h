#pragma once

#include <cstdint>

namespace vek {

// What a cache of a stream's bytes may still take in, for whoever pays for
// the memory caches hold. A cache asks before it pulls bytes from its
// source and tells what it took.
class cache_allowance {
public:
    virtual ~cache_allowance() = default;

    // How many more bytes caches may take in now.
    virtual uint64_t cache_room() noexcept = 0;
    // A cache took in count bytes, at most cache_room().
    virtual void cached(uint64_t count) noexcept = 0;
};

}  // namespace vek
