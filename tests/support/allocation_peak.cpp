/*
 * Replaces the global allocation functions to keep a running total of requested bytes and the
 * highest value that total has reached. Each new writes the size ahead of the block it returns,
 * and delete steps back over that header to learn how much to subtract. Both counters are atomic,
 * so threads may allocate at once.
 */
#include "tests/support/allocation_peak.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front, in a header that keeps the
// alignment malloc gives.
constexpr size_t header = alignof(std::max_align_t);

std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

}  // namespace

void reset_allocation_peak()
{
    // Starts from what is held now, not from zero: with 100 bytes still held, 50 more make the
    // peak 150.
    peak = held.load();
}

size_t allocation_peak()
{
    return peak.load();
}

void* operator new(std::size_t size)
{
    unsigned char* block = static_cast<unsigned char*>(std::malloc(header + size));
    if (block == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = size;
    const size_t now = held += size;
    // A failed exchange reloads seen with the current peak, so the loop ends once this total is
    // stored or another thread has stored one at least as high.
    for (size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return block + header;
}

void operator delete(void* block) noexcept
{
    if (block == nullptr)
        return;
    unsigned char* start = static_cast<unsigned char*>(block) - header;
    held -= *reinterpret_cast<size_t*>(start);
    std::free(start);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

// Every other form goes through the two above, whatever the runtime's own
// forms would do.
void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}
