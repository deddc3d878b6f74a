/*
 * Turns decoder lists into lower-case extensions that start with a dot, and tests whether names
 * end in one of them. add_list cuts a list into pieces, add checks and stores each piece, and
 * matches compares the end of a name with what was stored.
 */
#include "job/picture_extensions.h"

namespace job {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool separator(wchar_t c) { return c == L',' || c == L';' || c == L' ' || c == L'\t'; }

}  // namespace

void picture_extensions::add_list(const wchar_t* list, size_t length) noexcept
{
    size_t start = 0;
    for (size_t at = 0; at <= length; ++at) {
        // The end of the list closes a piece too, so the last one needs no separator after it.
        if (at < length && list[at] != L'\0' && !separator(list[at]))
            continue;
        if (at > start)
            add(list + start, at - start);
        if (at < length && list[at] == L'\0')
            return;
        start = at + 1;
    }
}

void picture_extensions::add(const wchar_t* text, size_t length) noexcept
{
    if (count == max_extensions)
        return;
    // Filled in place but counted only at the end of add, so a refused extension stays out of
    // sight and the next one overwrites it.
    extension& e = items[count];
    uint32_t out = 0;
    if (text[0] != L'.')
        e.text[out++] = '.';
    if (length > max_extension_length - out)
        return;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < 0x21 || text[i] > 0x7E)
            return;
        e.text[out++] = ascii_lower(char(text[i]));
    }
    if (out < 2)  // a bare "."
        return;
    e.text[out] = '\0';
    e.length = out;
    ++count;
}

bool picture_extensions::matches(const vek::linked_array<char>& name) const noexcept
{
    return matches(name.data(), name.size());
}

bool picture_extensions::matches(const char* text, uint64_t length) const noexcept
{
    if (text == nullptr)
        return false;
    for (uint32_t n = 0; n < count; ++n) {
        const extension& e = items[n];
        if (length < e.length)
            continue;
        // For "page.PNG" and ".png" the tail starts at 8 - 4 = 4.
        const char* tail = text + (length - e.length);
        uint32_t i = 0;
        while (i < e.length && ascii_lower(tail[i]) == e.text[i])
            ++i;
        if (i == e.length)
            return true;
    }
    return false;
}

}  // namespace job
