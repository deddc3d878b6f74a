#include "shell/installed_picture_extensions.h"

#include <wrl/client.h>

namespace {

using Microsoft::WRL::ComPtr;

INIT_ONCE machine_once = INIT_ONCE_STATIC_INIT;
job::picture_extensions machine;  // constant-initialised: no constructor runs

// Asks every installed decoder for its list; false when WIC fails.
bool ask(IWICImagingFactory* factory, job::picture_extensions& into) noexcept
{
    into.clear();  // a failed earlier attempt may have added some
    ComPtr<IEnumUnknown> decoders;
    if (FAILED(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, decoders.GetAddressOf())))
        return false;
    wchar_t list[job::picture_extensions::max_list_length];
    for (;;) {
        ComPtr<IUnknown> component;
        ULONG fetched = 0;
        const HRESULT hr = decoders->Next(1, component.GetAddressOf(), &fetched);
        if (FAILED(hr))
            return false;
        if (hr != S_OK || fetched != 1 || !component) {
            // The handler decodes WebP itself, codec or none.
            if (!into.matches(".webp", 5))
                into.add_list(L".webp", 5);
            return true;
        }
        ComPtr<IWICBitmapCodecInfo> info;
        if (FAILED(component.As(&info)))
            continue;
        UINT length = 0;
        // A decoder whose list does not fit is left out rather than cut.
        if (FAILED(info->GetFileExtensions(job::picture_extensions::max_list_length, list, &length)) || length == 0 ||
            length > job::picture_extensions::max_list_length)
            continue;
        into.add_list(list, length);
    }
}

BOOL CALLBACK ask_once(PINIT_ONCE, PVOID factory, PVOID*)
{
    // Not marked done on failure: the next job asks again.
    return ask(static_cast<IWICImagingFactory*>(factory), machine) ? TRUE : FALSE;
}

}  // namespace

const job::picture_extensions* installed_picture_extensions(IWICImagingFactory* factory)
{
    if (factory == nullptr)
        return nullptr;
    if (!InitOnceExecuteOnce(&machine_once, &ask_once, factory, nullptr))
        return nullptr;
    return &machine;
}
