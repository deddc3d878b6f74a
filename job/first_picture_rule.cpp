#include "job/first_picture_rule.h"

#include "archive/archive_entry.h"
#include "archive/archive_iterator.h"
#include "job/archive_walk.h"
#include "job/cover_look.h"
#include "job/member_selection.h"
#include "job/picture_extensions.h"
#include "stream/exception.h"

namespace job {

namespace {

using verdict = thumbnail_trace::verdict;
using ending = thumbnail_trace::ending;

// Whether the entry is housekeeping or macOS metadata, never the picture.
bool skipped(const vek::linked_ptr<vek::archive_entry>& entry, thumbnail_trace* trace)
{
    if (const char* suffix = housekeeping_suffix(entry->name)) {
        if (trace != nullptr)
            trace->met(entry, verdict::housekeeping, suffix);
        return true;
    }
    if (is_macos_metadata(entry->name)) {
        if (trace != nullptr)
            trace->met(entry, verdict::macos_metadata, nullptr);
        return true;
    }
    return false;
}

// The first entry that may be the picture; raises at the end of the walk.
vek::linked_ptr<vek::archive_entry> first_candidate(vek::archive_iterator& iterator, thumbnail_trace* trace)
{
    try {
        for (;;) {
            vek::linked_ptr<vek::archive_entry> entry = iterator.next();
            if (entry.empty())
                break;
            if (!skipped(entry, trace))
                return entry;
        }
    } catch (const vek::exception& e) {
        if (trace != nullptr)
            trace->stopped(ending::walk_failed, e.hresult);
        throw;
    }
    if (trace != nullptr)
        trace->stopped(ending::end_of_archive, 0);
    throw vek::no_more_items_exception();
}

// Whether a member named like a picture is decoded: by the archive's
// rule, always; by a book's, only when its header looks like a cover.
// Raises what reading the header raises.
bool worth_a_decode(const vek::linked_ptr<vek::archive_entry>& entry, bool covers_only, uint32_t& looks,
                    thumbnail_trace* trace)
{
    if (!covers_only)
        return true;
    ++looks;
    if (member_looks_like_cover(*entry))
        return true;
    if (trace != nullptr)
        trace->met(entry, verdict::not_cover_like, nullptr);
    return false;
}

// Later entries named like pictures, decoded in walk order; entry, when
// given, first.
bool further_candidates(vek::archive_iterator& iterator, member_tries& tries, bool covers_only,
                        vek::linked_ptr<vek::archive_entry> entry)
{
    thumbnail_trace* trace = tries.trace();
    const picture_extensions* extensions = tries.step().picture_names();
    if (extensions == nullptr) {
        if (trace != nullptr)
            trace->stopped(ending::no_decoder_list, 0);
        return false;
    }
    uint32_t looks = 0;
    try {
        while (tries.decodes_left() > 0) {
            if (covers_only && looks >= first_picture_rule::max_cover_looks) {
                if (trace != nullptr)
                    trace->stopped(ending::looks_spent, 0);
                return false;
            }
            if (entry.empty())
                entry = iterator.next();
            if (entry.empty()) {
                if (trace != nullptr)
                    trace->stopped(ending::end_of_archive, 0);
                return false;
            }
            const vek::linked_ptr<vek::archive_entry> candidate = entry;
            entry.reset();
            if (skipped(candidate, trace))
                continue;
            if (!extensions->matches(candidate->name)) {
                if (trace != nullptr)
                    trace->met(candidate, verdict::no_picture_name, nullptr);
                continue;
            }
            if (!worth_a_decode(candidate, covers_only, looks, trace))
                continue;
            // Nor is a member the search's share cut short (cut_before).
            if (tries.decode(candidate) == member_tries::outcome::thumbnail)
                return true;
        }
    } catch (const vek::exception& e) {
        // The archive already had its try: a damaged rest means no thumbnail,
        // as when nothing past the first member was looked at.
        if (trace != nullptr)
            trace->stopped(ending::walk_failed, e.hresult);
        return false;
    }
    if (trace != nullptr)
        trace->stopped(ending::tries_spent, 0);
    return false;
}

}  // namespace

bool first_picture_rule::find(const vek::linked_ptr<vek::stream>& archive, member_tries& tries)
{
    vek::linked_ptr<vek::archive_iterator> iterator = open_walk(archive, tries);

    vek::linked_ptr<vek::archive_entry> entry = first_candidate(*iterator, tries.trace());
    // Looking for a cover is a search: its share from the start, so that a
    // book of no cover cannot cost what an archive's first try may.
    if (covers_only_) {
        tries.begin_search();
        return further_candidates(*iterator, tries, true, entry);
    }
    // A first member the search's share cut short waits: decoding it again
    // costs what it cost, so it is decoded only when no other member gives
    // the thumbnail.
    const member_tries::outcome first = tries.decode_first_member(entry);
    if (first == member_tries::outcome::thumbnail)
        return true;
    vek::linked_ptr<vek::archive_entry> waiting;
    if (first == member_tries::outcome::cut_before)
        waiting = entry;
    entry.reset();  // its memory is not needed while the walk goes on
    // The search past the first try has a smaller share of its own.
    tries.begin_search();
    if (further_candidates(*iterator, tries, false, entry))
        return true;
    if (waiting.empty())
        return false;
    iterator.reset();
    tries.resume_first_try();
    return tries.decode_again(waiting) == member_tries::outcome::thumbnail;
}

}  // namespace job
