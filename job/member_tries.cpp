#include "job/member_tries.h"

namespace job {

using verdict = thumbnail_trace::verdict;

member_tries::member_tries(decode_step& step, thumbnail_trace* trace)
    : step_(step), trace_(trace), work_(new vek::work_account())
{
}

member_tries::outcome member_tries::decode(const vek::linked_ptr<vek::archive_entry>& entry)
{
    if (made >= max_decodes)
        return outcome::none_left;
    return decode_at(entry);
}

member_tries::outcome member_tries::decode_first_member(const vek::linked_ptr<vek::archive_entry>& entry)
{
    if (made > max_decodes)
        return outcome::none_left;
    return decode_at(entry);
}

bool member_tries::decoded_already(const vek::linked_ptr<const vek::member_place>& place) const noexcept
{
    for (uint32_t n = 0; n < remembered; ++n)
        if (vek::member_place::same(decoded[n], place))
            return true;
    return false;
}

member_tries::outcome member_tries::decode_at(const vek::linked_ptr<vek::archive_entry>& entry)
{
    if (decoded_already(entry->place)) {
        if (trace_ != nullptr)
            trace_->met(entry, verdict::decoded_before, nullptr);
        return outcome::decoded_before;
    }
    save_first_try();
    ++made;
    const bool cut_before = work_->inflate_cut();
    const bool picture = step_.decode(entry, codecs_);
    // A decode the work account cut short says nothing of the member: a walk
    // with more left may decode it again.
    const bool cut = work_->ended() != vek::walk_bound::none || (work_->inflate_cut() && !cut_before);
    if (!cut && remembered < max_decodes + 1)
        decoded[remembered++] = entry->place;
    if (trace_ != nullptr) {
        const char* format = picture ? nullptr : step_.missing_decoder();
        if (format != nullptr)
            trace_->no_decoder(format);
        trace_->met(entry, picture ? verdict::thumbnail : verdict::no_picture, nullptr);
    }
    return picture ? outcome::thumbnail : outcome::no_picture;
}

void member_tries::save_first_try() noexcept
{
    if (!first_try_saved) {
        first_try = *work_;
        first_try_saved = true;
    }
}

void member_tries::begin_search() noexcept
{
    save_first_try();
    work_->begin_search();
}

void member_tries::restore_first_try() noexcept
{
    if (first_try_saved)
        work_->restore(first_try);
}

}  // namespace job
