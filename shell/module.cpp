#include "shell/module.h"

#include "shell/decode_worker_pool.h"

HINSTANCE module_handle = nullptr;
LONG volatile object_count = 0;

namespace {

const CLSID clsid_wic_imaging_factory2 = {0x317D06E8, 0x5F24, 0x433D, {0xBD, 0xF7, 0x79, 0xCE, 0x68, 0xD8, 0xAB, 0xC2}};
const IID iid_wic_imaging_factory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};

// Where the imaging factory may come from: in process, or from a server
// process where the platform offers one. WIC's own is in process.
constexpr DWORD imaging_factory_context =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
static_assert(imaging_factory_context == 23, "the context the factory has always been asked in");

INIT_ONCE factory_once = INIT_ONCE_STATIC_INIT;
IWICImagingFactory* factory = nullptr;

BOOL CALLBACK create_factory(PINIT_ONCE, PVOID, PVOID*)
{
    IWICImagingFactory* made = nullptr;
    const HRESULT hr = CoCreateInstance(clsid_wic_imaging_factory2, nullptr, imaging_factory_context, iid_wic_imaging_factory,
                                        reinterpret_cast<void**>(&made));
    if (hr != S_OK || made == nullptr)
        return FALSE;  // not marked done: the next job tries again
    factory = made;
    return TRUE;
}

}  // namespace

IWICImagingFactory* wic_factory()
{
    if (!InitOnceExecuteOnce(&factory_once, &create_factory, nullptr, nullptr))
        return nullptr;
    return factory;
}

void release_wic_factory()
{
    if (factory != nullptr) {
        factory->Release();
        factory = nullptr;
    }
}

// Runs under the loader lock: no COM, no loading of other modules here.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        module_handle = instance;
        object_count = 0;
    } else if (reason == DLL_PROCESS_DETACH) {
        // At process termination (reserved non-null) the factory's own module
        // may already be gone, and the workers' job objects end them with
        // the process; only an explicit unload releases the factory and
        // ends the workers.
        if (reserved == nullptr) {
            release_wic_factory();
            decode_worker_pool::end_module_workers();
        }
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return InterlockedCompareExchange(&object_count, 0, 0) == 0 ? S_OK : S_FALSE;
}
