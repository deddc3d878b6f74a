#pragma once

// Reference counting and QueryInterface for the small fake WIC objects of
// the tests. One made to own itself is deleted by its last Release; any
// other belongs to whoever made it, who can read references() afterwards
// to check that every reference taken was given back.

#include <windows.h>

#include <atomic>
#include <initializer_list>

template <class Interface, class... More>
class com_object : public Interface, public More... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = --references_;
        if (left == 0 && owns_itself_)
            delete this;
        return ULONG(left);
    }

    LONG references() const { return references_; }

protected:
    explicit com_object(bool owns_itself) : owns_itself_(owns_itself) {}
    virtual ~com_object() = default;

    // QueryInterface's answer: this object as Interface for IUnknown and
    // for each of iids, E_NOINTERFACE for anything else.
    HRESULT answer(REFIID iid, void** out, std::initializer_list<IID> iids)
    {
        bool found = IsEqualIID(iid, IID_IUnknown);
        for (const IID& i : iids)
            found = found || IsEqualIID(iid, i);
        if (!found)
            return no_interface(out);
        return hand_out(static_cast<Interface*>(this), out);
    }

    template <class As>
    HRESULT hand_out(As* as, void** out)
    {
        AddRef();
        *out = as;
        return S_OK;
    }

    static HRESULT no_interface(void** out)
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    const bool owns_itself_;
    std::atomic<LONG> references_{1};
};
