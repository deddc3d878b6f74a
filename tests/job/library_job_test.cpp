// The job over RAR, 7z and tar archives read through libarchive: the same
// rules, counts and bounds as over ZIP archives, the format told by the
// content.

#include "job/make_thumbnail.h"

#include "job/member_tries.h"
#include "stream/exception.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/library_archives.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/job/header_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace library_testing;
using zip_testing::view_of;
using vek::walk_bound;

bytes png()
{
    return hand_made::png_file(3, 2, 8, 2, std::vector<hand_made::bytes>(2, hand_made::bytes(9)));
}

bytes cut_png()
{
    bytes p = png();
    p.resize(p.size() - 20);
    return p;
}

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

struct member {
    std::string name;
    bytes content;
};

// The same members in each format the library reads, and as a ZIP
// archive.
enum class format { rar4, rar5, seven_zip, tar, zip };
constexpr format library_formats[] = {format::rar4, format::rar5, format::seven_zip, format::tar};
const char* const format_names[] = {"RAR 4", "RAR 5", "7z", "tar", "ZIP"};

bytes archive_of(format f, const std::vector<member>& members)
{
    std::vector<rar_member> rar;
    std::vector<seven_zip_file> seven;
    std::vector<tar_member> tar;
    std::vector<zip_testing::zip_member> zip;
    for (const member& m : members) {
        rar.push_back(rar_file(m.name, m.content));
        seven.push_back({m.name, m.content, 0});
        tar.push_back(tar_file(m.name, m.content));
        zip.push_back(zip_testing::stored(m.name, m.content));
    }
    switch (f) {
    case format::rar4: return rar4_of(rar);
    case format::rar5: return rar5_of(rar);
    case format::seven_zip: return seven_zip_of(seven);
    case format::tar: return tar_of(tar);
    case format::zip: break;
    }
    return zip_testing::zip_of(zip);
}

struct trace : job::thumbnail_trace {
    std::vector<std::string> met_names;
    walk_bound bound = walk_bound::none;
    std::string library;
    uint64_t pages = 0;
    bool fell_back = false;
    void pages_listed(uint64_t pictures) override { pages = pictures; }
    void page_order_fell_back(page_order_fallback, int32_t) override { fell_back = true; }
    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict, const char*) override
    {
        met_names.push_back(zip_testing::name_of(*entry));
    }
    void stopped(ending, int32_t) override {}
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void read_by_library(const char* format) override { library = format; }
    void bound_reached(walk_bound which, const vek::linked_array<char>&) override
    {
        if (bound == walk_bound::none)
            bound = which;
    }
};

struct job_run {
    bool raised = false;
    std::string thumbnail;
    std::vector<std::string> decoded;
    trace told;
};

job_run run(const bytes& archive, job::cover_rule rule)
{
    job_run r;
    header_step step;
    try {
        make_thumbnail(view_of(archive), rule, step, &r.told);
    } catch (const vek::exception&) {
        r.raised = true;
    }
    r.thumbnail = step.thumbnail;
    r.decoded = step.decoded;
    return r;
}

// Pages stored out of order: a comic's cover is its first page by name,
// an archive's picture its first member, in every format alike.
TEST(library_job, the_rules_choose_as_over_zip)
{
    const std::vector<member> comic = {
        {"ComicInfo.xml", text("<ComicInfo/>")},
        {"page 10.png", png()},
        {"page 2.png", png()},
        {"pages.zip", zip_testing::zip_of({zip_testing::stored("page 1.png", png())})},
    };
    for (format f : {format::rar4, format::rar5, format::seven_zip, format::tar, format::zip}) {
        SCOPED_TRACE(format_names[int(f)]);
        const bytes archive = archive_of(f, comic);
        const job_run pages = run(archive, job::cover_rule::comic);
        EXPECT_EQ(pages.thumbnail, "page 2.png");
        const job_run walk = run(archive, job::cover_rule::first_picture);
        EXPECT_EQ(walk.thumbnail, "page 10.png");
        EXPECT_EQ(walk.decoded, (std::vector<std::string>{"ComicInfo.xml", "page 10.png"}));
        EXPECT_EQ(walk.told.library, f == format::zip ? "" : format_names[int(f)]);
    }
    // A ZIP member is walked in place; RAR, 7z and tar members are not
    // opened.
    for (format f : library_formats) {
        SCOPED_TRACE(format_names[int(f)]);
        const job_run inside = run(archive_of(f, {{"a.txt", text("a")}, comic.back()}), job::cover_rule::first_picture);
        EXPECT_EQ(inside.thumbnail, "pages.zip/page 1.png");
        const job_run nested =
            run(archive_of(f, {{"a.txt", text("a")}, {"inner.tar", tar_of({tar_file("p.png", png())})}}),
                job::cover_rule::first_picture);
        EXPECT_EQ(nested.thumbnail, "");
    }
}

