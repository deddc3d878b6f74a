/*
 * Runs the thumbnail job on archives built in memory and checks which picture comes out under the
 * first-picture, comic and book rules. The test pictures carry a number in their blue channel, and
 * page_shown reads it back from the bitmap, so comparing integers tells which member was chosen.
 * expect_covers and expect_book run the job in this process and then through the DLL's stream and
 * file routes, where a job that raises shows as no bitmap. Trace objects handed to the job record
 * its steps, so tests can also check how a result came about, how often members were decoded and
 * why a rule gave way.
 */
#include "job/book_rule.h"
#include "job/cover_rule.h"
#include "shell/guids.h"
#include "shell/thumbnail_job.h"
#include "stream/exception.h"
#include "tests/archive/route_test_support.h"
#include "tests/archive/wide_directory.h"
#include "tests/archive/zip_bombs.h"
#include "tests/shell/quessel_dll.h"
#include "tests/shell/shell_support.h"
#include "tests/stream/stream_test_support.h"
#include "tests/support/allocation_peak.h"

#include <shobjidl.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zip_testing;
using stream_testing::memory_of;

// A page whose colour tells which it is: blue = id.
bytes page(uint32_t id)
{
    // The id is read back from one byte, so it must be 0 to 255. Green 100 and red 200 are the
    // mark by which page_shown knows such a page.
    return solid_png(3, 2, bgra(id, 100, 200, 0));
}

// These results and the colour codes below lie outside 0 to 255, so none of them can be mistaken
// for a page id.
constexpr int no_bitmap = -1;
constexpr int raised = -2;
// The pages of the real writers' archives, plain red, green and blue.
constexpr int red = 900, green = 901, blue = 902;

// Which page a thumbnail shows (by its top left pixel), or no_bitmap; the
// bitmap is deleted.
int page_shown(HBITMAP bitmap)
{
    if (bitmap == nullptr)
        return no_bitmap;
    // Alpha is masked off, as only the colour identifies a page. For page(10) the remaining green
    // and red match 100 and 200, and the low byte gives 10.
    const uint32_t pixel = pixel_at(bitmap, 0, 0) & 0xFFFFFFu;
    DeleteObject(bitmap);
    if ((pixel & 0xFFFF00u) == bgra(0, 100, 200, 0))
        return int(pixel & 0xFF);
    // Any other colour becomes 1000, which no row expects, so a wrongly decoded picture fails the
    // comparison instead of passing for a page.
    return pixel == bgra(0, 0, 255, 0) ? red : pixel == bgra(0, 255, 0, 0) ? green : pixel == bgra(255, 0, 0, 0) ? blue : 1000;
}

int job(const bytes& archive, job::cover_rule rule, job::thumbnail_trace* trace = nullptr)
{
    // The exception becomes a value, so that a table row can expect a raise just as it expects a
    // page. A null bitmap without an exception is a different outcome and stays no_bitmap.
    try {
        return page_shown(make_thumbnail(memory_of(archive), {256, 256}, 32, trace, rule));
    } catch (const vek::exception&) {
        return raised;
    }
}

// The page each shell route of the DLL shows for the archive, through the
// class given: the provider route on a stream, the extract route on a file.
// A job that raises shows nothing there.
struct routes {
    // Holds a page number, no_bitmap, or raised when the route could not even be set up.
    int provider;
    int extract;
};

routes through_dll(const bytes& archive, const CLSID& served)
{
    // Starts as raised, a value the callers never expect from a route because as_the_shell_sees
    // turns it into no_bitmap. A route that fails before its last call therefore fails the test
    // and cannot pass for "no thumbnail".
    routes shown = {raised, raised};
    com_ref<IClassFactory> factory;
    if (quessel_dll::get().get_class_object(served, iid_class_factory, factory.out()) != S_OK)
        return shown;

    com_ref<IThumbnailProvider> provider;
    com_ref<IInitializeWithStream> init;
    com_ref<IStream> stream;
    stream.p = memory_istream(archive);
    if (factory->CreateInstance(nullptr, iid_thumbnail_provider, provider.out()) == S_OK &&
        provider->QueryInterface(iid_initialize_with_stream, init.out()) == S_OK &&
        init->Initialize(stream.p, STGM_READ) == S_OK) {
        HBITMAP bitmap = nullptr;
        WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
        const HRESULT hr = provider->GetThumbnail(256, &bitmap, &alpha);
        shown.provider = page_shown(bitmap);
        // Success must come with a bitmap and failure without one. page_shown has already deleted
        // the bitmap, but only the handle's value is compared here, so the order does no harm.
        if ((hr == S_OK) != (bitmap != nullptr))
            shown.provider = 2000;  // an answer that contradicts itself
    }

    // Declared before extractor and persist, so it is destroyed after them: the objects that were
    // given the path are released while the file object still exists.
    const temp_file file(archive);
    com_ref<IExtractImage> extractor;
    com_ref<IPersistFile> persist;
    if (factory->CreateInstance(nullptr, iid_extract_image, extractor.out()) == S_OK &&
        extractor->QueryInterface(iid_persist_file, persist.out()) == S_OK &&
        persist->Load(file.path.c_str(), STGM_READ) == S_OK) {
        // GetLocation comes before Extract because it is the call that passes the size and colour
        // depth; Extract takes nothing but the place for the bitmap.
        wchar_t location[MAX_PATH];
        DWORD priority = 0, flags = 0;
        const SIZE box = {256, 256};
        HBITMAP bitmap = nullptr;
        if (extractor->GetLocation(location, MAX_PATH, &priority, &box, 32, &flags) == S_OK &&
            extractor->Extract(&bitmap) == S_OK)
            shown.extract = page_shown(bitmap);
        else
            shown.extract = no_bitmap;
    }
    return shown;
}

