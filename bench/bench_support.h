#pragma once

// What the Windows benchmarks share: a clock, the process's memory counters,
// and the provider route through a loaded copy of the DLL.

#include "shell/guids.h"

#include <windows.h>
#include <psapi.h>
#include <thumbcache.h>
#include <wrl/client.h>

#include <string>

inline double now_ms()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

inline PROCESS_MEMORY_COUNTERS memory_counters()
{
    PROCESS_MEMORY_COUNTERS c = {};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c;
}

using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The DLL's DllGetClassObject; null when the DLL does not load.
inline get_class_object_fn load_dll(const std::wstring& path)
{
    HMODULE dll = LoadLibraryW(path.c_str());
    if (dll == nullptr)
        return nullptr;
    return reinterpret_cast<get_class_object_fn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
}

// The provider route on a stream, as Explorer takes it: the HRESULT of the
// first step that fails, else GetThumbnail's. The bitmap is deleted; whether
// one came back goes to bitmap_made. served picks the class (the comic class
// for page order).
inline HRESULT provider_thumbnail(get_class_object_fn get_class_object, IStream* stream, bool* bitmap_made = nullptr,
                                  const CLSID& served = clsid_quessel)
{
    Microsoft::WRL::ComPtr<IClassFactory> factory;
    Microsoft::WRL::ComPtr<IThumbnailProvider> provider;
    Microsoft::WRL::ComPtr<IInitializeWithStream> init;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha;
    HRESULT hr = get_class_object(served, iid_class_factory, reinterpret_cast<void**>(factory.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, iid_thumbnail_provider,
                                     reinterpret_cast<void**>(provider.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = provider->QueryInterface(iid_initialize_with_stream, reinterpret_cast<void**>(init.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = init->Initialize(stream, STGM_READ);
    if (SUCCEEDED(hr))
        hr = provider->GetThumbnail(256, &bitmap, &alpha);
    if (bitmap_made != nullptr)
        *bitmap_made = bitmap != nullptr;
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    return hr;
}
