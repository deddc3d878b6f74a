#pragma once

#include "job/thumbnail_trace.h"

#include <windows.h>
#include <objidl.h>

// Asked of the thumbnail provider and the extract-image object through
// QueryInterface by a tool in the same process that explains a thumbnail:
// the trace set here hears every decision of the object's jobs from then
// on, so that one run both makes the thumbnail and says why there is none.
// The object keeps the pointer without a reference; the trace must outlive
// its jobs, and null sets none. The object's thumbnails are the same with
// or without a trace.
struct traceable_thumbnail : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetTrace(job::thumbnail_trace* trace) = 0;
};

// {AD32011C-5C56-41CE-9DD0-BB8C10B04C2F}
constexpr IID iid_traceable_thumbnail = {0xAD32011C, 0x5C56, 0x41CE, {0x9D, 0xD0, 0xBB, 0x8C, 0x10, 0xB0, 0x4C, 0x2F}};
