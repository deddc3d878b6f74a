/*
 * Replaces the global operator new with one that throws once after the flag is set. The flag is
 * cleared before the throw, so the next call allocates through malloc again.
 */
#include "tests/support/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace {

bool fail_next = false;

}  // namespace

void fail_next_allocation()
{
    fail_next = true;
}

void* operator new(std::size_t size)
{
    if (fail_next) {
        fail_next = false;
        throw std::bad_alloc();
    }
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
