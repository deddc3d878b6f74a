#include "job/member_selection.h"

#include <cstddef>
#include <cstdint>

namespace job {

namespace {

struct skipped_name {
    const char* suffix;
    const char* lower;
    size_t length;
};

constexpr skipped_name skip_list[] = {
    {"desktop.ini", "desktop.ini", 11},
    {"Thumbs.db", "thumbs.db", 9},
    {".DS_Store", ".ds_store", 9},
};

constexpr char macos_folder[] = "__macosx/";
constexpr size_t macos_folder_length = sizeof macos_folder - 1;
constexpr char apple_double_prefix[] = "._";
constexpr size_t apple_double_prefix_length = sizeof apple_double_prefix - 1;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether text at `at` starts with the lower-case pattern, ignoring ASCII case.
bool starts_with_at(const char* text, uint64_t size, uint64_t at, const char* pattern, size_t length)
{
    if (size - at < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (ascii_lower(text[at + i]) != pattern[i])
            return false;
    return true;
}

// Whether the name of length bytes ends in the skipped name, ignoring ASCII
// case alone: the same on every build and under every user locale.
bool ends_in(const char* name, uint64_t length, const skipped_name& s)
{
    if (length < s.length)
        return false;
    return starts_with_at(name, length, length - s.length, s.lower, s.length);
}

}  // namespace

const char* housekeeping_suffix(const vek::linked_array<char>& name)
{
    return housekeeping_suffix(name.data(), name.size());
}

const char* housekeeping_suffix(const char* name, uint64_t length)
{
    for (const skipped_name& s : skip_list)
        if (name != nullptr && ends_in(name, length, s))
            return s.suffix;
    return nullptr;
}

bool is_macos_metadata(const vek::linked_array<char>& name)
{
    return is_macos_metadata(name.data(), name.size());
}

bool is_macos_metadata(const char* text, uint64_t size)
{
    if (text == nullptr)
        return false;
    uint64_t last = 0;  // where the last name component starts
    for (uint64_t at = 0; at <= size; ++at) {
        if (at != 0 && text[at - 1] != '/')
            continue;
        if (starts_with_at(text, size, at, macos_folder, macos_folder_length))
            return true;
        last = at;
    }
    return starts_with_at(text, size, last, apple_double_prefix, apple_double_prefix_length);
}

}  // namespace job
