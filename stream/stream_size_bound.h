#pragma once

#include <windows.h>
#include <objidl.h>

namespace vek {

// Asked of an IStream through QueryInterface: how many bytes the stream can
// hold at most, known without reading it. Stat gives the exact size, which
// for a deflated member means inflating all of it first.
struct stream_size_bound : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSizeBound(ULARGE_INTEGER* bound) = 0;
};

// {CB73C177-F535-4DD0-A0BC-C664B674C754}
constexpr IID iid_stream_size_bound = {0xCB73C177, 0xF535, 0x4DD0, {0xA0, 0xBC, 0xC6, 0x64, 0xB6, 0x74, 0xC7, 0x54}};

}  // namespace vek
