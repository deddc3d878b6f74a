// The thumbnail job on its own, with the stand-in decode step: which
// members it decodes, how often, and under which bounds.

#include "job/make_thumbnail.h"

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
        r.found = make_thumbnail(view_of(archive), rule, step, &r.trace);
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

TEST(make_thumbnail, decodes_each_member_once_on_any_route)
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
TEST(make_thumbnail, a_comic_gets_what_an_archive_gets)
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
TEST(make_thumbnail, the_search_has_the_smaller_share_on_every_route)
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
TEST(make_thumbnail, hostile_shapes_end_at_a_bound)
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

// A PNG that states a frame of width x height RGB pixels (3 bytes each to
// its codec) ahead of padding bytes; whole when it ends in IEND, otherwise
// cut short and no picture.
bytes stating_png(uint32_t width, uint32_t height, const bytes& padding, bool whole)
{
    bytes p = hand_made::png_head(width, height, 8, 2);
    hand_made::png_chunk(p, "pAdd", padding);
    hand_made::png_chunk(p, "IDAT", bytes(16));
    if (whole)
        hand_made::png_chunk(p, "IEND", {});
    return p;
}

bytes random_bytes(size_t count)
{
    bytes out(count);
    uint32_t x = 2463534242u;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return out;
}

// What a job spent, from the tries it ran with.
struct job_accounts {
    job_run run;
    uint64_t inflated = 0;  // by the first try and the searches
    uint64_t held = 0;      // what the decode account admitted
    uint64_t allowance = 0;
};

job_accounts run_counted(const bytes& archive, job::cover_rule rule)
{
    job_accounts a;
    header_step step;
    job::member_tries tries(step, &a.run.trace);
    try {
        a.run.found = make_thumbnail(view_of(archive), rule, tries);
    } catch (const vek::exception& e) {
        a.run.raised = true;
        a.run.code = uint32_t(e.hresult);
    }
    a.run.thumbnail = step.thumbnail;
    a.run.decoded = step.decoded;
    a.inflated = tries.work()->inflated_spent();
    a.held = tries.codecs().held();
    a.allowance = tries.codecs().allowance();
    return a;
}

