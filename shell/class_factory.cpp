#include "shell/class_factory.h"

#include "shell/guids.h"
#include "shell/image_extractor.h"
#include "shell/module.h"
#include "shell/thumbnail_provider.h"

#include <new>

namespace {

class class_factory final : public IClassFactory {
public:
    explicit class_factory(job::cover_rule rule) : rule(rule) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (same_guid(riid, iid_unknown) || same_guid(riid, iid_class_factory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&ref_count)); }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG count = InterlockedDecrement(&ref_count);
        if (count == 0) {
            InterlockedDecrement(&object_count);
            this->~class_factory();
            HeapFree(GetProcessHeap(), 0, this);
        }
        return ULONG(count);
    }

    // The interface asked for picks the object: the thumbnail provider for
    // IThumbnailProvider, the extract-image object for anything else.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        if (same_guid(riid, iid_thumbnail_provider))
            return create_thumbnail_provider(riid, ppv, rule);
        return create_image_extractor(riid, ppv, rule);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&object_count);
        else
            InterlockedDecrement(&object_count);
        return S_OK;
    }

    LONG volatile ref_count = 1;
    const job::cover_rule rule;
};

}  // namespace

const CLSID& class_of(job::cover_rule rule)
{
    return rule == job::cover_rule::comic       ? clsid_quessel_comic
           : rule == job::cover_rule::book ? clsid_quessel_book
                                                : clsid_quessel;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    job::cover_rule rule;
    if (same_guid(rclsid, clsid_quessel))
        rule = job::cover_rule::first_picture;
    else if (same_guid(rclsid, clsid_quessel_comic))
        rule = job::cover_rule::comic;
    else if (same_guid(rclsid, clsid_quessel_book))
        rule = job::cover_rule::book;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(class_factory));
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    class_factory* factory = new (memory) class_factory(rule);
    InterlockedIncrement(&object_count);
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}
