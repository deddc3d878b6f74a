#pragma once

#include "imaging/thumbnail_size.h"
#include "shell/cover_rule.h"
#include "shell/thumbnail_trace.h"

#include <windows.h>

#include <cstdint>

// Makes an extract-image object for the class factory: counted in
// object_count, handed out through QueryInterface(riid). *ppv is null on
// failure. Its thumbnails follow the rule, and it names the rule's class.
HRESULT create_image_extractor(REFIID riid, void** ppv, cover_rule rule = cover_rule::first_member);

// The worker of the file route: a thumbnail of the archive at path, or null.
// Never raises. The trace, when given, hears the job's decisions.
HBITMAP thumbnail_from_file(const wchar_t* path, thumbnail_size size, int32_t depth,
                            cover_rule rule = cover_rule::first_member, thumbnail_trace* trace = nullptr);