// What a member's cache takes in while it is decoded is held beside what
// its codec holds: a deflated picture read to its end stops where the
// decode account does, and is cut short.
TEST(make_thumbnail, a_cache_stops_at_the_decode_account)
{
    // 4500 x 4500 RGB: 57.9 MiB held, and 8 MiB inflated beside it.
    const zip_member large = deflated("large.png", stating_png(64, 64, bytes(8 * mib), true), 1);
    const zip_member holding = stored("holding.png", stating_png(4500, 4500, bytes(16), false));
    struct row {
        const char* what;
        bytes archive;
        std::string thumbnail;
    };
    const row rows[] = {
        {"alone, within the floor", zip_of({large}), "large.png"},
        {"after a codec that holds most of it", zip_of({holding, large}), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const job_accounts got = run_counted(r.archive, job::cover_rule::first_picture);
        EXPECT_EQ(got.run.thumbnail, r.thumbnail);
        EXPECT_EQ(got.run.decoded.back(), "large.png");
        EXPECT_LE(got.held, vek::decode_account::floor);
    }
}

// The walk after a rule that found no cover has what the rule's first try
// left, not the first try's share anew: what the first page inflated
// stays spent.
TEST(make_thumbnail, the_walk_after_a_rule_has_what_the_first_try_left)
{
    const zip_member page = deflated("1.png", stating_png(64, 64, bytes(20 * mib), false), 1);
    const zip_member inner = deflated("inner.zip", zip_of({stored("Thumbs.db", bytes(30 * mib))}), 1);
    const bytes archive = zip_of({inner, page});
    const job_accounts walked = run_counted(archive, job::cover_rule::first_picture);
    const job_accounts comic = run_counted(archive, job::cover_rule::comic);
    EXPECT_EQ(comic.run.decoded, std::vector<std::string>{"1.png"});
    // The page inflated once, as the walk's search or as the comic's first
    // try, and the walk passed over the inner archive's 30 MiB; the walk
    // after the rule opens the page anew for its first bytes.
    EXPECT_GT(walked.inflated, 50 * mib);
    EXPECT_GE(comic.inflated, walked.inflated);
    EXPECT_LT(comic.inflated, walked.inflated + 4096);
}

// A decode the search's share cut short is not made again with more while
// another member may give the thumbnail; it is, last, when none does.
TEST(make_thumbnail, a_decode_the_search_cut_short_waits_for_the_walks_end)
{
    const zip_member large = deflated("large.png", stating_png(64, 64, bytes(40 * mib), true), 1);
    const zip_member none = stored("1.png", cut_png());
    struct row {
        const char* what;
        bytes archive;
        std::string thumbnail;
        std::vector<std::string> decoded;
    };
    const row rows[] = {
        {"another picture after it", zip_of({large, none, stored("z.png", png())}), "z.png",
         {"1.png", "large.png", "z.png"}},
        {"no other picture", zip_of({large, none}), "large.png", {"1.png", "large.png", "large.png"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const job_accounts got = run_counted(r.archive, job::cover_rule::comic);
        EXPECT_EQ(got.run.thumbnail, r.thumbnail);
        EXPECT_EQ(got.run.decoded, r.decoded);
        // Cut once by the search's 32 MiB, whole once with the first try's.
        EXPECT_LE(got.inflated, r.thumbnail == "z.png" ? 33 * mib : 73 * mib);
    }
}

// Place B's local header and data inside A's data: the two entries name
// overlapping bytes of the file. A is a PNG whose padding holds B.
bytes overlapping_pictures(uint32_t a_side, uint32_t b_side, size_t a_padding, size_t b_padding)
{
    const bytes b_data = stating_png(b_side, b_side, bytes(b_padding), true);
    zip_member b = stored("2.png", b_data);
    bytes inside;
    append_local_header(inside, b);
    const size_t b_header_in_padding = 0;
    inside.insert(inside.end(), b_data.begin(), b_data.end());
    inside.resize(a_padding, 0);
    const zip_member a = stored("1.png", stating_png(a_side, a_side, inside, false));
    bytes out;
    append_local_header(out, a);
    // A's data: signature, IHDR (8 + 25 bytes), then the padding chunk's
    // length and type before its bytes.
    const size_t b_at = out.size() + 8 + 25 + 8 + b_header_in_padding;
    out.insert(out.end(), a.data.begin(), a.data.end());
    const size_t directory = out.size();
    append_central_header(out, a, 0);
    append_central_header(out, b, uint32_t(b_at));
    append_end_record(out, 2, uint32_t(out.size() - directory), uint32_t(directory));
    return out;
}

// The allowance grows by the bytes of the file the decodes read, each
// once: entries that name overlapping bytes, or members of one deflated
// archive, do not count them again, and a member's bytes no decode read do
// not count.
TEST(make_thumbnail, the_allowance_counts_each_byte_of_the_file_once)
{
    // A: 2 MiB stating 5900 x 5900 (99.6 MiB) held, and B inside it, 1 MiB
    // stating 4000 x 3000 (34.3 MiB): both fit 64 x 3 MiB, not 64 x 2 MiB.
    const bytes overlapping = overlapping_pictures(5900, 4000, 2 * mib, 1 * mib);
    {
        const job_accounts got = run_counted(overlapping, job::cover_rule::comic);
        EXPECT_EQ(got.run.decoded, (std::vector<std::string>{"1.png", "2.png"}));
        EXPECT_EQ(got.run.thumbnail, "");
        EXPECT_LE(got.allowance, 64 * (overlapping.size() + 0));
    }
    // A deflated archive of 1.2 MiB of noise (passed over unread by the
    // decodes), then two pictures of zeros, each stating 4500 x 4500
    // (57.9 MiB): each member may claim the whole archive's compressed
    // bytes, but only once for both.
    const bytes inner = zip_of({stored("Thumbs.db", random_bytes(mib + mib / 5)),
                                stored("a.png", stating_png(4500, 4500, bytes(mib), false)),
                                stored("b.png", stating_png(4500, 4500, bytes(mib), true))});
    const bytes nested = zip_of({deflated("inner.zip", inner, 1)});
    {
        const job_accounts got = run_counted(nested, job::cover_rule::first_picture);
        EXPECT_EQ(got.run.decoded, (std::vector<std::string>{"inner.zip/a.png", "inner.zip/b.png"}));
        EXPECT_EQ(got.run.thumbnail, "");
        EXPECT_LE(got.held, 64 * nested.size());
    }
    // The bytes a decode read count for every decode after it: 2 MiB read
    // allow a small member's 6000 x 5500 frame (94.4 MiB) beside them.
    const bytes after_read = zip_of({stored("read.png", stating_png(64, 64, bytes(2 * mib), false)),
                                     stored("small.png", stating_png(6000, 5500, bytes(16), true))});
    EXPECT_EQ(run_counted(after_read, job::cover_rule::first_picture).run.thumbnail, "small.png");
    // Either alone is a picture.
    const bytes alone = zip_of({deflated("inner.zip", zip_of({stored("Thumbs.db", random_bytes(mib + mib / 5)),
                                                                  stored("b.png", stating_png(4500, 4500, bytes(mib), true))}),
                                         1)});
    EXPECT_EQ(run_counted(alone, job::cover_rule::first_picture).run.thumbnail, "inner.zip/b.png");
}

// Without the decoders' list no rule gets past the first member.
TEST(make_thumbnail, without_the_decoders_list_only_the_first_member_is_tried)
{
    const bytes archive = zip_of({stored("a.txt", "text"), stored("b.png", png())});
    for (job::cover_rule rule : {job::cover_rule::first_picture, job::cover_rule::comic}) {
        header_step step;
        step.names_given = false;
        job_trace trace;
        EXPECT_FALSE(make_thumbnail(view_of(archive), rule, step, &trace));
        EXPECT_EQ(step.decoded, std::vector<std::string>{"a.txt"});
        EXPECT_EQ(trace.how, job::thumbnail_trace::ending::no_decoder_list);
    }
}

}  // namespace
