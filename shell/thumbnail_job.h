#pragma once

#include "imaging/thumbnail_size.h"
#include "job/cover_rule.h"
#include "job/member_tries.h"
#include "job/thumbnail_trace.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <windows.h>

#include <cstdint>

// The handler's job: make_thumbnail with the platform's codecs, each member
// tried fitted into the box at the given depth (wic_decode_step). By the
// first-picture rule it decodes the first member that is neither a desktop
// housekeeping file nor macOS metadata, whatever its name, and when that
// is no picture, in archive order, up to max_further_decodes later members
// whose names end in an installed decoder's extension (fewer when a cover
// rule before it spent some of the thumbnail's count). By the comic rule it
// first looks for a comic's cover (comic_rule), and when there is none goes
// on as above; by the book rule for the cover an e-book declares or its
// first pages show (book_rule), and when there is none for the first
// picture in archive order that looks like a cover.
//
// Returns the bitmap (the caller's from then on) or null when no member tried
// is a picture. Raises vek::no_more_items_exception when no member qualifies
// for the first try, and passes reader and stream errors through until then;
// once the first try has failed, a walk error ends the search with null, as
// if the walk had ended there. The trace, when given, hears every decision.
HBITMAP make_thumbnail(vek::linked_ptr<vek::stream> stream, thumbnail_size size, int32_t depth,
                       job::thumbnail_trace* trace = nullptr, job::cover_rule rule = job::cover_rule::first_picture);
