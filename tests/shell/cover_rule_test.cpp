#include "shell/cover_rule.h"
#include "shell/guids.h"
#include "shell/thumbnail_job.h"
#include "stream/exception.h"
#include "tests/archive/route_test_support.h"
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
    return solid_png(3, 2, bgra(id, 100, 200, 0));
}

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
    const uint32_t pixel = pixel_at(bitmap, 0, 0) & 0xFFFFFFu;
    DeleteObject(bitmap);
    if ((pixel & 0xFFFF00u) == bgra(0, 100, 200, 0))
        return int(pixel & 0xFF);
    return pixel == bgra(0, 0, 255, 0) ? red : pixel == bgra(0, 255, 0, 0) ? green : pixel == bgra(255, 0, 0, 0) ? blue : 1000;
}

int job(const bytes& archive, cover_rule rule, thumbnail_trace* trace = nullptr)
{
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
    int provider;
    int extract;
};

routes through_dll(const bytes& archive, const CLSID& served)
{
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
        if ((hr == S_OK) != (bitmap != nullptr))
            shown.provider = 2000;  // an answer that contradicts itself
    }

    const temp_file file(archive);
    com_ref<IExtractImage> extractor;
    com_ref<IPersistFile> persist;
    if (factory->CreateInstance(nullptr, iid_extract_image, extractor.out()) == S_OK &&
        extractor->QueryInterface(iid_persist_file, persist.out()) == S_OK &&
        persist->Load(file.path.c_str(), STGM_READ) == S_OK) {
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
    return shown == raised ? no_bitmap : shown;
}

// Checks the job in this process and both routes of the DLL: the comic
// class shows page_order, the archive class first_member.
void expect_covers(const char* what, const bytes& archive, int page_order, int first_member)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(job(archive, cover_rule::page_order), page_order);
    EXPECT_EQ(job(archive, cover_rule::first_member), first_member);
    const routes comic = through_dll(archive, clsid_quessel_comic);
    EXPECT_EQ(comic.provider, as_the_shell_sees(page_order));
    EXPECT_EQ(comic.extract, as_the_shell_sees(page_order));
    const routes zip = through_dll(archive, clsid_quessel);
    EXPECT_EQ(zip.provider, as_the_shell_sees(first_member));
    EXPECT_EQ(zip.extract, as_the_shell_sees(first_member));
}

std::string thirty_digits(char last)
{
    return "123456789012345678901234567890" + std::string(1, last);
}

bytes cut_before_directory(const std::vector<zip_member>& members)
{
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
    whole[b.central_offsets[1]] ^= 0xFF;
    return whole;
}

// Made when a test runs: the encoder needs COM.
std::vector<zip_member> sorting_pages()
{
    return {stored("page 10.png", page(10)), stored("page 2.png", page(2))};
}

TEST(page_order_cover, takes_the_first_page_by_name)
{
    const std::vector<zip_member> sorting = sorting_pages();
    zip_member encrypted = stored("001.png", page(1));
    encrypted.flags = 1;
    struct row {
        const char* what;
        bytes archive;
        int page_order;    // the page shown by the comic rule
        int first_member;  // and by the archive rule
    };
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
TEST(page_order_cover, falls_back_to_the_first_member)
{
    const std::vector<zip_member> sorting = sorting_pages();
    struct row {
        const char* what;
        bytes archive;
        int shown;
    };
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
    for (const row& r : rows)
        expect_covers(r.what, r.archive, r.shown, r.shown);
}

// What the job tells its trace of the comic rule.
struct page_trace : thumbnail_trace {
    std::vector<std::string> events;

    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char*) override
    {
        const std::string name = entry->name.size() > 0 ? entry->name.data() : "";
        events.push_back((v == verdict::thumbnail         ? "cover "
                          : v == verdict::no_picture      ? "no picture "
                          : v == verdict::decoded_before ? "again "
                                                          : "met ") +
                         name);
    }
    void stopped(ending, int32_t) override { events.push_back("stopped"); }
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void pages_listed(uint64_t pictures) override { events.push_back("pages " + std::to_string(pictures)); }
    void page_unreadable(const char* name, int32_t) override { events.push_back(std::string("unreadable ") + name); }
    void page_order_fell_back(page_order_fallback why, int32_t) override
    {
        events.push_back("fell back " + std::to_string(int(why)));
    }
};

TEST(page_order_cover, tells_the_trace_and_tries_at_most_nine_pages)
{
    const std::vector<zip_member> sorting = sorting_pages();
    std::vector<zip_member> broken;
    for (int i = 1; i <= 12; ++i)
        broken.push_back(stored("p" + std::to_string(i) + ".png", "no picture"));
    broken.push_back(stored("p13.png", page(13)));
    bytes local_damaged = archive_of({stored("p1.png", page(1)), stored("p2.png", page(2))});
    local_damaged[0] ^= 0xFF;  // p1.png's local header is not there

    using fallback = thumbnail_trace::page_order_fallback;
    auto fell_back = [](fallback why) { return "fell back " + std::to_string(int(why)); };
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
        page_trace trace;
        job(r.archive, cover_rule::page_order, &trace);
        EXPECT_EQ(trace.events, r.told) << r.what;
    }
}

// A page cut short: no picture to the codecs.
bytes cut_page(uint32_t id)
{
    bytes p = solid_png(64, 64, bgra(id, 100, 200, 0));
    p.resize(p.size() - 20);
    return p;
}

