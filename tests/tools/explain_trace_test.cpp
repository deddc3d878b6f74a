/*
 * Reports the events of a thumbnail job to an explain_trace by hand and checks both what the trace
 * keeps and the lines explanation() makes of it. No archive is read: the entries are built in
 * memory, and the order of the calls plays the part of the job. That order matters, since a route,
 * a bound, a missing decoder or an unfinished decode is reported before the entry it belongs to,
 * and stopped() comes after the last entry. The expected strings are the wording itself, so a
 * change of wording has to be made here too.
 */
#include "tools/explain_trace.h"
#include "tools/explanation.h"

#include "stream/caching_stream.h"
#include "stream/memory_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using verdict = job::thumbnail_trace::verdict;
using ending = job::thumbnail_trace::ending;

// Reports one entry with its verdict. The entry lies over an empty memory stream, which is why the
// walk's lines for these entries say 0 bytes. The rule is the name of the housekeeping rule that
// matched and stays null for other verdicts.
void meet(explain_trace& trace, const char* name, verdict v, const char* rule = nullptr)
{
    trace.met(vek::linked_ptr<vek::archive_entry>(new vek::archive_entry(
                  vek::linked_ptr<vek::stream>(new vek::memory_stream()), vek::linked_array<char>(name))),
              v, rule);
}

// Reports a switch to the central directory. An empty archive name means the outermost archive; a
// nested one is given by its path, which then starts the line.
void route(explain_trace& trace, const char* archive, const char* reason)
{
    trace.central_directory_route(vek::linked_array<char>(archive), reason);
}

// Whether a line of the text holds the words.
bool says(const std::vector<std::string>& lines, const std::string& words)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(words) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A route reported for the outer archive before its first entry becomes the header. One reported
// later is a line of its own, kept under the number of entries met before it, so that a listing
// can put it in front of the entry it applies to.
TEST(explain_trace, tells_each_route_where_it_began)
{
    explain_trace plain;
    meet(plain, "a.png", verdict::thumbnail);
    EXPECT_EQ(plain.route_header(), "read from the first byte");
    EXPECT_TRUE(plain.route_lines(0).empty());

    explain_trace trace;
    // Comes before any entry, so the header tells it and route_lines(0) stays empty.
    route(trace, "", "the archive does not start with a record");
    meet(trace, "readme.txt", verdict::no_picture);
    meet(trace, "notes.md", verdict::no_picture_name);
    // Two entries have been met by now, so this line is found under 2, with the nested archive's
    // name in front.
    route(trace, "inner.zip", "member 2 uses a data descriptor");
    meet(trace, "inner.zip/p.png", verdict::thumbnail);
    EXPECT_EQ(trace.route_header(),
              "read through the central directory, because the archive does not start with a record");
    EXPECT_TRUE(trace.route_lines(0).empty());  // said by the header
    EXPECT_EQ(trace.route_lines(2),
              std::vector<std::string>{
                  "inner.zip: read through the central directory, because member 2 uses a data descriptor"});
    // readme.txt and p.png were decoded. notes.md was passed over for its name alone and does not
    // count as a try.
    EXPECT_EQ(trace.tried(), 2u);

    explain_trace later;
    meet(later, "a.txt", verdict::no_picture);
    // The outer archive again, but after an entry: the walk did begin at the first byte, so the
    // header stays and the line says "from here".
    route(later, "", "member 2 uses a data descriptor");
    EXPECT_EQ(later.route_header(), "read from the first byte");
    EXPECT_EQ(later.route_lines(1),
              std::vector<std::string>{
                  "from here read through the central directory, because member 2 uses a data descriptor"});
}

// A reading source that counts what is pulled from it, and knows its bound
// without reading.
class counting_source : public vek::readable {
public:
    // The bound is a copy and the total a reference, so the test can still see what was pulled
    // once a stream owns the source.
    explicit counting_source(uint64_t bound, uint64_t& pulled) : bound(bound), pulled(pulled) {}
    // Gives up to count bytes and lowers the bound by as many, so remaining_bound() is what is
    // left and not the full size.
    uint64_t read(void* buffer, uint64_t count) override
    {
        const uint64_t n = count < bound ? count : bound;
        std::fill_n(static_cast<char*>(buffer), size_t(n), 'x');
        bound -= n;
        pulled += n;
        return n;
    }
    uint64_t remaining_bound() override { return bound; }

private:
    uint64_t bound;
    uint64_t& pulled;
};

