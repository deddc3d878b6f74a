#pragma once

// The most bytes held through malloc at once while counting, as the
// address sanitizer's allocator reports them: what a C library (libwebp)
// allocates, which operator new does not see, on every thread. Only in
// builds under the address sanitizer (available() says so).

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUESSEL_MALLOC_PEAK 1
#endif
#endif

#ifdef QUESSEL_MALLOC_PEAK
#include <sanitizer/allocator_interface.h>
#endif

namespace malloc_peak {

#ifdef QUESSEL_MALLOC_PEAK
inline std::atomic<bool> counting{false};
inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> most{0};

inline void on_malloc(const volatile void*, size_t size)
{
    if (!counting)
        return;
    const int64_t now = live += int64_t(size);
    for (int64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
}

inline void on_free(const volatile void* p)
{
    if (counting && p != nullptr)
        live -= int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

inline bool available() { return true; }

// Counts from now on, from 0.
inline void start()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)installed;
    live = 0;
    most = 0;
    counting = true;
}

// The peak since start.
inline uint64_t stop()
{
    counting = false;
    const int64_t peak = most;
    return peak > 0 ? uint64_t(peak) : 0;
}
#else
inline bool available() { return false; }
inline void start() {}
inline uint64_t stop() { return 0; }
#endif

}  // namespace malloc_peak
