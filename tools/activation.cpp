#include "tools/activation.h"

#include "shell/guids.h"
#include "shell/handler_classes.h"
#include "shell/traceable_thumbnail.h"
#include "tools/messages.h"

#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>
#include <wrl/client.h>

#include <cstdio>

namespace {

using Microsoft::WRL::ComPtr;

// Ticks become milliseconds in floating point: at 10,000,000 ticks a second, 25,000 ticks give
// 2.5. Only the difference between two calls means anything.
double now_ms()
{
    LARGE_INTEGER t, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// The object hears of the trace before its job runs; a handler that takes
// none still makes its thumbnail.
bool set_trace(IUnknown* object, job::thumbnail_trace* trace)
{
    ComPtr<traceable_thumbnail> traceable;
    if (trace == nullptr ||
        FAILED(object->QueryInterface(iid_traceable_thumbnail, reinterpret_cast<void**>(traceable.GetAddressOf()))))
        return false;
    return SUCCEEDED(traceable->SetTrace(trace));
}

}  // namespace

HRESULT activation::class_factory(job::cover_rule rule, IClassFactory** factory) const
{
    return get_class_object(class_of(rule).clsid, iid_class_factory, reinterpret_cast<void**>(factory));
}

bool activation::load()
{
    wchar_t self[MAX_PATH];
    // A path that does not fit is cut and reported as n == MAX_PATH, so that length counts as
    // failure too.
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        std::fprintf(stderr, "%s: cannot find my own folder\n", command_name().c_str());
        return false;
    }
    // C:\tools\app.exe becomes C:\tools, so the DLL is asked for by full path and not looked up
    // along the search path.
    PathRemoveFileSpecW(self);
    const std::wstring dll = std::wstring(self) + L"\\quessel.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", command_name().c_str(), narrow(dll).c_str(),
                     words_of(HRESULT_FROM_WIN32(GetLastError())).c_str());
        return false;
    }
    get_class_object = reinterpret_cast<get_class_object_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (get_class_object == nullptr)
        std::fprintf(stderr, "%s: quessel.dll has no DllGetClassObject\n", command_name().c_str());
    return get_class_object != nullptr;
}

activation::answer activation::provider_thumbnail(job::cover_rule rule, IStream* archive, UINT edge,
                                                  job::thumbnail_trace* trace) const
{
    answer result;
    const double start = now_ms();
    {
        ComPtr<IClassFactory> factory;
        ComPtr<IThumbnailProvider> provider;
        ComPtr<IInitializeWithStream> init;
        HRESULT hr = class_factory(rule, factory.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = factory->CreateInstance(nullptr, iid_thumbnail_provider,
                                         reinterpret_cast<void**>(provider.GetAddressOf()));
        if (SUCCEEDED(hr)) {
            result.traced = set_trace(provider.Get(), trace);
            hr = provider->QueryInterface(iid_initialize_with_stream, reinterpret_cast<void**>(init.GetAddressOf()));
        }
        if (SUCCEEDED(hr))
            hr = init->Initialize(archive, STGM_READ);
        WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
        if (SUCCEEDED(hr))
            hr = provider->GetThumbnail(edge, &result.bitmap, &alpha);
        result.hr = hr;
    }
    result.ms = now_ms() - start;
    return result;
}

activation::answer activation::extracted_thumbnail(job::cover_rule rule, const std::wstring& path, SIZE box, DWORD depth,
                                                   job::thumbnail_trace* trace) const
{
    answer result;
    const double start = now_ms();
    {
        ComPtr<IClassFactory> factory;
        ComPtr<IExtractImage> extractor;
        ComPtr<IPersistFile> file;
        HRESULT hr = class_factory(rule, factory.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = factory->CreateInstance(nullptr, iid_extract_image, reinterpret_cast<void**>(extractor.GetAddressOf()));
        if (SUCCEEDED(hr)) {
            result.traced = set_trace(extractor.Get(), trace);
            hr = extractor->QueryInterface(iid_persist_file, reinterpret_cast<void**>(file.GetAddressOf()));
        }
        if (SUCCEEDED(hr))
            hr = file->Load(path.c_str(), STGM_READ);
        wchar_t location[MAX_PATH];
        DWORD priority = 0;
        DWORD flags = IEIFLAG_ORIGSIZE;
        if (SUCCEEDED(hr))
            hr = extractor->GetLocation(location, MAX_PATH, &priority, &box, depth, &flags);
        if (SUCCEEDED(hr))
            hr = extractor->Extract(&result.bitmap);
        result.hr = hr;
    }
    result.ms = now_ms() - start;
    return result;
}