// A member's size is what its records declare, read off its stream's bound:
// a deflated member is never inflated to learn it.
TEST(explain_trace, takes_each_size_from_the_records_without_reading)
{
    // Declared before the stream whose source refers to it, so it is destroyed after that stream.
    uint64_t pulled = 0;
    const vek::linked_ptr<vek::stream> deflated(
        new vek::caching_stream(vek::linked_ptr<vek::readable>(new counting_source(5000000, pulled))));
    explain_trace trace;
    // Nothing has been read yet, so the size can come only from the source's bound of 5000000.
    trace.met(vek::linked_ptr<vek::archive_entry>(new vek::archive_entry(deflated, vek::linked_array<char>("big.bin"))),
              verdict::no_picture_name, nullptr);
    char bytes[10];
    // Lowers the source's own bound to 4999990. The second entry, over the same stream, must still
    // be given 5000000: the 10 bytes already read plus what remains.
    deflated->read(bytes, sizeof bytes);  // what the job read of it stays counted
    trace.met(vek::linked_ptr<vek::archive_entry>(new vek::archive_entry(deflated, vek::linked_array<char>("again"))),
              verdict::no_picture, nullptr);
    ASSERT_EQ(trace.decisions().size(), 2u);
    EXPECT_EQ(trace.decisions()[0].size, 5000000);
    EXPECT_EQ(trace.decisions()[1].size, 5000000);
    // The 10 bytes are the test's own read; taking the two sizes pulled nothing.
    EXPECT_EQ(pulled, sizeof bytes);
    EXPECT_TRUE(says(explanation(trace), "big.bin  (5000000 bytes; passed over: not named like a picture)"));
}

// The listing is the job's own: it ends at the last entry the job met, and
// then says where and why the job stopped. Nothing after it was read.
TEST(explain_trace, the_listing_ends_where_the_job_stopped)
{
    // One way for a job to end. The end text is compared with the start of the fifth line and the
    // why text with the start of the last, so a row may give just the beginning of a line.
    struct row {
        const char* what;
        bool made;
        bool ended;
        ending how;
        int32_t code;
        const char* end;
        const char* why;  // the last line when there is no thumbnail
    };
    // The same three entries meet different endings. Two count as tried in the rows without a
    // thumbnail, a.txt and b.png, since Thumbs.db was skipped. The 9 decodes in the second row
    // come from the ending reported, not from a count of these entries.
    const row rows[] = {
        {"the job made its thumbnail", true, false, ending::end_of_archive, 0,
         "3 entries; the job stopped at the member its thumbnail is made from, and read nothing after it", nullptr},
        {"the job spent its decodes", false, true, ending::tries_spent, 0,
         "3 entries; the job stopped there, with the 9 decodes a thumbnail may make spent",
         "no thumbnail: 2 members were tried, \"a.txt\" first, and none is a picture; a thumbnail decodes at most 9 "
         "members"},
        {"the job walked to the end", false, true, ending::end_of_archive, 0,
         "3 entries; the walk reached the end of the archive", "no thumbnail: 2 members were tried"},
        {"the job's walk failed", false, true, ending::walk_failed, int32_t(0x8007001Eu),
         "the walk stops after 3 entries: 0x8007001E, a record or member name is cut short (truncated archive)",
         "no thumbnail: 2 members were tried, \"a.txt\" first, and none is a picture; then the walk stopped"},
        {"the job ended without a verdict", false, false, ending::end_of_archive, 0,
         "3 entries; the job stopped there without a verdict",
         "no thumbnail: the job ended without a verdict"},
    };
    for (const row& r : rows) {
        explain_trace trace;
        meet(trace, "a.txt", verdict::no_picture);
        meet(trace, "Thumbs.db", verdict::housekeeping, "Thumbs.db");
        meet(trace, "b.png", r.made ? verdict::thumbnail : verdict::no_picture);
        // A job that made its thumbnail, or that ended without a verdict, reports no ending; the
        // trace has to tell the two apart by whether a thumbnail was met.
        if (r.ended)
            trace.stopped(r.how, r.code);
        const std::vector<std::string> lines = explanation(trace);
        // The header and the three entries, the same in each row but for the verdict on b.png.
        const std::vector<std::string> expected_start = {
            "read from the first byte", "     1  a.txt  (0 bytes; tried: no picture)",
            "     2  Thumbs.db  (0 bytes; skipped: housekeeping file Thumbs.db)",
            std::string("     3  b.png  (0 bytes") +
                (r.made ? ")  <- the thumbnail is made from this member" : "; tried: no picture)")};
        // Stops the test here if lines are missing, because lines[4] is read below.
        ASSERT_GE(lines.size(), 5u) << r.what << "\n" << joined(lines);
        EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), lines.begin())) << r.what << "\n"
                                                                                           << joined(lines);
        EXPECT_EQ(lines[4].find(r.end), 0u) << r.what << "\n" << joined(lines);
        // The header, three entries and the ending make 5; without a thumbnail the reason is the
        // sixth.
        EXPECT_EQ(lines.size(), r.made ? 5u : 6u) << r.what << "\n" << joined(lines);
        if (!r.made) {
            EXPECT_EQ(lines.back().find(r.why), 0u) << r.what << "\n" << joined(lines);
        }
    }
}