// What the job shows, as the shell sees it: a job that raises gives no
// bitmap.
int as_the_shell_sees(int shown)
{
    // The DLL turns a raised job into a failed call, so the two ways to get no picture look the
    // same from outside. Every other value passes through unchanged.
    return shown == raised ? no_bitmap : shown;
}

// Checks the job in this process and both routes of the DLL: the comic
// class shows page_order, the archive class first_member.
void expect_covers(const char* what, const bytes& archive, int page_order, int first_member)
{
    // Names the row in each failure below, as the six expectations look alike for every archive.
    // The job is run directly first, which tells a wrong choice by the rule from a fault in the
    // DLL's routes.
    SCOPED_TRACE(what);
    EXPECT_EQ(job(archive, job::cover_rule::comic), page_order);
    EXPECT_EQ(job(archive, job::cover_rule::first_picture), first_member);
    const routes comic = through_dll(archive, clsid_comic);
    EXPECT_EQ(comic.provider, as_the_shell_sees(page_order));
    EXPECT_EQ(comic.extract, as_the_shell_sees(page_order));
    const routes zip = through_dll(archive, clsid_first_picture);
    EXPECT_EQ(zip.provider, as_the_shell_sees(first_member));
    EXPECT_EQ(zip.extract, as_the_shell_sees(first_member));
}

std::string thirty_digits(char last)
{
    // Adds one digit to a fixed run, so two names made here differ in the last place of a number
    // far too long for a 64-bit integer. Ordering them right means comparing digits, not converted
    // values.
    return "123456789012345678901234567890" + std::string(1, last);
}

bytes cut_before_directory(const std::vector<zip_member>& members)
{
    // Needs at least one member, since it reads the first directory offset after finish. The cut
    // keeps the local headers and data, and drops the directory and what follows it.
    zip_builder b;
    for (const zip_member& m : members)
        b.add(m);
    const bytes whole = b.finish();
    return bytes(whole.begin(), whole.begin() + b.central_offsets[0]);
}

bytes second_directory_entry_damaged(const std::vector<zip_member>& members)
{
    zip_builder b;
    for (const zip_member& m : members)
        b.add(m);
    bytes whole = b.finish();
    // Flipping the first byte spoils the signature of the second entry, so at least two members
    // are needed. The first entry stays intact: the damage shows only when the listing is already
    // under way.
    whole[b.central_offsets[1]] ^= 0xFF;
    return whole;
}

// Made when a test runs: the encoder needs COM.
std::vector<zip_member> sorting_pages()
{
    // The order stored and the order by number are opposite, so the result tells the rules apart:
    // 10 for the first member, 2 for the first page by name.
    return {stored("page 10.png", page(10)), stored("page 2.png", page(2))};
}

TEST(comic_rule, takes_the_first_page_by_name)
{
    const std::vector<zip_member> sorting = sorting_pages();
    // Its name would sort first. Flag bit 0 marks a ZIP member as encrypted, and that mark alone
    // must be enough to pass it over, as the data itself is a plain picture.
    zip_member encrypted = stored("001.png", page(1));
    encrypted.flags = 1;
    struct row {
        const char* what;
        bytes archive;
        int page_order;    // the page shown by the comic rule
        int first_member;  // and by the archive rule
    };
    // Most rows store the first page by name somewhere other than first. Names that differ only in
    // case compare equal, so the order stored decides and both rules show 7. For an archive
    // inside, the comic rule goes to 001.png while the archive rule opens 000.zip and shows its
    // page 3.
    const std::vector<row> rows = {
        {"page 10 stored before page 2", archive_of(sorting), 2, 10},
        {"deflated", archive_of({deflated("page 10.png", page(10)), deflated("page 2.png", page(2))}), 2, 10},
        {"a cover added last",
         archive_of({stored("002.png", page(2)), stored("003.png", page(3)), stored("001.png", page(1))}), 1, 2},
        {"one folder per chapter, the last stored first",
         archive_of({stored("ch10/p200.png", page(200)), stored("ch2/p002.png", page(2)),
                     stored("ch2/p001.png", page(1))}),
         1, 200},
        {"000a before 001", archive_of({stored("001.png", page(1)), stored("000a.png", page(5))}), 5, 1},
        {"001 before cover", archive_of({stored("cover.png", page(9)), stored("001.png", page(1))}), 1, 9},
        {"names differing in case keep their order",
         archive_of({stored("Page 1.png", page(7)), stored("page 1.PNG", page(8))}), 7, 7},
        {"a run of 30 digits",
         archive_of({stored("p" + thirty_digits('1') + ".png", page(31)),
                     stored("p" + thirty_digits('0') + ".png", page(30))}),
         30, 31},
        {"non-ASCII names",
         archive_of({stored("caf\xc3\xa9 10.png", page(10)), stored("caf\xc3\xa9 2.png", page(2))}), 2, 10},
        {"folders, empty members, metadata and other names passed over",
         archive_of({stored("ComicInfo.xml", "<ComicInfo/>"), stored("000/", ""), stored("000 empty.png", ""),
                     stored("__MACOSX/000.png", page(50)), stored("._000.png", page(51)),
                     stored("000.txt", page(52)), stored("002.png", page(2)), deflated("001.png", page(1))}),
         1, 2},
        {"the first page is no picture: the next",
         archive_of({stored("001.png", "no picture at all"), stored("002.png", page(2))}), 2, 2},
        {"an encrypted page is passed over", archive_of({encrypted, stored("002.png", page(2))}), 2, 2},
        {"archives inside are not searched",
         archive_of({stored("000.zip", archive_of({stored("p.png", page(3))})), stored("001.png", page(1))}), 1, 3},
        {"a program in front", concat(to_bytes("MZ a program"), archive_of(sorting)), 2, 10},
    };
    for (const row& r : rows)
        expect_covers(r.what, r.archive, r.page_order, r.first_member);
}

