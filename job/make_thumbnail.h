#pragma once

#include "job/cover_rule.h"
#include "job/decode_step.h"
#include "job/member_tries.h"
#include "job/thumbnail_trace.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

namespace job {

// The thumbnail job on any platform, with the decode left to the step:
// which members of the archive in the stream are decoded, in what order,
// under which bounds and how many. The rule's cover finder, if it has one,
// goes first; when it finds no cover, the first-picture rule walks the
// archive with what the finder's first try left (first_picture_rule.h).
// One work account and one decode account serve the whole thumbnail, every
// rule and every level; at most member_tries::max_decodes members are
// decoded in all (and the walk's first member besides, when a finder spent
// the count), each at most once however many entries name it.
//
// Whether a member gave the thumbnail, which the step then holds. Raises
// vek::no_more_items_exception when no cover was found and no member
// qualifies for the first try, and what first_picture_rule raises. The
// trace, when given, hears every decision. A book whose rule finds no
// cover is walked for the first picture that looks like a cover, and gets
// no thumbnail when none does (first_picture_rule, covers only).
bool make_thumbnail(const vek::linked_ptr<vek::stream>& archive, cover_rule rule, decode_step& step,
                    thumbnail_trace* trace);

// The same with the tries of the thumbnail given, fresh, whose accounts the
// caller may look at afterwards.
bool make_thumbnail(const vek::linked_ptr<vek::stream>& archive, cover_rule rule, member_tries& tries);

}  // namespace job
