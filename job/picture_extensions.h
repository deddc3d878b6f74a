#pragma once

#include "stream/linked_array.h"

#include <cstddef>
#include <cstdint>

namespace job {

// File-name extensions of picture decoders (".png", ".jpg", ...), which tell
// members worth decoding from the rest. On Windows the list is the installed
// decoders' (installed_picture_extensions). Held in fixed storage: a list
// never reallocates, so jobs on any thread read a finished one without a
// lock.
class picture_extensions {
public:
    // Bounds on what a decoder's registration can make us store.
    static constexpr uint32_t max_extensions = 256;
    static constexpr uint32_t max_extension_length = 15;  // bytes, the dot included
    static constexpr uint32_t max_list_length = 4096;     // characters of one decoder's list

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
    // Forgets every extension added.
    void clear() noexcept { count = 0; }

private:
    struct extension {
        char text[max_extension_length + 1];  // lower case, starts with "."
        uint32_t length;
    };

    void add(const wchar_t* text, size_t length) noexcept;

    extension items[max_extensions];
    uint32_t count;
};

}  // namespace job
