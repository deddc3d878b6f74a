#pragma once

#include "stream/linked_array.h"

#include <windows.h>
#include <wincodec.h>

#include <cstddef>
#include <cstdint>

// The file-name extensions of the picture decoders installed on the machine
// (".png", ".jpg", ...), which tell members worth decoding from the rest.
// Held in fixed storage: the list a process asks WIC for is never freed or
// reallocated, so jobs on any thread read it without a lock.
class picture_extensions {
public:
    // Bounds on what a decoder's registration can make us store.
    static constexpr uint32_t max_extensions = 256;
    static constexpr uint32_t max_extension_length = 15;  // bytes, the dot included
    static constexpr uint32_t max_list_length = 4096;     // characters of one decoder's list

    // The installed decoders' extensions, asked of the factory on the first
    // call of the process. Null while they cannot be had (the enumeration
    // failed); a later call asks again.
    static const picture_extensions* installed(IWICImagingFactory* factory);

    constexpr picture_extensions() noexcept : items{}, count(0) {}

    // Adds the extensions of one decoder's list as WIC gives it: separated
    // by commas (or by semicolons, as some decoders write them). Extensions
    // that are too long or not ASCII, and any past max_extensions, are left
    // out.
    void add_list(const wchar_t* list, size_t length) noexcept;

    // Whether the name ends in one of the extensions, ignoring ASCII case.
    bool matches(const vek::linked_array<char>& name) const noexcept;
    bool matches(const char* name, uint64_t length) const noexcept;

    uint32_t size() const noexcept { return count; }

private:
    struct extension {
        char text[max_extension_length + 1];  // lower case, starts with "."
        uint32_t length;
    };

    void add(const wchar_t* text, size_t length) noexcept;
    // Asks every installed decoder for its list; false when WIC fails.
    bool ask(IWICImagingFactory* factory) noexcept;
    // The one-time initialisation of the machine's list.
    static BOOL CALLBACK ask_once(PINIT_ONCE, PVOID factory, PVOID*);

    extension items[max_extensions];
    uint32_t count;
};