// Where the directory cannot give a cover, the comic gets what an archive
// gets.
TEST(comic_rule, falls_back_to_the_first_member)
{
    const std::vector<zip_member> sorting = sorting_pages();
    struct row {
        const char* what;
        bytes archive;
        int shown;
    };
    // aaa.bin holds a picture under a name that is none, so the listing by name cannot find it;
    // the walk through the members does, once 001.png has failed. With nothing to try at all the
    // job raises.
    const std::vector<row> rows = {
        {"cut short before its directory", cut_before_directory(sorting), 10},
        {"a damaged directory entry", second_directory_entry_damaged(sorting), 10},
        {"only archives inside", archive_of({stored("a.zip", archive_of(sorting))}), 10},
        {"no page is a picture, the first member is",
         archive_of({stored("aaa.bin", page(4)), stored("001.png", "no picture")}), 4},
        {"a bare picture", page(6), 6},
        {"only housekeeping", archive_of({stored("desktop.ini", "[x]"), stored("Thumbs.db", "x")}), raised},
        {"an empty archive", archive_of({}), raised},
        {"an empty file", bytes(), raised},
    };
    // One expected value serves for both rules, because after falling back the comic must show
    // exactly what the archive does.
    for (const row& r : rows)
        expect_covers(r.what, r.archive, r.shown, r.shown);
}

// What the job tells its trace of the comic rule.
struct page_trace : job::thumbnail_trace {
    // Kept as text in the order of the calls, so one comparison checks the steps, their order and
    // that nothing else was reported.
    std::vector<std::string> events;

    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char*) override
    {
        // An entry without a name gives an empty string here and its data pointer is not used.
        const std::string name = entry->name.size() > 0 ? entry->name.data() : "";
        // Verdicts other than the three named become "met ", so an unexpected one still shows up
        // in the list and breaks the comparison.
        events.push_back((v == verdict::thumbnail         ? "cover "
                          : v == verdict::no_picture      ? "no picture "
                          : v == verdict::decoded_before ? "again "
                                                          : "met ") +
                         name);
    }
    void stopped(ending, int32_t) override { events.push_back("stopped"); }
    // Left out of the list on purpose: the expected lists hold the steps of the comic rule and the
    // walk, not the choice of route through the archive.
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void pages_listed(uint64_t pictures) override { events.push_back("pages " + std::to_string(pictures)); }
    void page_unreadable(const char* name, int32_t) override { events.push_back(std::string("unreadable ") + name); }
    void page_order_fell_back(page_order_fallback why, int32_t) override
    {
        events.push_back("fell back " + std::to_string(int(why)));
    }
};

TEST(comic_rule, tells_the_trace_and_tries_at_most_nine_pages)
{
    const std::vector<zip_member> sorting = sorting_pages();
    // Thirteen picture names, with the one real picture last. By number p10 to p13 come after p9,
    // so nine tries end before p13.png and it must not be shown.
    std::vector<zip_member> broken;
    for (int i = 1; i <= 12; ++i)
        broken.push_back(stored("p" + std::to_string(i) + ".png", "no picture"));
    broken.push_back(stored("p13.png", page(13)));
    bytes local_damaged = archive_of({stored("p1.png", page(1)), stored("p2.png", page(2))});
    // The damage is in the local header alone, so the directory still lists two pages. The first
    // then proves unreadable when opened, and the rule has to go on to p2.png.
    local_damaged[0] ^= 0xFF;  // p1.png's local header is not there

    using fallback = job::thumbnail_trace::page_order_fallback;
    // Writes the reason as page_trace does, so the expected lists and the recorded ones can be
    // compared as text.
    auto fell_back = [](fallback why) { return "fell back " + std::to_string(int(why)); };
    // The complete expected record: thirteen pictures listed, nine of them decoded in vain, then
    // the fallback. The count of tries carries over into the walk.
    std::vector<std::string> nine_tried = {"pages 13"};
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9})
        nine_tried.push_back("no picture p" + std::to_string(i) + ".png");
    nine_tried.push_back(fell_back(fallback::no_page_decoded));
    // The walk meets the first page again, and the count is spent.
    nine_tried.push_back("again p1.png");
    nine_tried.push_back("stopped");

    struct row {
        const char* what;
        bytes archive;
        std::vector<std::string> told;  // everything, the first member rule's own included
    };
    const std::vector<row> rows = {
        {"a cover", archive_of(sorting), {"pages 2", "cover page 2.png"}},
        {"nine tries, then the first member rule", archive_of(broken), nine_tried},
        {"an unreadable page", local_damaged, {"pages 2", "unreadable p1.png", "cover p2.png"}},
        {"no directory", cut_before_directory(sorting), {fell_back(fallback::no_directory), "cover page 10.png"}},
        {"a damaged directory", second_directory_entry_damaged(sorting),
         {fell_back(fallback::damaged_directory), "cover page 10.png"}},
        {"no picture named", archive_of({stored("a.zip", archive_of(sorting))}),
         {fell_back(fallback::no_pictures), "cover a.zip/page 10.png"}},
    };
    for (const row& r : rows) {
        // A new trace for each row, since events pile up in it. The page returned is not looked
        // at; the record names the cover where there is one.
        page_trace trace;
        job(r.archive, job::cover_rule::comic, &trace);
        EXPECT_EQ(trace.events, r.told) << r.what;
    }
}

