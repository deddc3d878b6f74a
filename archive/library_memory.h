#pragma once

#include "archive/held_memory.h"

#include <cstddef>
#include <cstdint>

namespace vek {

// What libarchive and liblzma hold, paid for as they allocate it: their
// calls to malloc, calloc, realloc, free, strdup and wcsdup are renamed at link
// time to the functions below, which charge the tally of the scope in force
// on the calling thread. The tally follows what is held at once: its peak
// is what the payer is asked for, so a dictionary freed and allocated again
// for the next block costs once. Outside any scope they allocate freely.
class library_memory {
public:
    explicit library_memory(held_memory* payer) noexcept : payer(payer) {}
    library_memory(const library_memory&) = delete;
    library_memory& operator=(const library_memory&) = delete;

    uint64_t held() const noexcept { return live; }
    uint64_t peak() const noexcept { return highest; }
    // Whether an allocation was refused since the tally was made.
    bool refused() const noexcept { return refusals > 0; }

    // Counts bytes about to be allocated: false, and nothing counted, when
    // the payer refuses them.
    bool take(uint64_t bytes) noexcept;
    void give_back(uint64_t bytes) noexcept { live = bytes < live ? live - bytes : 0; }

    // Puts the tally in force on this thread while the scope lives; scopes
    // nest.
    class scope {
    public:
        explicit scope(library_memory& tally) noexcept;
        ~scope();
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;

    private:
        library_memory* previous;
    };

    static library_memory* current() noexcept;

private:
    held_memory* payer;
    uint64_t live = 0;
    uint64_t highest = 0;
    uint32_t refusals = 0;
};

}  // namespace vek

extern "C" {
void* quessel_library_malloc(size_t size);
void* quessel_library_calloc(size_t count, size_t size);
void* quessel_library_realloc(void* block, size_t size);
void quessel_library_free(void* block);
char* quessel_library_strdup(const char* text);
wchar_t* quessel_library_wcsdup(const wchar_t* text);
char* quessel_library__strdup(const char* text);
wchar_t* quessel_library__wcsdup(const wchar_t* text);
}
