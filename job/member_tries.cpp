#include "job/member_tries.h"

namespace job {

namespace {

using verdict = thumbnail_trace::verdict;

// Where in the file an entry's bytes come from: its own when reached
// directly, the deflated member's holding it otherwise.
uint64_t file_extent_of(const vek::archive_entry& entry) noexcept
{
    return entry.reached_directly ? entry.stored_size : entry.file_extent;
}

}  // namespace

member_tries::member_tries(decode_step& step, thumbnail_trace* trace)
    : member_tries(step, trace, vek::linked_ptr<vek::work_account>(new vek::work_account()))
{
}

member_tries::member_tries(decode_step& step, thumbnail_trace* trace, const vek::linked_ptr<vek::work_account>& work)
    : step_(step), trace_(trace), work_(work), reads_(new vek::byte_ranges())
{
}

vek::linked_ptr<vek::stream> member_tries::watch(const vek::linked_ptr<vek::stream>& file)
{
    file_ = vek::linked_ptr<vek::recording_stream>(new vek::recording_stream(file, reads_));
    return file_;
}

member_tries::outcome member_tries::decode(const vek::linked_ptr<vek::archive_entry>& entry)
{
    if (made >= max_decodes)
        return outcome::none_left;
    return decode_at(entry, false);
}

member_tries::outcome member_tries::decode_first_member(const vek::linked_ptr<vek::archive_entry>& entry)
{
    if (made > max_decodes)
        return outcome::none_left;
    return decode_at(entry, false);
}

member_tries::outcome member_tries::decode_again(const vek::linked_ptr<vek::archive_entry>& entry)
{
    if (made > max_decodes)
        return outcome::none_left;
    return decode_at(entry, true);
}

bool member_tries::among(const vek::linked_ptr<const vek::member_place>* places, uint32_t count,
                         const vek::linked_ptr<const vek::member_place>& place) noexcept
{
    for (uint32_t n = 0; n < count; ++n)
        if (vek::member_place::same(places[n], place))
            return true;
    return false;
}

member_tries::outcome member_tries::decode_at(const vek::linked_ptr<vek::archive_entry>& entry, bool again)
{
    const bool cut_before = among(cut, cut_count, entry->place);
    if (among(decoded, remembered, entry->place) || (cut_before && !again)) {
        if (trace_ != nullptr)
            trace_->met(entry, verdict::decoded_before, nullptr);
        return cut_before ? outcome::cut_before : outcome::decoded_before;
    }
    ++made;
    const bool searching = work_->searching();
    const vek::walk_bound end_before = work_->ended();

    // The decode account is told which of the file's bytes the member may
    // bring that no decode read yet, and pays for what its caches take in
    // while it is decoded; the file's bytes read meanwhile are recorded.
    const uint64_t offset = entry->file_offset;
    const uint64_t extent = file_extent_of(*entry);
    const uint64_t unread = extent - reads_->covered(offset, extent);
    codecs_.begin_member(unread < entry->stored_size ? unread : entry->stored_size);
    work_->charge_caches_to(&codecs_);
    if (file_)
        file_->record_within(offset, extent);
    struct decode_over {
        member_tries& tries;
        ~decode_over()
        {
            if (tries.file_)
                tries.file_->stop();
            tries.work_->charge_caches_to(nullptr);
            tries.codecs_.end_member(tries.reads_->total());
        }
    } over{*this};
    const bool picture = step_.decode(entry, codecs_);

    // A decode the search's share cut short says nothing of the member:
    // it waits for the walk's end. One cut by the first try's share, or by
    // a bound of the whole thumbnail, has had all it will ever get.
    const bool search_cut = searching && end_before == vek::walk_bound::none &&
                            work_->ended() == vek::walk_bound::search_share;
    if (search_cut && !cut_before && cut_count < max_decodes + 1)
        cut[cut_count++] = entry->place;
    else if (!search_cut && remembered < max_decodes + 1)
        decoded[remembered++] = entry->place;
    if (trace_ != nullptr) {
        const char* format = picture ? nullptr : step_.missing_decoder();
        if (format != nullptr)
            trace_->no_decoder(format);
        trace_->met(entry, picture ? verdict::thumbnail : verdict::no_picture, nullptr);
    }
    return picture ? outcome::thumbnail : outcome::no_picture;
}

void member_tries::begin_search() noexcept { work_->begin_search(); }

void member_tries::resume_first_try() noexcept { work_->end_search(); }

}  // namespace job
