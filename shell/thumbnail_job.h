#pragma once

#include "imaging/decode_account.h"
#include "imaging/thumbnail_size.h"
#include "shell/cover_rule.h"
#include "shell/thumbnail_trace.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <windows.h>
#include <wincodec.h>

#include <cstddef>
#include <cstdint>

// After the first member that is not housekeeping turns out to be no
// picture, how many later members named like pictures a job decodes.
constexpr uint32_t max_further_decodes = 8;

// The one job: walks the archive in the stream and decodes the first member
// that is neither a desktop housekeeping file nor macOS metadata, whatever
// its name, and fits it into the box. When that member is no picture, it
// walks on and decodes, in archive order, up to max_further_decodes later
// members whose names end in an installed decoder's extension; other names
// are passed over undecoded.
//
// Returns the bitmap (the caller's from then on) or null when no member tried
// is a picture. Raises vek::no_more_items_exception when no member qualifies
// for the first try, and passes reader and stream errors through until then;
// once the first try has failed, a walk error ends the search with null, as
// if the walk had ended there. The trace, when given, hears every decision.
//
// By the page-order rule the job first looks for a comic's cover
// (page_order_cover), by the declared-cover rule for the cover an e-book
// declares (declared_cover); when there is none, it goes on as above.
HBITMAP make_thumbnail(vek::linked_ptr<vek::stream> stream, thumbnail_size size, int32_t depth,
                       thumbnail_trace* trace = nullptr, cover_rule rule = cover_rule::first_member);

// Decodes the entry as a picture fitted into the box, once the decode
// account admits it (an account of its own when none is given), and tells
// the trace whether it is one. Null when it is no picture.
HBITMAP render_entry(IWICImagingFactory* factory, const vek::linked_ptr<vek::archive_entry>& entry, thumbnail_size size,
                     int32_t depth, thumbnail_trace* trace, vek::decode_account* pictures = nullptr);

// Whether the name's last `length` bytes equal the suffix, ignoring case.
bool ends_with_nocase(vek::linked_array<char> name, const char* suffix, size_t length);
