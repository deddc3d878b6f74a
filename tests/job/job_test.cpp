// The thumbnail job on its own, with the stand-in decode step: which
// members it decodes, how often, and under which bounds.

#include "job/find_thumbnail.h"

#include "job/member_tries.h"
#include "stream/exception.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/zip_bombs.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/job/header_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zip_testing;
using vek::walk_bound;

// A small PNG, whole.
bytes png(uint32_t width = 3, uint32_t height = 2)
{
    return hand_made::png_file(width, height, 8, 2, std::vector<hand_made::bytes>(height, hand_made::bytes(width * 3)));
}

// The same cut short before its last chunk: no picture, to a codec and to
// the stand-in.
bytes cut_png(uint32_t width = 3, uint32_t height = 2)
{
    bytes p = png(width, height);
    p.resize(p.size() - 20);
    return p;
}

// A whole PNG of about `mebibytes` MiB: a chunk of zeros between its pixels
// and its end.
bytes large_png(uint64_t mebibytes)
{
    bytes p = png();
    const bytes end(p.end() - 12, p.end());
    p.resize(p.size() - 12);
    const uint32_t length = uint32_t(mebibytes * mib);
    hand_made::put32be(p, length);
    p.insert(p.end(), {'p', 'A', 'd', 'd'});
    p.resize(p.size() + length + 4, 0);
    p.insert(p.end(), end.begin(), end.end());
    return p;
}

// Told what the job does: the entries met and their verdicts, the bound
// that ended the walk.
struct job_trace : job::thumbnail_trace {
    std::vector<std::string> met_names;
    std::vector<verdict> verdicts;
    walk_bound bound = walk_bound::none;
    bool stopped_told = false;
    ending how = ending::end_of_archive;

    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char*) override
    {
        met_names.push_back(name_of(*entry));
        verdicts.push_back(v);
    }
    void stopped(ending h, int32_t) override
    {
        stopped_told = true;
        how = h;
    }
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void bound_reached(walk_bound which, const vek::linked_array<char>&) override
    {
        if (bound == walk_bound::none)
            bound = which;
    }

    size_t count(verdict v) const { return size_t(std::count(verdicts.begin(), verdicts.end(), v)); }
};

struct job_run {
    bool raised = false;
    uint32_t code = 0;
    bool found = false;
    std::string thumbnail;             // the member the thumbnail is made from
    std::vector<std::string> decoded;  // every decode, in order
    job_trace trace;
};

job_run run(const bytes& archive, job::cover_rule rule)
{
    job_run r;
    header_step step;
    try {
        r.found = find_thumbnail(view_of(archive), rule, step, &r.trace);
    } catch (const vek::exception& e) {
        r.raised = true;
        r.code = uint32_t(e.hresult);
    }
    r.thumbnail = step.thumbnail;
    r.decoded = step.decoded;
    return r;
}

