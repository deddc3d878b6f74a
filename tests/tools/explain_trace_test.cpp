#include "tools/explain_trace.h"

#include "stream/memory_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using verdict = thumbnail_trace::verdict;
using ending = thumbnail_trace::ending;

void meet(explain_trace& trace, const char* name, verdict v)
{
    trace.met(vek::linked_ptr<vek::archive_entry>(new vek::archive_entry(
                  vek::linked_ptr<vek::stream>(new vek::memory_stream()), vek::linked_array<char>(name))),
              v, nullptr);
}

void route(explain_trace& trace, const char* archive, const char* reason)
{
    trace.central_directory_route(vek::linked_array<char>(archive), reason);
}

TEST(explain_trace, tells_each_route_where_it_began)
{
    explain_trace plain;
    meet(plain, "a.png", verdict::thumbnail);
    EXPECT_EQ(plain.route_header(), "read from the first byte");
    EXPECT_TRUE(plain.route_lines(0).empty());

    explain_trace trace;
    route(trace, "", "the archive does not start with a record");
    meet(trace, "readme.txt", verdict::no_picture);
    meet(trace, "notes.md", verdict::no_picture_name);
    route(trace, "inner.zip", "member 2 uses a data descriptor");
    meet(trace, "inner.zip/p.png", verdict::thumbnail);
    EXPECT_EQ(trace.route_header(),
              "read through the central directory, because the archive does not start with a record");
    EXPECT_TRUE(trace.route_lines(0).empty());  // said by the header
    EXPECT_EQ(trace.route_lines(2),
              std::vector<std::string>{
                  "inner.zip: read through the central directory, because member 2 uses a data descriptor"});
    EXPECT_EQ(trace.tried(), 2u);

    explain_trace later;
    meet(later, "a.txt", verdict::no_picture);
    route(later, "", "member 2 uses a data descriptor");
    EXPECT_EQ(later.route_header(), "read from the first byte");
    EXPECT_EQ(later.route_lines(1),
              std::vector<std::string>{
                  "from here read through the central directory, because member 2 uses a data descriptor"});
}

TEST(explain_trace, the_listing_walk_adds_only_what_the_job_did_not_see)
{
    struct row {
        const char* what;
        bool ended;
        ending how;
        size_t routes_after;  // changes of route kept at index 2
    };
    const row rows[] = {
        {"the job stopped at its thumbnail", false, ending::end_of_archive, 1},
        {"the job spent its tries", true, ending::tries_spent, 1},
        {"the job walked to the end", true, ending::end_of_archive, 0},
        {"the job's walk failed", true, ending::walk_failed, 0},
    };
    for (const row& r : rows) {
        explain_trace trace;
        meet(trace, "a.txt", verdict::no_picture);
        route(trace, "", "member 2 uses a data descriptor");
        meet(trace, "b.png", verdict::no_picture);
        if (r.ended)
            trace.stopped(r.how, 0);
        // The listing walk meets the same change again, then goes on past
        // the job's entries.
        for (size_t listed = 0; listed <= 2; ++listed) {
            trace.listing(listed);
            if (listed == 1)
                route(trace, "", "member 2 uses a data descriptor");
            if (listed == 2)
                route(trace, "c.zip", "the archive does not start with a record");
        }
        EXPECT_EQ(trace.route_lines(1).size(), 1u) << r.what;
        EXPECT_EQ(trace.route_lines(2).size(), r.routes_after) << r.what;
    }
}

