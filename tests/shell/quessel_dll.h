#pragma once

// The real quessel.dll, loaded once per test program by full path, with its
// exports; tests go through it exactly as COM and the shell do.
#include <windows.h>

#include <gtest/gtest.h>

struct quessel_dll {
    using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using no_argument_fn = HRESULT(STDAPICALLTYPE*)();
    using install_fn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);

    HMODULE module = nullptr;
    get_class_object_fn get_class_object = nullptr;
    no_argument_fn can_unload_now = nullptr;
    no_argument_fn register_server = nullptr;
    no_argument_fn unregister_server = nullptr;
    install_fn install = nullptr;

    static const quessel_dll& get()
    {
        static const quessel_dll dll;
        return dll;
    }

    static const wchar_t* path() { return QUESSEL_DLL_PATH; }

private:
    template <typename F>
    F find(const char* name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    quessel_dll()
    {
        module = LoadLibraryW(path());
        if (module == nullptr)
            return;
        get_class_object = find<get_class_object_fn>("DllGetClassObject");
        can_unload_now = find<no_argument_fn>("DllCanUnloadNow");
        register_server = find<no_argument_fn>("DllRegisterServer");
        unregister_server = find<no_argument_fn>("DllUnregisterServer");
        install = find<install_fn>("DllInstall");
    }
};

// Releases a COM pointer at the end of a scope.
template <typename T>
struct com_ref {
    T* p = nullptr;
    com_ref() = default;
    com_ref(const com_ref&) = delete;
    com_ref& operator=(const com_ref&) = delete;
    ~com_ref() { reset(); }
    void reset()
    {
        if (p != nullptr)
            p->Release();
        p = nullptr;
    }
    void** out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};