// A solid RAR 5 archive is listed by its headers: libarchive would pass
// over each member by decompressing it, and a member stating 2^40 bytes
// would end its listing.
TEST(library_job, a_solid_rar5_is_listed_without_decompressing)
{
    rar_member huge = rar_file("a.bin", cut_png());
    huge.stated_size = uint64_t(1) << 40;
    const bytes archive = rar5_of({huge, rar_file("p1.png", png()), rar_file("p2.png", png())}, 0x0004);
    const job_run got = run(archive, job::cover_rule::comic);
    EXPECT_EQ(got.told.pages, 2u);
    // Reaching a page still means passing over the members before it.
    EXPECT_EQ(got.thumbnail, "");
}

// Nine pages that are none: the comic rule spends the count, and the walk
// after it decodes nothing a second time.
TEST(library_job, each_member_once_and_one_count)
{
    std::vector<member> pages;
    for (int i = 1; i <= 9; ++i)
        pages.push_back({"p0" + std::to_string(i) + ".png", cut_png()});
    pages.push_back({"z.png", png()});
    for (format f : library_formats) {
        SCOPED_TRACE(format_names[int(f)]);
        const job_run got = run(archive_of(f, pages), job::cover_rule::comic);
        EXPECT_EQ(got.thumbnail, "");
        EXPECT_EQ(got.decoded.size(), 9u);
        std::vector<std::string> sorted = got.decoded;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
}

// The hostile shapes end within the accounts, at once, whichever rule.
TEST(library_job, hostile_shapes_end_at_once)
{
    struct row {
        const char* what;
        bytes archive;
    };
    tar_member long_pax = tar_file("p.png", png());
    long_pax.pax = {{"path", std::string(8 << 20, 'n')}};
    rar_member huge = rar_file("a.png", cut_png());
    huge.stated_size = uint64_t(1) << 62;
    std::vector<tar_member> empty(100000, tar_file("e", {}));
    empty.push_back(tar_file("p.png", png()));
    const row rows[] = {
        // Not a multiple of 64 KiB: libarchive 3.6.2 cannot read the member
        // after one of those, whatever it is charged.
        {"a solid 7z whose first page comes after a gigabyte of zeros",
         seven_zip_of({{"a.bin", {}, (uint64_t(1) << 30) + 1}, {"p.png", png(), 0}})},
        {"a 7z declaring a 1.5 GiB dictionary", seven_zip_of({{"p.png", png(), 0}}, 37)},
        {"100,000 empty members", tar_of(empty)},
        {"a pax path of 8 MiB", tar_of({long_pax})},
        {"a RAR 5 header stating 2^62 bytes", rar5_of({huge, rar_file("b.png", cut_png())})},
    };
    for (const row& r : rows)
        for (job::cover_rule rule : {job::cover_rule::first_picture, job::cover_rule::comic}) {
            SCOPED_TRACE(std::string(r.what) + (rule == job::cover_rule::comic ? ", page order" : ""));
            const job_run got = run(r.archive, rule);
            EXPECT_EQ(got.thumbnail, "");
            // The page by name, and then the walk's first member.
            EXPECT_LE(got.decoded.size(), rule == job::cover_rule::comic ? 2u : 1u);
        }
}

}  // namespace
