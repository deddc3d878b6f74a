#include "archive/library_memory.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace vek {

namespace {

thread_local library_memory* in_force = nullptr;

// Every block carries its size and its tally in front of it, so that free
// gives back to the tally that paid, whichever scope is in force then. 16
// bytes keep the block as aligned as malloc's.
struct block_header {
    uint64_t size;
    library_memory* tally;
};
static_assert(sizeof(block_header) == 16, "the header keeps malloc's alignment");

block_header* header_of(void* block) { return static_cast<block_header*>(block) - 1; }

void* place(void* raw, uint64_t size, library_memory* tally)
{
    block_header* header = static_cast<block_header*>(raw);
    header->size = size;
    header->tally = tally;
    return header + 1;
}

}  // namespace

bool library_memory::take(uint64_t bytes) noexcept
{
    const uint64_t total = live + bytes;
    if (total < live) {
        ++refusals;
        return false;
    }
    if (total > highest) {
        if (payer != nullptr && !payer->admit(total - highest)) {
            ++refusals;
            return false;
        }
        highest = total;
    }
    live = total;
    return true;
}

library_memory::scope::scope(library_memory& tally) noexcept : previous(in_force) { in_force = &tally; }

library_memory::scope::~scope() { in_force = previous; }

library_memory* library_memory::current() noexcept { return in_force; }

}  // namespace vek

using vek::library_memory;

extern "C" void* quessel_library_malloc(size_t size)
{
    library_memory* tally = library_memory::current();
    if (size > SIZE_MAX - sizeof(vek::block_header))
        return nullptr;
    if (tally != nullptr && !tally->take(size))
        return nullptr;
    void* raw = std::malloc(size + sizeof(vek::block_header));
    if (raw == nullptr) {
        if (tally != nullptr)
            tally->give_back(size);
        return nullptr;
    }
    return vek::place(raw, size, tally);
}

extern "C" void* quessel_library_calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void* block = quessel_library_malloc(count * size);
    if (block != nullptr)
        std::memset(block, 0, count * size);
    return block;
}

extern "C" void quessel_library_free(void* block)
{
    if (block == nullptr)
        return;
    vek::block_header* header = vek::header_of(block);
    if (header->tally != nullptr)
        header->tally->give_back(header->size);
    std::free(header);
}

extern "C" void* quessel_library_realloc(void* block, size_t size)
{
    if (block == nullptr)
        return quessel_library_malloc(size);
    if (size == 0) {
        quessel_library_free(block);
        return nullptr;
    }
    // A new block and a copy: the tally sees both while they coexist, as
    // the allocator may hold both.
    void* grown = quessel_library_malloc(size);
    if (grown == nullptr)
        return nullptr;
    const uint64_t old_size = vek::header_of(block)->size;
    std::memcpy(grown, block, size_t(old_size < size ? old_size : size));
    quessel_library_free(block);
    return grown;
}

extern "C" char* quessel_library_strdup(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(quessel_library_malloc(length + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

extern "C" wchar_t* quessel_library_wcsdup(const wchar_t* text)
{
    const size_t length = std::wcslen(text);
    wchar_t* copy = static_cast<wchar_t*>(quessel_library_malloc((length + 1) * sizeof(wchar_t)));
    if (copy != nullptr)
        std::memcpy(copy, text, (length + 1) * sizeof(wchar_t));
    return copy;
}

extern "C" char* quessel_library__strdup(const char* text) { return quessel_library_strdup(text); }

extern "C" wchar_t* quessel_library__wcsdup(const wchar_t* text) { return quessel_library_wcsdup(text); }

#ifdef _WIN32
// The Windows C runtime's _strdup and _wcsdup are called through import
// pointers; the renamed calls go through these.
extern "C" {
char* (*__imp_quessel_library__strdup)(const char*) = quessel_library__strdup;
wchar_t* (*__imp_quessel_library__wcsdup)(const wchar_t*) = quessel_library__wcsdup;
}
#endif