// A page cut short: no picture to the codecs.
bytes cut_page(uint32_t id)
{
    // The last chunk of a PNG takes 12 bytes, so cutting 20 also takes 8 from the chunk before it.
    // The start stays valid: this looks like a picture until it is decoded.
    bytes p = solid_png(64, 64, bgra(id, 100, 200, 0));
    p.resize(p.size() - 20);
    return p;
}

std::vector<zip_member> nine_cut_pages(const std::string& prefix)
{
    // Nine is as many pages as the comic rule tries, so these alone use up its count. The prefix
    // places them in the order by name.
    std::vector<zip_member> pages;
    for (int i = 1; i <= 9; ++i)
        pages.push_back(deflated(prefix + std::to_string(i) + ".png", cut_page(uint32_t(i))));
    return pages;
}

// However many entries name a member, and whichever rule meets it, it is
// decoded once: the rule's pages are not decoded again by the walk, nor is
// one member named by nine directory entries (its sizes after its data, so
// that the walk reads the directory too).
TEST(comic_rule, each_member_is_decoded_once)
{
    zip_member named = stored("p.png", cut_page(1));
    // Flag bit 3 says that the sizes follow the data, so they are not known from the local header.
    named.flags = 8;
    const bytes named_nine_times = overlapping_archive(named, 9);
    const bytes nine_pages = archive_of(nine_cut_pages("p0"));
    struct row {
        const char* what;
        // A reference, so the archives must outlive the table; both are locals declared above it.
        const bytes& archive;
        job::cover_rule rule;
        size_t decoded;
        size_t again;
    };
    // In page order the rule decodes nine pages, and the walk meets one of them again and stops.
    // For the member named nine times the rule decodes it once and meets it again 8 times, and the
    // walk then meets it 9 times more, hence 8 + 9.
    const row rows[] = {
        {"nine pages cut short", nine_pages, job::cover_rule::first_picture, 9, 0},
        {"nine pages cut short, page order", nine_pages, job::cover_rule::comic, 9, 1},
        {"one member named nine times", named_nine_times, job::cover_rule::first_picture, 1, 8},
        {"one member named nine times, page order", named_nine_times, job::cover_rule::comic, 1, 8 + 9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        page_trace trace;
        EXPECT_EQ(job(r.archive, r.rule, &trace), no_bitmap);
        size_t decoded = 0, again = 0;
        for (const std::string& e : trace.events) {
            // rfind with position 0 can match only at the start, so this counts events beginning
            // with the word and not names that contain it.
            decoded += e.rfind("no picture ", 0) == 0 ? 1 : 0;
            again += e.rfind("again ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(decoded, r.decoded);
        EXPECT_EQ(again, r.again);
    }
    // The trace exists only for a job in this process, so the two archives are run again to check
    // that both DLL routes end without a bitmap too.
    expect_covers("nine pages cut short", nine_pages, no_bitmap, no_bitmap);
    expect_covers("one member named nine times", named_nine_times, no_bitmap, no_bitmap);
}

// A comic whose pages by name are no pictures gets what the same bytes give
// as an archive: the walk after the rule has the bounds of the rule's first
// try, so it passes over a 40 MiB Thumbs.db inside a deflated archive to the
// cover, and decodes it although the rule spent the count.
TEST(comic_rule, a_comic_gets_what_an_archive_gets)
{
    // Thumbs.db is stored inside inner.zip, which is itself deflated, so getting past it means
    // inflating 40 MiB. The cover comes right after it.
    std::vector<zip_member> members = {
        deflated("inner.zip", archive_of({stored("Thumbs.db", bytes(size_t(40) << 20))}), 1),
        stored("cover.png", page(7)),
    };
    // These are named 01.png to 09.png, and digits sort before letters, so the comic rule spends
    // its nine tries on them before it could reach cover.png.
    for (const zip_member& p : nine_cut_pages("0"))
        members.push_back(p);
    // Showing 7 under the comic rule means that the walk still decodes the cover after the tries
    // are spent.
    expect_covers("Thumbs.db, the cover, nine pages cut short", archive_of(members), 7, 7);
}

// Real writers' comic books, and every other archive they wrote: the comic
// rule shows page 2 where page 10 was stored first, and otherwise what the
// archive rule shows, but for a picture stored after an archive inside. The
// writers' pages are 3x2 PNGs: red (p.png, page 10), green (001.png, page 2)
// and blue (002.png).
TEST(comic_rule, archives_of_real_writers)
{
    struct differing {
        const char* name;
        int page_order;
        int first_member;
    };
    // The archives whose result depends on the rule. Any fixture missing here is held to the
    // opposite: both rules must agree on it, so a new fixture needs a row only if they differ.
    const differing rows[] = {
        {"info-comic.zip", green, red},
        {"7z-comic.zip", green, red},
        {"bsdtar-comic.zip", green, red},
        {"python-pipe-pages.zip", green, red},
        {"python-holds-pipe.zip", blue, red},
        {"python-pipe-holds-zip.zip", blue, red},
    };
    for (const writer_fixture& f : writer_fixtures) {
        const bytes archive(f.data, f.data + f.size);
        // Stays null when the fixture has no row; otherwise it points into the table, which
        // outlives the loop.
        const differing* d = nullptr;
        for (const differing& r : rows)
            if (std::string(r.name) == f.name)
                d = &r;
        if (d != nullptr) {
            expect_covers(f.name, archive, d->page_order, d->first_member);
        } else {
            // The expected value is taken from the archive rule itself, so this branch checks that
            // the comic rule and the DLL agree with it, without fixing which page that is.
            const int shown = job(archive, job::cover_rule::first_picture);
            expect_covers(f.name, archive, shown, shown);
        }
    }
}

// A directory of 65,536 entries with names of 1,024 bytes, each one a
// picture's name, offered last first (the selection's worst order): the
// listing holds a few names, never the list. The entries share one member,
// the picture.
TEST(comic_rule, memory_does_not_grow_with_the_directory)
{
    const std::string padding(1024 - 11, 'n');
    // The number falls as i rises, so the first entry gets the highest. Zero-padded to five
    // digits, names with a long common start differ only at their end.
    const bytes archive = wide_directory({stored("picture.png", page(1))}, [&](uint32_t i) {
        char number[16];
        snprintf(number, sizeof number, "/%05u.png", widest_directory - 1 - i);
        return padding + number;
    });

    // Reset after the archive is built, so its own size does not count, and the starting level is
    // taken off below. What remains is the extra memory used by the job.
    reset_allocation_peak();
    const size_t before = allocation_peak();
    page_trace trace;
    int shown = raised;
    // After a raise shown keeps its first value, and the expectation below reports it while the
    // memory check still runs.
    try {
        shown = page_shown(make_thumbnail(view_of(archive), {256, 256}, 32, &trace, job::cover_rule::comic));
    } catch (const vek::exception&) {
    }
    const size_t used = allocation_peak() - before;
    EXPECT_EQ(shown, 1);
    // The limit is 256 KiB. Keeping 65,536 names of about 1 KiB each would take some 64 MiB, so
    // any listing that stores them all goes far beyond it.
    EXPECT_LT(used, size_t(256) << 10) << used << " bytes";
    // The cover is the name ending in 00000, which was offered last, so the selection must have
    // put it before everything it held.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"pages 65536", "cover " + padding + "/00000.png"}));
}

}  // namespace

namespace {

// An EPUB: its mimetype first, container.xml naming the package document,
// then the members given.
bytes epub(const std::string& package_path, const std::string& package, std::vector<zip_member> members)
{
    // The caller's members come after the three fixed ones, in the order given. That order decides
    // what the first-picture rule shows, as none of the fixed members is a picture.
    std::vector<zip_member> all = {
        stored("mimetype", "application/epub+zip"),
        deflated("META-INF/container.xml",
                 "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
                 "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"" +
                     package_path + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"),
        deflated(package_path, package),
    };
    all.insert(all.end(), members.begin(), members.end());
    return archive_of(all);
}

// A package document: its metadata, manifest and guide as given.
std::string opf(const std::string& metadata, const std::string& manifest, const std::string& guide = "")
{
    // The text chapter and the spine are always there, so each manifest holds at least one item
    // that is no picture. Without a guide the element is left out altogether, not written empty.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>A book</dc:title>" +
           metadata + "</metadata><manifest>" + manifest +
           "<item id=\"t\" href=\"text/ch1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
           "<spine><itemref idref=\"t\"/></spine>" +
           (guide.empty() ? "" : "<guide>" + guide + "</guide>") + "</package>";
}

std::string item(const std::string& id, const std::string& href, const std::string& properties = "")
{
    // The media type is always a PNG's, so pages such as a cover.xhtml have to be written out by
    // hand in the rows. Without properties the attribute is missing, as in older books.
    return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"image/png\"" +
           (properties.empty() ? "" : " properties=\"" + properties + "\"") + "/>";
}

// The pictures of every book: page 1 a publisher's logo stored first, page 2
// an illustration.
std::vector<zip_member> with_pictures(std::vector<zip_member> more)
{
    // The logo comes first in every book, which is why expect_book is given 1 as the first member
    // throughout: a 1 under the book rule would mean that it took the first picture, not the
    // cover.
    std::vector<zip_member> all = {stored("OEBPS/images/logo.png", page(1)),
                                   deflated("OEBPS/images/chapter.png", page(2))};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Neither the ids nor the file names contain "cover", so listing these two does not by itself give
// the search by manifest name anything to find.
const std::string pictures_listed = item("logo", "images/logo.png") + item("ch", "images/chapter.png");

// The book class shows `book`; the archive and comic classes what they
// show of any archive.
void expect_book(const char* what, const bytes& archive, int book, int first_member)
{
    // The first-picture job is checked on the same bytes to show that the book's declarations
    // change nothing for a plain archive. The routes are then checked for the book class alone.
    SCOPED_TRACE(what);
    EXPECT_EQ(job(archive, job::cover_rule::book), book);
    EXPECT_EQ(job(archive, job::cover_rule::first_picture), first_member);
    const routes shown = through_dll(archive, clsid_book);
    EXPECT_EQ(shown.provider, as_the_shell_sees(book));
    EXPECT_EQ(shown.extract, as_the_shell_sees(book));
}

// A trace that keeps the book rule's steps.
struct book_steps : job::thumbnail_trace {
    // Steps that are not the book rule's are dropped here, so the fields below hold nothing but
    // its decisions.
    void met(const vek::linked_ptr<vek::archive_entry>&, verdict, const char*) override {}
    void stopped(ending, int32_t) override {}
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void book_package_found(const char* document) override { package = document; }
    void book_cover_page(job::package_cover::way, const char* p, bool found) override
    {
        // The sign appended tells whether the guide's page was found, so one string holds both
        // facts.
        guide_page = std::string(p) + (found ? "+" : "-");
    }
    void book_cover_named(job::package_cover::way how, const char* member) override
    {
        // The name is copied into a string, so it can still be compared after the job has ended
        // and its buffers are gone.
        way = how;
        cover = member;
    }
    void book_fell_back(book_fallback why, int32_t) override
    {
        fell_back = true;
        fallback = why;
    }
    std::string package, guide_page, cover;
    job::package_cover::way way = job::package_cover::way::none;
    // Needed beside the reason, because the reason's starting value, no_directory, is also a real
    // one. Read fallback only when this is true.
    bool fell_back = false;
    book_fallback fallback = book_fallback::no_directory;
};

TEST(book_rule, shows_the_cover_the_book_declares)
{
    const std::string xhtml_doctype =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
        "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n";
    using way = job::package_cover::way;
    struct row {
        const char* what;
        bytes archive;
        int book;
        way named;
        const char* cover;  // the member named
    };
    // In nearly every row the declared cover is page 3, stored after the logo and the chapter
    // picture, so 3 can only come from following the declaration. In the first row an item with
    // the id "cover" points to the logo and must lose to the cover-image property. "%31" is the
    // character 1, so "pics/c%31.png" names pics/c1.png.
    const std::vector<row> rows = {
        {"EPUB 3: cover-image, stored after other pictures",
         epub("OEBPS/content.opf",
              opf("", pictures_listed + item("cover", "images/logo.png") + item("i3", "images/front.png", "cover-image")),
              with_pictures({stored("OEBPS/images/front.png", page(3))})),
         3, way::cover_image, "OEBPS/images/front.png"},
        {"EPUB 2: meta name=cover by id",
         epub("OEBPS/content.opf",
              opf("<meta name=\"cover\" content=\"art\"/>", pictures_listed + item("art", "images/a.png"),
                  "<reference type=\"cover\" href=\"images/logo.png\"/>"),
              with_pictures({deflated("OEBPS/images/a.png", page(3))})),
         3, way::meta_cover, "OEBPS/images/a.png"},
        {"EPUB 2: meta name=cover by href",
         epub("content.opf", opf("<meta content=\"a.png\" name=\"cover\"/>", item("x", "a.png")),
              with_pictures({stored("a.png", page(3))})),
         3, way::meta_cover, "a.png"},
        {"the guide's page with an SVG image and an XHTML DOCTYPE",
         epub("OEBPS/content.opf",
              opf("", pictures_listed +
                          "<item id=\"cp\" href=\"Text/cover.xhtml\" media-type=\"application/xhtml+xml\"/>" +
                          item("ci", "Images/c.png"),
                  "<reference type=\"toc\" href=\"Text/toc.xhtml\"/><reference type=\"cover\" "
                  "href=\"Text/cover.xhtml#top\" title=\"Cover\"/>"),
              with_pictures({deflated("OEBPS/Text/cover.xhtml",
                                      xhtml_doctype +
                                          "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><div>"
                                          "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                          "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image width=\"3\" "
                                          "height=\"2\" xlink:href=\"../Images/c.png\"/></svg>"
                                          "&nbsp;</div></body></html>"),
                             stored("OEBPS/Images/c.png", page(3))})),
         3, way::guide, "OEBPS/Images/c.png"},
        {"the guide's page with an img",
         epub("content.opf",
              opf("", "<item id=\"cp\" href=\"title.html\" media-type=\"application/xhtml+xml\"/>",
                  "<reference type=\"cover\" href=\"title.html\"/>"),
              with_pictures({stored("title.html", "<html><body><p>x</p><img alt=\"\" src=\"pics/c%31.png\"/></body></html>"),
                             stored("pics/c1.png", page(3))})),
         3, way::guide, "pics/c1.png"},
        {"the guide's page shows nothing: a manifest picture named cover",
         epub("content.opf",
              opf("", "<item id=\"cp\" href=\"title.html\" media-type=\"application/xhtml+xml\"/>" +
                          item("p9", "pics/book-cover.png"),
                  "<reference type=\"cover\" href=\"title.html\"/>"),
              with_pictures({stored("title.html", "<html><body><p>x</p></body></html>"),
                             stored("pics/book-cover.png", page(3))})),
         3, way::manifest_name, "pics/book-cover.png"},
        {"a percent-encoded href with a space and ../",
         epub("OEBPS/content.opf", opf("", item("c", "../Art%20Work/front%20cover.png#x", "cover-image")),
              with_pictures({stored("Art Work/front cover.png", page(3))})),
         3, way::cover_image, "Art Work/front cover.png"},
        {"a cover whose case differs from the member's",
         epub("OEBPS/Content.OPF", opf("", item("c", "IMAGES/Cover.PNG", "cover-image")),
              with_pictures({stored("oebps/images/cover.png", page(3))})),
         3, way::cover_image, "OEBPS/IMAGES/Cover.PNG"},
        {"the exact name before one differing in case",
         epub("content.opf", opf("", item("c", "C.png", "cover-image")),
              with_pictures({stored("c.png", page(4)), stored("C.png", page(3))})),
         3, way::cover_image, "C.png"},
    };
    for (const row& r : rows) {
        expect_book(r.what, r.archive, r.book, 1);
        book_steps steps;
        // Run once more with a trace, since expect_book passes none. This shows that the page came
        // from the declared way and not by luck from the walk after a fallback.
        EXPECT_EQ(job(r.archive, job::cover_rule::book, &steps), r.book) << r.what;
        EXPECT_FALSE(steps.fell_back) << r.what;
        EXPECT_EQ(steps.way, r.named) << r.what;
        // The name compared is the one the document declares. In the row with differing case it is
        // OEBPS/IMAGES/Cover.PNG, although the member is stored in lower case.
        EXPECT_EQ(steps.cover, r.cover) << r.what;
    }
}

// Where the book rule gives way, the walk decodes only pictures that look
// like a cover; the pictures here are 3x2, so the book gets no thumbnail.
TEST(book_rule, gives_way_to_a_picture_that_looks_like_a_cover)
{
    using fallback = job::thumbnail_trace::book_fallback;
    using job::max_comment_bytes;
    using job::max_package_bytes;
    // Each entity repeats the one before it ten times: a is 10 characters, b 100, and so on up to
    // i with 1,000,000,000. The id attribute uses i, so a reader that expanded it would need about
    // a gigabyte.
    const std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE package [\n<!ENTITY a \"aaaaaaaaaa\">\n"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
        "]>\n<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest><item id=\"&i;\" href=\"c.png\" "
        "media-type=\"image/png\" properties=\"cover-image\"/></manifest></package>";
    // Past the bound by one byte, the padding white space after the root.
    std::string at_bound = opf("", item("c", "c.png", "cover-image"));
    // White space after the root element is legal XML, so the document stays well formed while its
    // size lands exactly on the bound. One more newline then changes nothing but the size.
    at_bound += std::string(max_package_bytes - at_bound.size(), '\n');
    const std::string large = at_bound + "\n";
    // A comment past what the reader is given, within the size bound.
    const std::string commented = opf("<!--" + std::string(max_comment_bytes, 'x') + "-->", item("c", "c.png", "cover-image"));
    const std::vector<zip_member> cover = with_pictures({stored("c.png", page(3))});
    struct row {
        const char* what;
        bytes archive;
        int book;
        fallback why;
    };
    // The document at the bound is the row that must work: it shows page 3, and its fallback value
    // is a filler that is not compared. In the others c.png is mostly present, so no_bitmap shows
    // that the walk passed over it as too unlike a cover.
    const std::vector<row> rows = {
        {"no declared cover", epub("content.opf", opf("", pictures_listed), with_pictures({stored("c.png", page(3))})),
         no_bitmap, fallback::no_cover_declared},
        {"a declared cover that is no picture",
         epub("content.opf", opf("", item("c", "c.png", "cover-image")),
              with_pictures({stored("c.png", "no picture at all")})),
         no_bitmap, fallback::cover_no_picture},
        {"a declared cover that is not there", epub("content.opf", opf("", item("c", "d.png", "cover-image")), cover),
         no_bitmap, fallback::cover_missing},
        {"a billion laughs", epub("content.opf", laughs, cover), no_bitmap, fallback::package_unread},
        {"a package document past the bound", epub("content.opf", large, cover), no_bitmap, fallback::package_unread},
        {"a package document at the bound", epub("content.opf", at_bound, cover), 3, fallback::no_directory},
        {"a comment past its bound", epub("content.opf", commented, cover), no_bitmap, fallback::package_unread},
        {"a package document that is no XML", epub("content.opf", "<package><manifest>", cover), no_bitmap,
         fallback::package_unread},
        {"no container.xml", archive_of(cover), no_bitmap, fallback::no_container},
        {"no central directory", cut_before_directory(cover), no_bitmap, fallback::no_directory},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        book_steps steps;
        EXPECT_EQ(job(r.archive, job::cover_rule::book, &steps), r.book);
        // 3 is the declared cover, so any other result must come with a fallback, and only then
        // does the reason mean anything.
        EXPECT_EQ(steps.fell_back, r.book != 3);
        if (r.book != 3) {
            EXPECT_EQ(steps.fallback, r.why);
        }
    }
    // The fallbacks through both routes.
    expect_book("no declared cover", rows[0].archive, no_bitmap, 1);
    expect_book("a billion laughs", rows[3].archive, no_bitmap, 1);
    // A picture stored that looks like a cover is the book's thumbnail.
    const bytes with_cover_like = epub("content.opf", laughs, with_pictures({stored("big.png", solid_png(64, 96, bgra(5, 100, 200, 0)))}));
    expect_book("a billion laughs, then a picture that looks like a cover", with_cover_like, 5, 1);
}

TEST(book_rule, documents_past_their_bounds_or_not_there)
{
    using fallback = job::thumbnail_trace::book_fallback;
    using job::max_container_bytes;
    using job::max_package_bytes;
    const std::vector<zip_member> pictures = with_pictures({stored("c.png", page(3))});
    // Kept to the bare elements, without a namespace or version. The checks at the end of the test
    // show that the rule accepts it in this form.
    const std::string container = "<container><rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>";
    const std::string package = opf("", item("c", "c.png", "cover-image"));
    // Takes both documents as ready members, because epub always writes a correct container.xml
    // and these rows need faulty ones. The pictures follow them in each archive.
    auto book = [&](const zip_member& container_member, const zip_member& package_member) {
        std::vector<zip_member> all = {container_member, package_member};
        all.insert(all.end(), pictures.begin(), pictures.end());
        return archive_of(all);
    };
    // The directory claims a small package document; its data is larger.
    zip_member understated = deflated("content.opf", package + std::string(max_package_bytes, '\n'));
    // Set to the length of the real document, so the newlines that push the data beyond the bound
    // lie wholly after the size claimed, and reading that much gives complete XML.
    understated.uncompressed_size = uint32_t(package.size());
    struct row {
        const char* what;
        bytes archive;
        fallback why;
    };
    // Each row spoils one link and leaves the rest intact: a container too large, a container
    // naming content.opf when only other.opf is stored, and one that names nothing.
    const std::vector<row> rows = {
        {"container.xml past its bound",
         book(stored("META-INF/container.xml", container + std::string(max_container_bytes, '\n')),
              stored("content.opf", package)),
         fallback::container_unread},
        {"container.xml names a document that is not there",
         book(stored("META-INF/container.xml", container), stored("other.opf", package)), fallback::no_package},
        {"container.xml names no document",
         book(stored("META-INF/container.xml", "<container><rootfiles/></container>"), stored("content.opf", package)),
         fallback::no_package_named},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        book_steps steps;
        // No picture here looks like a cover.
        EXPECT_EQ(job(r.archive, job::cover_rule::book, &steps), no_bitmap);
        EXPECT_TRUE(steps.fell_back);
        EXPECT_EQ(steps.fallback, r.why);
    }
    // The same parts without a defect give page 3, which shows that the rows above fail for the
    // link they spoil and not because of the short container.
    EXPECT_EQ(job(book(stored("META-INF/container.xml", container), stored("content.opf", package)),
                  job::cover_rule::book),
              3);
    // A member is read as far as the directory says: the bytes past it,
    // beyond the bound, are never read.
    EXPECT_EQ(job(book(stored("META-INF/container.xml", container), understated), job::cover_rule::book), 3);
}

// Each of the four documents and the cover found last in a directory of
// 65,536 entries with 1 KiB names: four listings would spend the account's
// record bytes, and leave the walk after the rule nothing.
TEST(book_rule, leaves_the_walk_its_share_of_the_work)
{
    const std::string padding(1024 - 11, 'n');
    // The cover is four steps away: the container names the package, its guide names title.html,
    // and that page shows c.png. picture.png is what the walk should find, and at 64x64 it is not
    // passed over as the 3x2 pages are.
    const std::vector<zip_member> real = {
        stored("picture.png", solid_png(64, 64, bgra(1, 100, 200, 0))),
        stored("META-INF/container.xml",
               "<container><rootfiles><rootfile full-path=\"" + padding + "/book.opf\"/></rootfiles></container>"),
        stored(padding + "/book.opf",
               opf("", "<item id=\"p\" href=\"title.html\" media-type=\"application/xhtml+xml\"/>",
                   "<reference type=\"cover\" href=\"title.html\"/>")),
        stored(padding + "/title.html", "<html><body><img src=\"c.png\"/></body></html>"),
        stored(padding + "/c.png", page(3)),
    };
    // The filler names end in .txt, so none of them can be taken for a picture; they only make
    // every search through the directory long.
    const bytes archive = wide_directory(real, [&](uint32_t i) {
        char number[16];
        snprintf(number, sizeof number, "/%05u.txt", i);
        return padding + number;
    });

    book_steps steps;
    int shown = raised;
    try {
        shown = page_shown(make_thumbnail(view_of(archive), {256, 256}, 32, &steps, job::cover_rule::book));
    } catch (const vek::exception&) {
    }
    // Page 1 is picture.png, found by the walk. A 3 would mean that the rule had gone through all
    // its listings, and raised that nothing was left for the walk.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(steps.fell_back);
    // The reason must be the rule's own bound, not a missing document: each of them is present,
    // and the rule stops before the work left for the walk is used up.
    EXPECT_EQ(steps.fallback, job::thumbnail_trace::book_fallback::bound_reached);
}

}  // namespace