// Which member stopped the walk, as the walk said it; a central directory
// would have taken over from all but a long name.
TEST(explain_trace, names_the_member_that_stopped_the_walk)
{
    // An archive name, the walk's own reason, the error code it stopped with and the full sentence
    // expected. The codes are cast because the literals are above the largest int32_t.
    struct row {
        const char* archive;
        const char* reason;
        int32_t code;
        const char* words;
    };
    // For the same kind of stop, the first row adds that there is no sound central directory to
    // turn to; the long name does not, as a directory would not help it. The nested archive's name
    // comes before the reason.
    const row rows[] = {
        {"", "member 2 uses a data descriptor", int32_t(0x80070032u),
         "no thumbnail: the walk stopped before any member could be tried: a member needs a feature this reader does "
         "not support: member 2 uses a data descriptor, and the archive has no sound central directory to read it "
         "through"},
        {"inner.zip", "member 1 has a name longer than 1024 bytes", int32_t(0x8007006Fu),
         "no thumbnail: the walk stopped before any member could be tried: a member name is longer than 1024 bytes: "
         "inner.zip: member 1 has a name longer than 1024 bytes"},
    };
    for (const row& r : rows) {
        explain_trace trace;
        // The refusal tells which member it was, and stopped() then adds the code; the sentence
        // needs both.
        trace.walk_refused(vek::linked_array<char>(r.archive), r.reason);
        trace.stopped(ending::walk_failed, r.code);
        // why_none() gives the reason without its opening words, so they are put in front here.
        EXPECT_EQ(std::string("no thumbnail: ") + why_none(trace), r.words);
        // The listing says it where the walk stops, and only there.
        const std::vector<std::string> lines = explanation(trace);
        EXPECT_TRUE(says(lines, std::string("the walk stops after 0 entries: ") + (r.code == int32_t(0x80070032u)
                                                                                        ? "0x80070032"
                                                                                        : "0x8007006F")))
            << joined(lines);
        // The last line of the listing is the short form, since the line where the walk stops has
        // already given the details.
        EXPECT_EQ(lines.back(), "no thumbnail: the walk stopped before any member could be tried") << joined(lines);
    }
}

