#pragma once

#include "imaging/thumbnail_size.h"
#include "job/cover_rule.h"
#include "job/thumbnail_trace.h"

#include <windows.h>

#include <cstdint>

// Makes an extract-image object for the class factory: counted in
// object_count, handed out through QueryInterface(riid). *ppv is null on
// failure. Its thumbnails follow the rule, and it names the rule's class.
HRESULT create_image_extractor(REFIID riid, void** ppv, job::cover_rule rule = job::cover_rule::first_picture);

// The worker of the file route: a thumbnail of the archive at path, or null.
// Never raises. The trace, when given, hears the job's decisions.
HBITMAP thumbnail_from_file(const wchar_t* path, thumbnail_size size, int32_t depth,
                            job::cover_rule rule = job::cover_rule::first_picture, job::thumbnail_trace* trace = nullptr);
