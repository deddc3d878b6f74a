#pragma once

#include "imaging/thumbnail_size.h"
#include "job/cover_rule.h"
#include "job/thumbnail_trace.h"

#include <windows.h>
#include <objidl.h>

#include <cstdint>

// Makes the object of a class for the class factory: counted in
// object_count, handed out through QueryInterface(riid). *ppv is null on
// failure. Whatever it is asked for, the object answers both of the shell's
// routes (IInitializeWithStream and IThumbnailProvider; IPersistFile and
// IExtractImage2) with one identity; the first initialiser called picks the
// route, and the other route's calls then answer E_UNEXPECTED. Its
// thumbnails follow the rule, and it names the rule's class.
HRESULT create_thumbnail_handler(REFIID riid, void** ppv, job::cover_rule rule = job::cover_rule::first_picture);

// The worker of the stream route: a thumbnail of edge x edge at 32 bits, or
// null. Never raises. The trace, when given, hears the job's decisions.
HBITMAP make_thumbnail(IStream* stream, UINT edge, job::cover_rule rule = job::cover_rule::first_picture,
                       job::thumbnail_trace* trace = nullptr);

// The worker of the file route: a thumbnail of the archive at path, or null.
// Never raises. The trace, when given, hears the job's decisions.
HBITMAP make_thumbnail(const wchar_t* path, thumbnail_size size, int32_t depth,
                       job::cover_rule rule = job::cover_rule::first_picture, job::thumbnail_trace* trace = nullptr);