// The bound that ended the walk is said with where it ended; a descent
// the nesting bound stopped is a line before that entry.
TEST(explain_trace, says_which_bound_ended_the_walk)
{
    struct row {
        vek::walk_bound which;
        const char* where;
        const char* words;
    };
    // The none row reports no bound and shows the plain ending. The others end with the same
    // end_of_archive, so their words can come only from the bound reported before it. An empty
    // place leaves out the closing "in ...".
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
        // The count is put in the singular: "1 entry", not "1 entries".
        EXPECT_TRUE(says(explanation(trace), std::string("1 entry; ") + r.words));
    }

    // The nesting bound keeps one archive from being opened but does not end the walk. It
    // therefore becomes a line before the entry it concerns, under 0 here because no entry was met
    // yet, and the job's end stays the end of the archive.
    explain_trace deep;
    deep.bound_reached(vek::walk_bound::nesting, vek::linked_array<char>("q.zip/q.zip"));
    meet(deep, "q.zip/q.zip", verdict::no_picture);
    deep.stopped(ending::end_of_archive, 0);
    EXPECT_EQ(deep.route_lines(0),
              std::vector<std::string>{"q.zip/q.zip: not walked as an archive: archives nest at most 16 levels"});
    EXPECT_EQ(deep.job_end(), "the walk reached the end of the archive");
}

// Pages the comic rule tries are kept apart from the walk that may follow
// it, so that the walk's listing and its count of tries stay its own. Each
// member is decoded once: the walk goes on past the pages already tried.
TEST(explain_trace, keeps_the_pages_tried_apart_from_the_walk)
{
    using fallback = job::thumbnail_trace::page_order_fallback;
    explain_trace trace;
    EXPECT_FALSE(trace.page_order_tried());
    // From here on the entries met are kept as pages, until the fall back is reported. The 12 is
    // the number of pictures listed, which is not the number tried.
    trace.pages_listed(12);
    meet(trace, "p1.png", verdict::no_picture);
    // An unreadable page is reported by its name and code alone, with no entry to meet, and still
    // takes its place among the pages.
    trace.page_unreadable("p2.png", int32_t(0x8007000Du));
    meet(trace, "p2b.png", verdict::decoded_before);
    // The entries after this belong to the walk in archive order, which starts its own list.
    trace.page_order_fell_back(fallback::no_page_decoded, 0);
    meet(trace, "readme.txt", verdict::no_picture);
    meet(trace, "p3.png", verdict::thumbnail);

    EXPECT_TRUE(trace.page_order_tried());
    EXPECT_TRUE(trace.fell_back());
    EXPECT_EQ(trace.pictures(), 12u);
    // p1, p2 and p2b are the pages; readme.txt and p3.png are the walk's two entries. tried() is 2
    // because it leaves the pages out.
    ASSERT_EQ(trace.pages().size(), 3u);
    EXPECT_EQ(trace.pages()[0].name, "p1.png");
    EXPECT_FALSE(trace.pages()[0].cover);
    EXPECT_TRUE(trace.pages()[1].unreadable);
    EXPECT_EQ(trace.decisions().size(), 2u);
    EXPECT_EQ(trace.tried(), 2u);
    EXPECT_TRUE(trace.made());
    EXPECT_EQ(trace.fallback_reason(), "none of the pages tried is a picture");
    const std::vector<std::string> lines = explanation(trace);
    // The page lines carry no size and the walk's lines do. The numbers begin again at 1 for the
    // walk, and its closing count of 2 entries leaves the pages out too.
    const std::vector<std::string> expected = {
        "cover in page order: 12 pictures, first by name",
        "     1  p1.png  (tried: no picture)",
        "     2  p2.png  (tried: cannot be read, 0x8007000D, unrecognised record or a compression method other than "
        "stored (0) and deflate (8))",
        "     3  p2b.png  (tried already, through another entry)",
        "no cover in page order: none of the pages tried is a picture; the first member in archive order instead",
        "read from the first byte",
        "     1  readme.txt  (0 bytes; tried: no picture)",
        "     2  p3.png  (0 bytes)  <- the thumbnail is made from this member",
        "2 entries; the job stopped at the member its thumbnail is made from, and read nothing after it",
    };
    EXPECT_EQ(lines, expected) << joined(lines);

    struct row {
        fallback why;
        int32_t code;
        const char* reason;
    };
    // The reasons that come before any page is tried. Only the damaged directory has a code to
    // show.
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

// A member whose header names a format no installed decoder reads is said
// to be that, wherever it was tried; the next member is judged alone.
TEST(explain_trace, names_a_format_no_decoder_reads)
{
    explain_trace trace;
    trace.pages_listed(2);
    // Applies to the next entry met and is then forgotten: p1.avif gets the format and p2.png does
    // not.
    trace.no_decoder("AVIF");
    meet(trace, "p1.avif", verdict::no_picture);
    meet(trace, "p2.png", verdict::no_picture);
    trace.page_order_fell_back(job::thumbnail_trace::page_order_fallback::no_page_decoded, 0);
    trace.no_decoder("JPEG XR");
    meet(trace, "a.jxr", verdict::no_picture);
    // The entry that follows became the thumbnail, so it was decoded after all and the format is
    // dropped.
    trace.no_decoder("HEIF");
    meet(trace, "b.heic", verdict::thumbnail);
    ASSERT_EQ(trace.pages().size(), 2u);
    EXPECT_EQ(trace.pages()[0].format, "AVIF");
    EXPECT_EQ(trace.pages()[1].format, "");
    ASSERT_EQ(trace.decisions().size(), 2u);
    EXPECT_EQ(trace.decisions()[0].format, "JPEG XR");
    EXPECT_EQ(trace.decisions()[1].format, "");
    const std::vector<std::string> lines = explanation(trace);
    EXPECT_EQ(lines[1], "     1  p1.avif  (tried: an AVIF picture; no AVIF decoder is installed)");
    EXPECT_EQ(lines[2], "     2  p2.png  (tried: no picture)");
    EXPECT_EQ(lines[5], "     1  a.jxr  (0 bytes; tried: a JPEG XR picture; no JPEG XR decoder is installed)");
}

}  // namespace