// The bound that ended each walk is said with where it ended; a descent
// the nesting bound stopped is a line before that entry, said once.
TEST(explain_trace, says_which_bound_ended_the_walk)
{
    struct row {
        vek::walk_bound which;
        const char* where;
        const char* words;
    };
    const row rows[] = {
        {vek::walk_bound::none, "", "the walk reached the end of the archive"},
        {vek::walk_bound::records, "flood.zip", "the walk stopped at the bound of 1048576 records, in flood.zip"},
        {vek::walk_bound::idle_input, "",
         "the walk stopped at the bound of 4 MiB of deflate input that inflates to nothing"},
        {vek::walk_bound::record_bytes, "big.zip",
         "the walk stopped at the bound of 256 MiB of record bytes read, in big.zip"},
        {vek::walk_bound::search_share, "a.zip/b.zip",
         "the search for a later picture stopped at its share of the work, in a.zip/b.zip"},
        {vek::walk_bound::inflated_bytes, "", "the walk reached the end of what 512 MiB inflated let it read"},
    };
    for (const row& r : rows) {
        explain_trace trace;
        meet(trace, "a.txt", verdict::no_picture);
        if (r.which != vek::walk_bound::none)
            trace.bound_reached(r.which, vek::linked_array<char>(r.where));
        trace.stopped(ending::end_of_archive, 0);
        EXPECT_EQ(trace.job_end(), r.words);
        EXPECT_EQ(trace.job_bound(), r.which);
        // The listing walk keeps its own.
        trace.listing(1);
        EXPECT_EQ(trace.listing_end(), "the walk reached the end of the archive");
        if (r.which != vek::walk_bound::none)
            trace.bound_reached(r.which, vek::linked_array<char>(r.where));
        EXPECT_EQ(trace.listing_end(), r.words);
    }

    explain_trace deep;
    deep.bound_reached(vek::walk_bound::nesting, vek::linked_array<char>("q.zip/q.zip"));
    meet(deep, "q.zip/q.zip", verdict::no_picture);
    deep.stopped(ending::end_of_archive, 0);
    for (size_t listed = 0; listed <= 1; ++listed) {
        deep.listing(listed);
        if (listed == 0)
            deep.bound_reached(vek::walk_bound::nesting, vek::linked_array<char>("q.zip/q.zip"));
    }
    EXPECT_EQ(deep.route_lines(0),
              std::vector<std::string>{"q.zip/q.zip: not walked as an archive: archives nest at most 16 levels"});
    EXPECT_EQ(deep.job_end(), "the walk reached the end of the archive");
}

// Pages the comic rule tries are kept apart from the walk that may follow
// it, so that the walk's listing and its count of tries stay its own.
TEST(explain_trace, keeps_the_pages_tried_apart_from_the_walk)
{
    using fallback = thumbnail_trace::page_order_fallback;
    explain_trace trace;
    EXPECT_FALSE(trace.page_order_tried());
    trace.pages_listed(12);
    meet(trace, "p1.png", verdict::no_picture);
    trace.page_unreadable("p2.png", int32_t(0x8007000Du));
    trace.page_order_fell_back(fallback::no_page_decoded, 0);
    meet(trace, "readme.txt", verdict::no_picture);
    meet(trace, "p1.png", verdict::no_picture);

    EXPECT_TRUE(trace.page_order_tried());
    EXPECT_TRUE(trace.fell_back());
    EXPECT_EQ(trace.pictures(), 12u);
    ASSERT_EQ(trace.pages().size(), 2u);
    EXPECT_EQ(trace.pages()[0].name, "p1.png");
    EXPECT_FALSE(trace.pages()[0].cover);
    EXPECT_TRUE(trace.pages()[1].unreadable);
    EXPECT_EQ(trace.decisions().size(), 2u);
    EXPECT_EQ(trace.tried(), 2u);
    EXPECT_EQ(trace.fallback_reason(), "none of the pages tried is a picture");

    struct row {
        fallback why;
        int32_t code;
        const char* reason;
    };
    const row rows[] = {
        {fallback::no_directory, 0, "the archive has no central directory to list its pages"},
        {fallback::damaged_directory, int32_t(0x8007000Du), "its central directory is damaged (0x8007000D)"},
        {fallback::no_pictures, 0, "no member at its top level is named like a picture"},
    };
    for (const row& r : rows) {
        explain_trace before_any_page;
        before_any_page.page_order_fell_back(r.why, r.code);
        EXPECT_EQ(before_any_page.fallback_reason(), r.reason);
        EXPECT_TRUE(before_any_page.pages().empty());
    }
}

}  // namespace
