/*
 * Fills one process-wide table of file-name extensions from WIC's installed decoders and tests
 * names against it. The one-time initialisation lets a single thread run the fill while others
 * wait, and the table is handed out only after a fill succeeded. Each decoder's list is cut into
 * pieces, and each piece is normalised to lower case with a leading dot, so matching has to fold
 * only the name's side.
 */
#include "shell/picture_extensions.h"

#include <wrl/client.h>

namespace {

using Microsoft::WRL::ComPtr;

INIT_ONCE machine_once = INIT_ONCE_STATIC_INIT;
picture_extensions machine;  // constant-initialised: no constructor runs

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool separator(wchar_t c) { return c == L',' || c == L';' || c == L' ' || c == L'\t'; }

}  // namespace

BOOL CALLBACK picture_extensions::ask_once(PINIT_ONCE, PVOID factory, PVOID*)
{
    // Not marked done on failure: the next job asks again.
    return machine.ask(static_cast<IWICImagingFactory*>(factory)) ? TRUE : FALSE;
}

const picture_extensions* picture_extensions::installed(IWICImagingFactory* factory)
{
    if (factory == nullptr)
        return nullptr;
    if (!InitOnceExecuteOnce(&machine_once, &ask_once, factory, nullptr))
        return nullptr;
    return &machine;
}

bool picture_extensions::ask(IWICImagingFactory* factory) noexcept
{
    count = 0;  // a failed earlier attempt may have added some
    ComPtr<IEnumUnknown> decoders;
    if (FAILED(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, decoders.GetAddressOf())))
        return false;
    wchar_t list[max_list_length];
    for (;;) {
        ComPtr<IUnknown> component;
        ULONG fetched = 0;
        const HRESULT hr = decoders->Next(1, component.GetAddressOf(), &fetched);
        if (FAILED(hr))
            return false;
        // Running out of decoders is success, even when none gave a usable list: the table then
        // counts as filled.
        if (hr != S_OK || fetched != 1 || !component)
            return true;
        ComPtr<IWICBitmapCodecInfo> info;
        if (FAILED(component.As(&info)))
            continue;
        UINT length = 0;
        // A decoder whose list does not fit is left out rather than cut.
        if (FAILED(info->GetFileExtensions(max_list_length, list, &length)) || length == 0 ||
            length > max_list_length)
            continue;
        add_list(list, length);
    }
}

void picture_extensions::add_list(const wchar_t* list, size_t length) noexcept
{
    size_t start = 0;
    // Goes one step past the last character, so that a final piece with no separator after it is
    // added too: in ".jpg,.png" the pieces end at 4 and at 9, the length.
    for (size_t at = 0; at <= length; ++at) {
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
    extension& e = items[count];
    uint32_t out = 0;
    if (text[0] != L'.')
        e.text[out++] = '.';
    // A dot put in front takes one of the 15 places, leaving 14 for the text; the array's
    // sixteenth is the terminator's.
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
    // Only now does the entry count: a return above leaves a half-written slot that the next add
    // overwrites.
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
        // Keeps the unsigned subtraction below from wrapping. For "a.PNG" (5) against ".png" (4)
        // the tail starts at 1.
        if (length < e.length)
            continue;
        const char* tail = text + (length - e.length);
        uint32_t i = 0;
        while (i < e.length && ascii_lower(tail[i]) == e.text[i])
            ++i;
        if (i == e.length)
            return true;
    }
    return false;
}