std::vector<zip_member> nine_cut_pages(const std::string& prefix)
{
    std::vector<zip_member> pages;
    for (int i = 1; i <= 9; ++i)
        pages.push_back(deflated(prefix + std::to_string(i) + ".png", cut_page(uint32_t(i))));
    return pages;
}

// However many entries name a member, and whichever rule meets it, it is
// decoded once: the rule's pages are not decoded again by the walk, nor is
// one member named by nine directory entries (its sizes after its data, so
// that the walk reads the directory too).
TEST(page_order_cover, each_member_is_decoded_once)
{
    zip_member named = stored("p.png", cut_page(1));
    named.flags = 8;
    const bytes named_nine_times = overlapping_archive(named, 9);
    const bytes nine_pages = archive_of(nine_cut_pages("p0"));
    struct row {
        const char* what;
        const bytes& archive;
        cover_rule rule;
        size_t decoded;
        size_t again;
    };
    const row rows[] = {
        {"nine pages cut short", nine_pages, cover_rule::first_member, 9, 0},
        {"nine pages cut short, page order", nine_pages, cover_rule::page_order, 9, 1},
        {"one member named nine times", named_nine_times, cover_rule::first_member, 1, 8},
        {"one member named nine times, page order", named_nine_times, cover_rule::page_order, 1, 8 + 9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        page_trace trace;
        EXPECT_EQ(job(r.archive, r.rule, &trace), no_bitmap);
        size_t decoded = 0, again = 0;
        for (const std::string& e : trace.events) {
            decoded += e.rfind("no picture ", 0) == 0 ? 1 : 0;
            again += e.rfind("again ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(decoded, r.decoded);
        EXPECT_EQ(again, r.again);
    }
    expect_covers("nine pages cut short", nine_pages, no_bitmap, no_bitmap);
    expect_covers("one member named nine times", named_nine_times, no_bitmap, no_bitmap);
}

// A comic whose pages by name are no pictures gets what the same bytes give
// as an archive: the walk after the rule has the bounds of the rule's first
// try, so it passes over a 40 MiB Thumbs.db inside a deflated archive to the
// cover, and decodes it although the rule spent the count.
TEST(page_order_cover, a_comic_gets_what_an_archive_gets)
{
    std::vector<zip_member> members = {
        deflated("inner.zip", archive_of({stored("Thumbs.db", bytes(size_t(40) << 20))}), 1),
        stored("cover.png", page(7)),
    };
    for (const zip_member& p : nine_cut_pages("0"))
        members.push_back(p);
    expect_covers("Thumbs.db, the cover, nine pages cut short", archive_of(members), 7, 7);
}

// Real writers' comic books, and every other archive they wrote: the comic
// rule shows page 2 where page 10 was stored first, and otherwise what the
// archive rule shows, but for a picture stored after an archive inside. The
// writers' pages are 3x2 PNGs: red (p.png, page 10), green (001.png, page 2)
// and blue (002.png).
TEST(page_order_cover, archives_of_real_writers)
{
    struct differing {
        const char* name;
        int page_order;
        int first_member;
    };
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
        const differing* d = nullptr;
        for (const differing& r : rows)
            if (std::string(r.name) == f.name)
                d = &r;
        if (d != nullptr) {
            expect_covers(f.name, archive, d->page_order, d->first_member);
        } else {
            const int shown = job(archive, cover_rule::first_member);
            expect_covers(f.name, archive, shown, shown);
        }
    }
}

// A directory of 65,536 entries with names of 1,024 bytes, each one a
// picture's name, offered last first (the selection's worst order): the
// listing holds a few names, never the list. The entries share one member,
// the picture.
TEST(page_order_cover, memory_does_not_grow_with_the_directory)
{
    const zip_member picture = stored("picture.png", page(1));
    bytes archive;
    archive.reserve(size_t(65536) * (46 + 1024) + 4096);
    append_local_header(archive, picture);
    archive.insert(archive.end(), picture.data.begin(), picture.data.end());
    const uint64_t directory = archive.size();
    const std::string padding(1024 - 11, 'n');
    for (int i = 65536; i-- > 0;) {
        char number[16];
        snprintf(number, sizeof number, "/%05d.png", i);
        zip_member entry = picture;
        entry.name = padding + number;
        append_central_header(archive, entry, 0);
    }
    const uint64_t zip64_end = archive.size();
    append32(archive, 0x06064b50);
    append64(archive, 44);
    append16(archive, 0x032D);
    append16(archive, 45);
    append32(archive, 0);
    append32(archive, 0);
    append64(archive, 65536);
    append64(archive, 65536);
    append64(archive, zip64_end - directory);
    append64(archive, directory);
    append32(archive, 0x07064b50);
    append32(archive, 0);
    append64(archive, zip64_end);
    append32(archive, 1);
    append_end_record(archive, 0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu);

    reset_allocation_peak();
    const size_t before = allocation_peak();
    page_trace trace;
    int shown = raised;
    try {
        shown = page_shown(make_thumbnail(view_of(archive), {256, 256}, 32, &trace, cover_rule::page_order));
    } catch (const vek::exception&) {
    }
    const size_t used = allocation_peak() - before;
    EXPECT_EQ(shown, 1);
    EXPECT_LT(used, size_t(256) << 10) << used << " bytes";
    EXPECT_EQ(trace.events, (std::vector<std::string>{"pages 65536", "cover " + padding + "/00000.png"}));
}

}  // namespace
