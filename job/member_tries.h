#pragma once

#include "archive/archive_entry.h"
#include "archive/member_place.h"
#include "archive/work_account.h"
#include "imaging/decode_account.h"
#include "job/decode_step.h"
#include "job/thumbnail_trace.h"
#include "stream/byte_ranges.h"
#include "stream/linked_ptr.h"
#include "stream/recording_stream.h"
#include "stream/stream.h"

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
//
// A decode the search's share cut short is no verdict on its member, yet
// decoding it again costs what it cost once more: it is decoded again only
// through decode_again, which the walk keeps for when no other member
// remains.
class member_tries {
public:
    // Decodes one thumbnail makes: a first try and max_further_decodes more.
    static constexpr uint32_t max_decodes = 1 + max_further_decodes;

    enum class outcome {
        thumbnail,       // decoded: the step holds the thumbnail
        no_picture,      // decoded: no picture
        decoded_before,  // not decoded: the member was, through another entry
        cut_before,      // not decoded: the search's share cut its decode short
        none_left,       // not decoded: the count is spent
    };

    member_tries(decode_step& step, thumbnail_trace* trace);
    // The same with the work account given, fresh: one of smaller bounds
    // for a fuzzer that must reach them quickly.
    member_tries(decode_step& step, thumbnail_trace* trace, const vek::linked_ptr<vek::work_account>& work);
    member_tries(const member_tries&) = delete;
    member_tries& operator=(const member_tries&) = delete;

    // The file the thumbnail is made from, to be read through the stream
    // returned: it tells the decode account which of the file's bytes each
    // decode reads. Once per thumbnail, before anything is read.
    vek::linked_ptr<vek::stream> watch(const vek::linked_ptr<vek::stream>& file);

    // Decodes the entry through the step, counted, unless the count is
    // spent or the member at its place was decoded already, or cut short
    // by the search's share. Tells the trace the verdict of what was
    // decoded, and decoded_before for what was not.
    outcome decode(const vek::linked_ptr<vek::archive_entry>& entry);
    // The same for the first member of the walk in archive order, which is
    // decoded even when a rule before it spent the count: it is what an
    // archive always gets, and a comic never gets less.
    outcome decode_first_member(const vek::linked_ptr<vek::archive_entry>& entry);
    // The first member of the walk once more, when the search's share cut
    // its decode short and no other member remains: decoded as
    // decode_first_member decodes, with the share in force.
    outcome decode_again(const vek::linked_ptr<vek::archive_entry>& entry);

    uint32_t decodes_left() const noexcept { return made < max_decodes ? max_decodes - made : 0; }
    uint32_t decodes_made() const noexcept { return made; }

    // The first try is over: the work account gives the search its smaller
    // share (work_account::begin_search).
    void begin_search() noexcept;
    // The search is over: what the first try left is in force again
    // (work_account::end_search), for the walk after a rule that found no
    // cover.
    void resume_first_try() noexcept;

    // Shared by every reader of the thumbnail, at every level.
    const vek::linked_ptr<vek::work_account>& work() const noexcept { return work_; }
    vek::decode_account& codecs() noexcept { return codecs_; }
    // The bytes of the watched file the decodes read, each once.
    const vek::byte_ranges& file_bytes_decoded() const noexcept { return *reads_; }
    decode_step& step() noexcept { return step_; }
    thumbnail_trace* trace() const noexcept { return trace_; }

private:
    outcome decode_at(const vek::linked_ptr<vek::archive_entry>& entry, bool again);
    static bool among(const vek::linked_ptr<const vek::member_place>* places, uint32_t count,
                      const vek::linked_ptr<const vek::member_place>& place) noexcept;

    decode_step& step_;
    thumbnail_trace* trace_;
    const vek::linked_ptr<vek::work_account> work_;
    vek::decode_account codecs_;
    const vek::linked_ptr<vek::byte_ranges> reads_;
    vek::linked_ptr<vek::recording_stream> file_;
    uint32_t made = 0;
    // The places of the members decoded, one more than the count for the
    // first member of a walk that a rule left no decode; and of those the
    // search's share cut short.
    vek::linked_ptr<const vek::member_place> decoded[max_decodes + 1];
    uint32_t remembered = 0;
    vek::linked_ptr<const vek::member_place> cut[max_decodes + 1];
    uint32_t cut_count = 0;
};

}  // namespace job
