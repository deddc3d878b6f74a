#pragma once

// What the Windows benchmarks share: a clock, the process's memory counters,
// files beside the program and written out, and the provider route through a
// loaded copy of the DLL.

#include "shell/guids.h"
#include "shell/traceable_thumbnail.h"

#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// The process's peak working set so far.
inline double peak_mib()
{
    return double(memory_counters().PeakWorkingSetSize) / double(1 << 20);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The path of the file of this name in the program's own folder.
inline std::wstring beside_self(const wchar_t* name)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    PathRemoveFileSpecW(self);
    return std::wstring(self) + L"\\" + name;
}

// Writes data to a new file at path, over any there; false when it cannot.
inline bool write_file(const std::wstring& path, const std::vector<uint8_t>& data)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const bool ok = WriteFile(file, data.data(), DWORD(data.size()), &n, nullptr) && n == data.size();
    CloseHandle(file);
    return ok;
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
// for page order). A trace, when given, hears the job.
inline HRESULT provider_thumbnail(get_class_object_fn get_class_object, IStream* stream, bool* bitmap_made = nullptr,
                                  const CLSID& served = clsid_first_picture, job::thumbnail_trace* trace = nullptr)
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
    if (SUCCEEDED(hr) && trace != nullptr) {
        Microsoft::WRL::ComPtr<traceable_thumbnail> traceable;
        hr = provider->QueryInterface(iid_traceable_thumbnail, reinterpret_cast<void**>(traceable.GetAddressOf()));
        if (SUCCEEDED(hr))
            hr = traceable->SetTrace(trace);
    }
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
