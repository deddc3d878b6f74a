#pragma once

#include "job/cover_rule.h"
#include "job/thumbnail_trace.h"

#include <windows.h>
#include <objidl.h>

// Makes a thumbnail provider for the class factory: counted in object_count,
// handed out through QueryInterface(riid). *ppv is null on failure.
// Its thumbnails follow the rule.
HRESULT create_thumbnail_provider(REFIID riid, void** ppv, job::cover_rule rule = job::cover_rule::first_picture);

// The worker of the stream route: a thumbnail of edge x edge at 32 bits, or
// null. Never raises. The trace, when given, hears the job's decisions.
HBITMAP thumbnail_from_stream(IStream* stream, UINT edge, job::cover_rule rule = job::cover_rule::first_picture,
                              job::thumbnail_trace* trace = nullptr);
