#pragma once

#include "job/cover_rule.h"
#include "job/thumbnail_trace.h"

#include <windows.h>
#include <objidl.h>

#include <string>

// The handler as the shell meets it: quessel.dll beside this program, its
// class object for the rule's class, and one of its two objects, told to
// report its job to a trace.
class activation {
public:
    // What the handler answered.
    struct answer {
        HRESULT hr = E_FAIL;       // of the first step that failed, else of the request
        HBITMAP bitmap = nullptr;  // the caller's
        bool traced = false;       // the object took the trace
        double ms = 0;             // from the class object to the answer
    };

    // Loads quessel.dll from this program's folder; false, after saying why
    // on stderr, when it cannot be loaded. The DLL stays loaded.
    bool load();

    // The provider route, as Explorer takes it: a thumbnail provider
    // initialised with the stream, one GetThumbnail of edge.
    answer provider_thumbnail(job::cover_rule rule, IStream* archive, UINT edge, job::thumbnail_trace* trace) const;

    // The extract-image route: the object loads the path, is told the box
    // and the depth, and extracts.
    answer extracted_thumbnail(job::cover_rule rule, const std::wstring& path, SIZE box, DWORD depth,
                               job::thumbnail_trace* trace) const;

private:
    using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    HRESULT class_factory(job::cover_rule rule, IClassFactory** factory) const;

    get_class_object_fn get_class_object = nullptr;
};