namespace {

// A decode the worker did not finish is named with its member, in the walk
// and among the pages, and only there; the members after it are not.
TEST(explain_trace, names_a_decode_the_worker_did_not_finish_and_why)
{
    using unfinished = job::thumbnail_trace::unfinished_decode;
    // A null entry: the lines below get their name from the entry met next, not from this one.
    const vek::linked_ptr<vek::archive_entry> none;
    // What the limit means depends on the reason: milliseconds for the deadline, bytes for the
    // memory cap and the exit code for a crash.
    struct row {
        unfinished why;
        uint64_t limit;
        const char* words;
    };
    // 1000 milliseconds are shown as 1.0 s, and 111 << 20 bytes as 111.0 MiB.
    const row rows[] = {
        {unfinished::deadline, 1000, "tried: no picture, the decode worker was ended at its deadline of 1.0 s"},
        {unfinished::memory, uint64_t(111) << 20, "tried: no picture, the decode worker was ended at its memory cap of 111.0 MiB"},
        {unfinished::crash, 0xC0000005u, "tried: no picture, the decode worker crashed (exit code 0xC0000005)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.words);
        explain_trace walk;
        walk.decode_unfinished(none, r.why, r.limit);
        meet(walk, "a.png", verdict::no_picture);
        // A second entry with the same verdict shows that the reason was used up by the first.
        meet(walk, "b.png", verdict::no_picture);
        walk.stopped(ending::end_of_archive, 0);
        const std::vector<std::string> lines = explanation(walk);
        EXPECT_TRUE(says(lines, std::string("a.png  (0 bytes; ") + r.words + ")")) << joined(lines);
        EXPECT_TRUE(says(lines, "b.png  (0 bytes; tried: no picture)")) << joined(lines);

        // The same report while pages are being tried; the page's line has no size, so the words
        // follow the name at once.
        explain_trace pages;
        pages.pages_listed(2);
        pages.decode_unfinished(none, r.why, r.limit);
        meet(pages, "p1.png", verdict::no_picture);
        meet(pages, "p2.png", verdict::thumbnail);
        EXPECT_TRUE(says(explanation(pages), std::string("p1.png  (") + r.words + ")")) << joined(explanation(pages));
    }

    // Without a report the decode is not taken to have run in the handler's process. The peak
    // keeps the largest value given, so 5 followed by 3 stays 5.
    explain_trace here;
    EXPECT_FALSE(here.in_process());
    here.decoded_in_process(int32_t(0x80070002u));
    here.worker_peak(5);
    here.worker_peak(3);
    EXPECT_TRUE(here.in_process());
    EXPECT_EQ(here.in_process_code(), int32_t(0x80070002u));
    EXPECT_EQ(here.worker_peak(), 5u);
}

}  // namespace
