#pragma once

#include "archive/archive_entry.h"
#include "archive/member_place.h"
#include "archive/work_account.h"
#include "imaging/decode_account.h"
#include "job/decode_step.h"
#include "job/thumbnail_trace.h"
#include "stream/linked_ptr.h"

#include <cstdint>

namespace job {

// After the first member that is not housekeeping turns out to be no
// picture, how many later members named like pictures an archive's walk
// decodes.
constexpr uint32_t max_further_decodes = 8;

// The decodes of one thumbnail, whichever rule makes them: one count for
// all, each member decoded at most once, and the two accounts every rule
// and every level charge, the work account for what is read and the decode
// account for what codecs hold.
class member_tries {
public:
    // Decodes one thumbnail makes: a first try and max_further_decodes more.
    static constexpr uint32_t max_decodes = 1 + max_further_decodes;

    enum class outcome {
        thumbnail,       // decoded: the step holds the thumbnail
        no_picture,      // decoded: no picture
        decoded_before,  // not decoded: the member was, through another entry
        none_left,       // not decoded: the count is spent
    };

    member_tries(decode_step& step, thumbnail_trace* trace);
    member_tries(const member_tries&) = delete;
    member_tries& operator=(const member_tries&) = delete;

    // Decodes the entry through the step, counted, unless the count is
    // spent or the member at its place was decoded already. Tells the
    // trace the verdict of what was decoded, and decoded_before.
    outcome decode(const vek::linked_ptr<vek::archive_entry>& entry);
    // The same for the first member of the walk in archive order, which is
    // decoded even when a rule before it spent the count: it is what an
    // archive always gets, and a comic never gets less.
    outcome decode_first_member(const vek::linked_ptr<vek::archive_entry>& entry);

    uint32_t decodes_left() const noexcept { return made < max_decodes ? max_decodes - made : 0; }

    // The first try is over: the work account gives the search its smaller
    // share (work_account::begin_search).
    void begin_search() noexcept;

    // The first try's bounds back: what the work account allowed when the
    // first member was decoded or the search began, whichever came first,
    // whatever was spent since. Nothing changes before either.
    void restore_first_try() noexcept;

    // Shared by every reader of the thumbnail, at every level.
    const vek::linked_ptr<vek::work_account>& work() const noexcept { return work_; }
    vek::decode_account& codecs() noexcept { return codecs_; }
    decode_step& step() noexcept { return step_; }
    thumbnail_trace* trace() const noexcept { return trace_; }

private:
    outcome decode_at(const vek::linked_ptr<vek::archive_entry>& entry);
    void save_first_try() noexcept;
    bool decoded_already(const vek::linked_ptr<const vek::member_place>& place) const noexcept;

    decode_step& step_;
    thumbnail_trace* trace_;
    const vek::linked_ptr<vek::work_account> work_;
    vek::decode_account codecs_;
    uint32_t made = 0;
    // The places of the members decoded, one more than the count for the
    // first member of a walk that a rule left no decode.
    vek::linked_ptr<const vek::member_place> decoded[max_decodes + 1];
    uint32_t remembered = 0;
    vek::work_account first_try;
    bool first_try_saved = false;
};

}  // namespace job
