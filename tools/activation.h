#pragma once

#include "shell/cover_rule.h"
#include "shell/thumbnail_trace.h"

#include <windows.h>
#include <objidl.h>

#include <string>

// The handler as the shell meets it: quessel.dll beside this program, its
// class object for the rule's class, and one of its two objects, told to
// report its job to a trace.

using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// DllGetClassObject of quessel.dll in this program's folder; null, after
// saying why on stderr, when it cannot be loaded.
get_class_object_fn load_handler();

// What the handler answered.
struct handler_answer {
    HRESULT hr = E_FAIL;      // of the first step that failed, else of the request
    HBITMAP bitmap = nullptr;  // the caller's
    bool traced = false;       // the object took the trace
    double ms = 0;             // from the class object to the answer
};

// The provider route, as Explorer takes it: the class object, a thumbnail
// provider initialised with the stream, one GetThumbnail of edge.
handler_answer provider_thumbnail(get_class_object_fn get_class_object, cover_rule rule, IStream* archive, UINT edge,
                                  thumbnail_trace* trace);

// The extract-image route: the object loads the path, is told the box and
// the depth, and extracts.
handler_answer extracted_thumbnail(get_class_object_fn get_class_object, cover_rule rule, const std::wstring& path,
                                   SIZE box, DWORD depth, thumbnail_trace* trace);
