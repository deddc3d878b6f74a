#pragma once

#include "imaging/thumbnail_size.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The one job: walks the archive in the stream, takes the first member that
// is not a desktop housekeeping file, decodes it and fits it into the box.
// Returns the bitmap (the caller's from then on) or null when the member is
// no picture. Raises vek::no_more_items_exception when no member qualifies;
// reader and stream errors pass through.
HBITMAP make_thumbnail(vek::linked_ptr<vek::stream> stream, thumbnail_size size, int32_t depth);

// Whether the name's last `length` bytes equal the suffix, ignoring case.
bool ends_with_nocase(vek::linked_array<char> name, const char* suffix, size_t length);