bool each_once(const std::vector<std::string>& names)
{
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// Nine pages, each named like a picture and none a picture, numbered so
// that page order is archive order.
std::vector<zip_member> nine_cut_pages(const std::string& prefix = "p0")
{
    std::vector<zip_member> pages;
    for (int i = 1; i <= 9; ++i)
        pages.push_back(deflated(prefix + std::to_string(i) + ".png", cut_png(64, 64)));
    return pages;
}

// One stored PNG, cut short, named by nine directory entries; its local
// header says its sizes follow the data, so the walk from the first byte
// goes on through the directory and meets all nine.
bytes one_picture_named_nine_times()
{
    zip_member m = stored("p.png", cut_png(64, 64));
    m.flags = 8;
    return overlapping_archive(m, 9);
}

// The same one level down: an archive holding the picture, named nine times.
bytes one_archive_named_nine_times()
{
    zip_member m = stored("inner.zip", zip_of({stored("p.png", cut_png(64, 64))}));
    m.flags = 8;
    return overlapping_archive(m, 9);
}

TEST(find_thumbnail, decodes_each_member_once_on_any_route)
{
    std::vector<zip_member> twelve = nine_cut_pages();
    for (int i = 10; i <= 12; ++i)
        twelve.push_back(stored("p" + std::to_string(i) + ".png", "no picture"));
    twelve.push_back(stored("z.png", png()));  // after twelve pages in both orders
    struct row {
        const char* what;
        bytes archive;
        job::cover_rule rule;
        size_t decodes;
        std::string thumbnail;
    };
    const row rows[] = {
        {"nine pages cut short", zip_of(nine_cut_pages()), job::cover_rule::first_picture, 9, ""},
        {"nine pages cut short, page order", zip_of(nine_cut_pages()), job::cover_rule::comic, 9, ""},
        {"one member named nine times", one_picture_named_nine_times(), job::cover_rule::first_picture, 1, ""},
        {"one member named nine times, page order", one_picture_named_nine_times(), job::cover_rule::comic, 1, ""},
        {"an archive holding it named nine times", one_archive_named_nine_times(), job::cover_rule::first_picture, 1, ""},
        // Alike places in different archives are different members.
        {"two archives holding one at their start",
         zip_of({stored("a.zip", zip_of({stored("p.png", cut_png())})), stored("b.zip", zip_of({stored("p.png", cut_png())}))}),
         job::cover_rule::first_picture, 2, ""},
        // The rule's nine pages are the walk's first nine: the count is
        // spent once, whichever rule spends it.
        {"thirteen, the picture last", zip_of(twelve), job::cover_rule::first_picture, 9, ""},
        {"thirteen, the picture last, page order", zip_of(twelve), job::cover_rule::comic, 9, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const job_run got = run(r.archive, r.rule);
        EXPECT_FALSE(got.raised);
        EXPECT_EQ(got.thumbnail, r.thumbnail);
        EXPECT_EQ(got.decoded.size(), r.decodes);
        EXPECT_TRUE(each_once(got.decoded));
        // Each entry met again is told, not decoded.
        EXPECT_EQ(got.trace.count(job::thumbnail_trace::verdict::no_picture), got.decoded.size());
        // The walk past the count stops there, rather than walk on.
        if (r.archive == zip_of(twelve)) {
            EXPECT_EQ(got.trace.how, job::thumbnail_trace::ending::tries_spent);
        }
    }

    // What the rule decoded is told to the walk's trace as decoded before.
    const job_run named_nine = run(one_picture_named_nine_times(), job::cover_rule::comic);
    EXPECT_EQ(named_nine.trace.count(job::thumbnail_trace::verdict::decoded_before), 8u + 9u);
}

// The count and the members decoded, as every rule meets them: a rule
// after another decodes only what is left, and the walk's first member
// besides.
TEST(member_tries, one_count_and_one_decode_per_member_for_every_rule)
{
    std::vector<zip_member> members;
    for (int i = 0; i < 11; ++i)
        members.push_back(stored(std::to_string(i) + ".png", cut_png()));
    const bytes archive = zip_of(members);
    std::vector<vek::linked_ptr<vek::archive_entry>> entries;
    {
        vek::zip_archive_iterator walk;
        walk.push(root_reader(view_of(archive)));
        for (vek::linked_ptr<vek::archive_entry> e = walk.next(); e; e = walk.next())
            entries.push_back(e);
    }
    ASSERT_EQ(entries.size(), 11u);
    const vek::linked_ptr<vek::archive_entry> again = [&] {
        vek::zip_archive_iterator walk;
        walk.push(root_reader(view_of(archive)));
        return walk.next();
    }();

    using outcome = job::member_tries::outcome;
    header_step step;
    job::member_tries tries(step, nullptr);
    EXPECT_EQ(tries.decode(entries[0]), outcome::no_picture);
    EXPECT_EQ(tries.decode(again), outcome::decoded_before);  // the same member, read anew
    for (size_t i = 1; i < 9; ++i)
        EXPECT_EQ(tries.decode(entries[i]), outcome::no_picture);
    EXPECT_EQ(tries.decodes_left(), 0u);
    EXPECT_EQ(tries.decode(entries[9]), outcome::none_left);
    EXPECT_EQ(tries.decode_first_member(entries[9]), outcome::no_picture);
    EXPECT_EQ(tries.decode_first_member(entries[10]), outcome::none_left);
    EXPECT_EQ(step.decoded.size(), 10u);
}

// After a rule that found no cover, the walk's first member is decoded
// even when the rule spent the count, with the bounds the rule's first try
// had: a comic gets what the same bytes give as an archive.
TEST(find_thumbnail, a_comic_gets_what_an_archive_gets)
{
    // An archive inside whose 40 MiB Thumbs.db only the first try's share
    // can pass over, then the cover, then nine pages that are none, first
    // by name.
    std::vector<zip_member> members = {
        deflated("inner.zip", zip_of({stored("Thumbs.db", bytes(40 * mib))}), 1),
        stored("cover.png", png()),
    };
    for (const zip_member& page : nine_cut_pages("0"))
        members.push_back(page);
    const bytes archive = zip_of(members);
    for (job::cover_rule rule : {job::cover_rule::first_picture, job::cover_rule::comic}) {
        SCOPED_TRACE(int(rule));
        const job_run got = run(archive, rule);
        EXPECT_EQ(got.thumbnail, "cover.png");
        EXPECT_EQ(got.decoded.size(), rule == job::cover_rule::comic ? 10u : 1u);
        EXPECT_EQ(got.trace.bound, walk_bound::none);
    }

    // The same when the rule decoded nothing: its pages, first by name, are
    // directory entries whose local headers are not there.
    zip_builder b;
    b.add(members[0]);
    b.add(members[1]);
    bytes unreadable_pages = b.finish();
    const size_t directory = b.central_offsets[0];
    unreadable_pages.resize(directory);
    append_central_header(unreadable_pages, members[0], uint32_t(b.local_offsets[0]));
    append_central_header(unreadable_pages, members[1], uint32_t(b.local_offsets[1]));
    for (const zip_member& page : nine_cut_pages("0"))
        append_central_header(unreadable_pages, page, 1);
    append_end_record(unreadable_pages, 11, uint32_t(unreadable_pages.size() - directory), uint32_t(directory));
    const job_run got = run(unreadable_pages, job::cover_rule::comic);
    EXPECT_EQ(got.thumbnail, "cover.png");
    EXPECT_EQ(got.decoded.size(), 1u);
}

// The search past the first try has the smaller share, in the walk and in
// the comic rule alike: a picture that inflates past it is cut short there,
// and is whole as a first try.
TEST(find_thumbnail, the_search_has_the_smaller_share_on_every_route)
{
    const zip_member large = deflated("large.png", large_png(40), 1);
    struct row {
        const char* what;
        bytes archive;
        job::cover_rule rule;
        std::string thumbnail;
    };
    const row rows[] = {
        {"as the first try", zip_of({large}), job::cover_rule::first_picture, "large.png"},
        {"in the walk's search", zip_of({stored("a.txt", "text"), large}), job::cover_rule::first_picture, ""},
        {"as the first page", zip_of({large}), job::cover_rule::comic, "large.png"},
        {"as the second page", zip_of({stored("1.png", cut_png()), large}), job::cover_rule::comic, ""},
        // Cut short there, it is no verdict on the member: the walk's first
        // try decodes it whole.
        {"as the second page and the first member", zip_of({large, stored("1.png", cut_png())}),
         job::cover_rule::comic, "large.png"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const job_run got = run(r.archive, r.rule);
        EXPECT_EQ(got.thumbnail, r.thumbnail);
        if (r.thumbnail.empty()) {
            EXPECT_EQ(got.trace.bound, walk_bound::search_share);
        }
    }
}

// Each shape of hostile work ends at a bound of the thumbnail's account
// after a few entries, not after the thousands of them it names.
TEST(find_thumbnail, hostile_shapes_end_at_a_bound)
{
    struct row {
        const char* what;
        bytes (*build)();
        walk_bound ended;
        size_t most_entries;
        bool first_try;  // whether a member is left for the first try
    };
    const row rows[] = {
        {"empty blocks named 10,000 times", empty_blocks_bomb, walk_bound::idle_input, 1, false},
        {"empty fixed-code blocks named 10,000 times", empty_fixed_blocks_bomb, walk_bound::idle_input, 1, false},
        {"the same inside a deflated archive",
         [] { return zip_of({archive_member("inner.zip", empty_blocks_named_again(400, 6 * mib))}); },
         walk_bound::idle_input, 1, false},
        {"16^4 nested copies of 4 GiB of zeros", nested_bomb, walk_bound::search_share, 16, true},
        {"extra fields of 16,380 blocks", [] { return extra_blocks_bomb(); }, walk_bound::search_share, 300, true},
    };
    for (const row& r : rows)
        for (job::cover_rule rule : {job::cover_rule::first_picture, job::cover_rule::comic}) {
            SCOPED_TRACE(std::string(r.what) + (rule == job::cover_rule::comic ? ", page order" : ""));
            const job_run got = run(r.build(), rule);
            // With no member for the first try the job raises, as for an
            // archive of housekeeping only.
            EXPECT_EQ(got.raised, !r.first_try);
            EXPECT_EQ(got.code, r.first_try ? 0u : 0x80070103u);
            EXPECT_FALSE(got.found);
            EXPECT_EQ(got.trace.bound, r.ended);
            EXPECT_LE(got.trace.met_names.size(), r.most_entries);
            EXPECT_LE(got.decoded.size(), size_t(job::member_tries::max_decodes));
        }
}

// Without the decoders' list no rule gets past the first member.
TEST(find_thumbnail, without_the_decoders_list_only_the_first_member_is_tried)
{
    const bytes archive = zip_of({stored("a.txt", "text"), stored("b.png", png())});
    for (job::cover_rule rule : {job::cover_rule::first_picture, job::cover_rule::comic}) {
        header_step step;
        step.names_given = false;
        job_trace trace;
        EXPECT_FALSE(find_thumbnail(view_of(archive), rule, step, &trace));
        EXPECT_EQ(step.decoded, std::vector<std::string>{"a.txt"});
        EXPECT_EQ(trace.how, job::thumbnail_trace::ending::no_decoder_list);
    }
}

}  // namespace
