/*
 * Hands out COM class factories and, through them, thumbnail handlers. DllGetClassObject looks the
 * class id up with class_of and builds a factory holding the cover rule found there;
 * CreateInstance passes that rule on with each handler it asks for. Factories and LockServer calls
 * both add to the shared object_count, so a lock must be matched by an unlock.
 */
#include "shell/class_factory.h"

#include "shell/guids.h"
#include "shell/handler_classes.h"
#include "shell/module.h"
#include "shell/thumbnail_handler.h"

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

    // One kind of object, whatever interface is asked for: it serves both
    // routes, and the host's first initialiser picks one.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        return create_thumbnail_handler(riid, ppv, rule);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&object_count);
        else
            InterlockedDecrement(&object_count);
        return S_OK;
    }

    // Starts at one: the creator's own reference, which DllGetClassObject gives up with Release.
    LONG volatile ref_count = 1;
    const job::cover_rule rule;
};

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    const handler_class* served = class_of(rclsid);
    if (served == nullptr)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Process heap memory with placement new turns a failed allocation into E_OUTOFMEMORY. Release
    // has to match it with an explicit destructor call and HeapFree.
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(class_factory));
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    class_factory* factory = new (memory) class_factory(served->rule);
    InterlockedIncrement(&object_count);
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // After a successful QueryInterface the count goes from 2 to 1, the caller's reference. After
    // a refused one it goes from 1 to 0, which destroys the factory and takes its object_count
    // back.
    factory->Release();
    return hr;
}
