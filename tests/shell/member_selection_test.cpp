/*
 * Runs whole thumbnail jobs over archives built in memory and checks which member becomes the
 * thumbnail. The trace records a verdict for each member the job reports, and the width of the
 * bitmap tells which picture was used. Housekeeping files and macOS metadata do not count as
 * tries; the first other readable member is tried whatever its name, and after it fails only
 * members named like pictures are, up to eight of them. An error while walking the archive raises
 * before the first try, but merely ends the job without a thumbnail after it.
 */
#include "job/member_selection.h"

#include "imaging/picture_thumbnail.h"
#include "shell/thumbnail_job.h"
#include "stream/exception.h"
#include "tests/archive/archive_test_support.h"
#include "tests/shell/shell_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zip_testing;
using verdict = job::thumbnail_trace::verdict;
using ending = job::thumbnail_trace::ending;

// Everything the job told its trace, in order.
struct recording_trace : job::thumbnail_trace {
    // names and verdicts grow together in met, so one index serves both.
    std::vector<std::string> names;
    std::vector<verdict> verdicts;
    bool ended = false;
    // how and code mean nothing until ended is true; a job that gives a thumbnail leaves them at
    // these defaults.
    ending how = ending::end_of_archive;
    int32_t code = 0;

    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char*) override
    {
        names.push_back(name_of(*entry));
        verdicts.push_back(v);
    }
    // A job may tell of its ending at most once, and a second call fails the test at once. The
    // tables below also check that a job with a thumbnail tells of none.
    void stopped(ending h, int32_t c) override
    {
        EXPECT_FALSE(ended) << "told twice";
        ended = true;
        how = h;
        code = c;
    }
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}

    // "name:verdict" for each entry met, joined by spaces.
    std::string story() const
    {
        // Indexed by the number of the verdict, so the words must stay in the order of the
        // enumerators. A verdict added or moved there has to be added or moved here.
        static const char* const words[] = {"housekeeping", "macos", "no_picture_name", "no_picture", "thumbnail"};
        std::string out;
        // Gives, for example, "Thumbs.db:housekeeping a.png:thumbnail". A bare file has an empty
        // name, so its entry starts with the colon.
        for (size_t i = 0; i < names.size(); ++i)
            out += (i ? " " : "") + names[i] + ":" + words[int(verdicts[i])];
        return out;
    }
};

// Tells three outcomes apart: an exception with its code, a quiet end with width 0, and a bitmap
// with its width.
struct job_result {
    bool raised = false;
    uint32_t code = 0;
    LONG width = 0;  // 0: no bitmap
};

// The box of 256 by 256 is larger than the pictures used here, so they are not scaled and
// picture(6) comes back 6 wide. An exception of another type is not caught and fails the test.
job_result run(const bytes& archive, job::thumbnail_trace* trace)
{
    job_result r;
    try {
        bitmap_ref bitmap(make_thumbnail(memory_of(archive), {256, 256}, 32, trace));
        if (bitmap.handle != nullptr)
            r.width = dib_of(bitmap.handle).width;
    } catch (const vek::exception& e) {
        r.raised = true;
        r.code = uint32_t(e.hresult);
    }
    return r;
}

// A picture told apart from the others by its width.
bytes picture(UINT width) { return solid_png(width, 2, bgra(40, 80, 120, 0)); }

// The content fails to decode under any name, so the name alone decides whether the member is
// tried.
zip_member junk_named(const std::string& name) { return stored(name, "not a picture at all"); }

// "name:no_picture" for each name, joined by spaces.
std::string tried(const std::vector<zip_member>& members)
{
    // Right only for members that are all tried: the first one under any name, the later ones
    // under picture names.
    std::string out;
    for (const zip_member& m : members)
        out += (out.empty() ? "" : " ") + m.name + ":no_picture";
    return out;
}

TEST(make_thumbnail, selects_members_as_the_trace_tells)
{
    // A first member that is no picture, then further members named like
    // pictures that are none either.
    std::vector<zip_member> seven_bad = {junk_named("info.txt")}, eight_bad = seven_bad;
    // info.txt uses up the first try, which is not counted among the eight. After bad1 to bad7,
    // good.png is the eighth further try and is decoded; after bad8 as well it would be the ninth.
    for (int i = 1; i <= 8; ++i) {
        const zip_member m = junk_named("bad" + std::to_string(i) + ".png");
        if (i <= 7)
            seven_bad.push_back(m);
        eight_bad.push_back(m);
    }
    // Takes its list by value, so adding good.png leaves seven_bad and eight_bad as they are for
    // the stories below.
    auto then_good = [](std::vector<zip_member> members) {
        members.push_back(stored("good.png", picture(3)));
        return archive_of(members);
    };
    const std::string eighth_story = tried(seven_bad) + " good.png:thumbnail";
    // Stops at bad8.png: once the tries are spent, good.png is not even reported to the trace.
    const std::string ninth_story = tried(eight_bad);
    // Only the header is changed: flag bit 0 marks a ZIP member as encrypted and method 12 as
    // bzip2, while the data stays a plain picture 9 wide. No row expects a width of 9, so decoding
    // one of these by mistake would show.
    zip_member encrypted = stored("locked.png", picture(9));
    encrypted.flags = 1;
    zip_member bzip2 = stored("first.png", picture(9));
    bzip2.method = 12;
    // A name of 1025 characters makes the walk itself fail, so the good picture behind this member
    // is not reached.
    const zip_member refused = stored(std::string(1025, 'n'), "x");

    struct row {
        const char* what;
        bytes archive;
        LONG width;  // 0: no bitmap
        std::string story;
        ending how = ending::end_of_archive;  // when no bitmap
    };
    // A story ends with the member that gave the thumbnail. Members of a nested archive belong to
    // the same walk, under the archive's name and a slash: an inner.zip holding only Thumbs.db
    // uses up no try, so a.png after it is still the first. Encrypted and bzip2 members appear in
    // no story, as they are passed over without a verdict.
    const std::vector<row> rows = {
        {"housekeeping in any case and folder",
         archive_of({stored("desktop.ini", "[x]"), stored("Photos/DESKTOP.INI", "[x]"), stored("x/thumbs.DB", "j"),
                     stored("notes.ds_store", "j"), deflated("a.png", picture(3)), stored("z.png", picture(6))}),
         3,
         "desktop.ini:housekeeping Photos/DESKTOP.INI:housekeeping x/thumbs.DB:housekeeping "
         "notes.ds_store:housekeeping a.png:thumbnail"},
        {"a nested Thumbs.db is skipped under its full name",
         archive_of({stored("inner.zip", archive_of({stored("Thumbs.db", "junk"), deflated("b.png", picture(6))})),
                     stored("a.png", picture(3))}),
         6, "inner.zip/Thumbs.db:housekeeping inner.zip/b.png:thumbnail"},
        {"a nested archive of housekeeping only",
         archive_of({stored("inner.zip", archive_of({stored("Thumbs.db", "junk")})), stored("a.png", picture(3))}), 3,
         "inner.zip/Thumbs.db:housekeeping a.png:thumbnail"},
        {"names that only contain a suffix are pictures", archive_of({stored("desktop.ini.png", picture(6))}), 6,
         "desktop.ini.png:thumbnail"},
        {"a first member that is no picture, nor named like one after it",
         archive_of({stored("readme.txt", "hello"), stored("a.dat", picture(3))}), 0,
         "readme.txt:no_picture a.dat:no_picture_name", ending::end_of_archive},
        {"a bare picture file is its own entry", picture(3), 3, ":thumbnail"},
        {"AppleDouble beside the page",
         archive_of({stored("__MACOSX/pages/._001.png", std::string(4096, 'A')),
                     deflated("pages/001.png", picture(3))}),
         3, "__MACOSX/pages/._001.png:macos pages/001.png:thumbnail"},
        {"AppleDouble at the top and in a nested archive",
         archive_of({stored("._a.png", "meta"),
                     stored("outer.zip",
                            archive_of({stored("__MACOSX/._p.png", "meta"), stored("p.png", picture(4))}))}),
         4, "._a.png:macos outer.zip/__MACOSX/._p.png:macos outer.zip/p.png:thumbnail"},
        {"a first member that is a picture is the only one decoded",
         archive_of({stored("Thumbs.db", "x"), stored("a.png", picture(5)), stored("b.png", picture(6))}), 5,
         "Thumbs.db:housekeeping a.png:thumbnail"},
        {"a first member of any name is tried first",
         archive_of({stored("cover.dat", picture(7)), stored("b.png", picture(6))}), 7, "cover.dat:thumbnail"},
        {"yaml first, then the pages",
         archive_of({stored("comicbox.yaml", "title: x"), deflated("001.png", picture(3)),
                     stored("002.png", picture(4))}),
         3, "comicbox.yaml:no_picture 001.png:thumbnail"},
        {"names without a picture extension are passed over",
         archive_of({stored("readme.txt", "words"), stored("ComicInfo.xml", "<x/>"), stored("cover", picture(8)),
                     stored("Thumbs.db", "x"), stored("._p.png", "meta"), stored("PAGE.PNG", picture(2))}),
         2,
         "readme.txt:no_picture ComicInfo.xml:no_picture_name cover:no_picture_name Thumbs.db:housekeeping "
         "._p.png:macos PAGE.PNG:thumbnail"},
        {"a picture inside a nested archive after a failed first try",
         archive_of({stored("notes.txt", "x"), stored("pages.zip", archive_of({stored("p01.png", picture(6))}))}), 6,
         "notes.txt:no_picture pages.zip/p01.png:thumbnail"},
        {"the eighth further decode", then_good(seven_bad), 3, eighth_story},
        {"no ninth further decode", then_good(eight_bad), 0, ninth_story, ending::tries_spent},
        {"no picture anywhere",
         archive_of({stored("readme.txt", "x"), stored("bad.png", "y"), stored("notes.md", "z")}), 0, "readme.txt:no_picture bad.png:no_picture notes.md:no_picture_name", ending::end_of_archive},
        {"a walk error after the failed first try ends in no thumbnail",
         archive_of({stored("readme.txt", "x"), refused, stored("b.png", picture(6))}), 0, "readme.txt:no_picture",
         ending::walk_failed},
        {"an encrypted first member is passed over", archive_of({encrypted, stored("second.png", picture(6))}), 6,
         "second.png:thumbnail"},
        {"a bzip2 first member is passed over", archive_of({bzip2, stored("p.png", picture(5))}), 5,
         "p.png:thumbnail"},
        {"an encrypted member in the search is passed over",
         archive_of({stored("readme.txt", "x"), encrypted, stored("b.png", picture(6))}), 6,
         "readme.txt:no_picture b.png:thumbnail"},
        {"a bare file that is no picture", to_bytes("just some text"), 0, ":no_picture", ending::end_of_archive},
    };
    for (const row& r : rows) {
        recording_trace trace;
        const job_result traced = run(r.archive, &trace);
        // Every archive runs a second time without a trace, because watching a job must not change
        // what it picks.
        const job_result plain = run(r.archive, nullptr);
        EXPECT_FALSE(traced.raised) << r.what << " raised " << std::hex << traced.code;
        EXPECT_FALSE(plain.raised) << r.what;
        EXPECT_EQ(traced.width, r.width) << r.what;
        EXPECT_EQ(plain.width, traced.width) << r.what << ": the trace changed the outcome";
        EXPECT_EQ(trace.story(), r.story) << r.what;
        // An ending is told exactly when there is no bitmap, so a thumbnail together with an
        // ending fails as well.
        EXPECT_EQ(trace.ended, r.width == 0) << r.what;
        if (r.width == 0) {
            EXPECT_EQ(trace.how, r.how) << r.what;
        }
    }
}

TEST(make_thumbnail, walk_errors_raise_only_before_the_first_try)
{
    zip_member streamed = stored("streamed.png", picture(9));
    streamed.flags = 8;  // sizes after the data, and no directory to read them from
    // Cuts the archive from the first central directory signature to its end. With the directory
    // gone, the sizes that the streamed member leaves out of its local header cannot be looked up
    // anywhere.
    auto without_directory = [](bytes archive) {
        const uint8_t central[] = {'P', 'K', 1, 2};
        archive.erase(std::search(archive.begin(), archive.end(), std::begin(central), std::end(central)),
                      archive.end());
        return archive;
    };
    struct row {
        const char* what;
        bytes archive;
        bool raised;
    };
    // Both archives stop at the same streamed member. Thumbs.db is no try, so the first job raises
    // the error; readme.txt is one, so the second job ends with no bitmap and no exception.
    const std::vector<row> rows = {
        {"nothing tried yet", without_directory(archive_of({stored("Thumbs.db", "x"), streamed})), true},
        {"after a failed try", without_directory(archive_of({stored("readme.txt", "x"), streamed})), false},
    };
    for (const row& r : rows) {
        recording_trace trace;
        const job_result o = run(r.archive, &trace);
        EXPECT_EQ(o.raised, r.raised) << r.what;
        if (r.raised) {
            EXPECT_EQ(o.code, 0x80070032u) << r.what;
        }
        EXPECT_EQ(o.width, 0) << r.what;
        // The trace hears of the failed walk and its code in both rows, so the error is not lost
        // where the job does not raise it. The code is ERROR_NOT_SUPPORTED as an HRESULT.
        EXPECT_TRUE(trace.ended) << r.what;
        EXPECT_EQ(trace.how, ending::walk_failed) << r.what;
        EXPECT_EQ(uint32_t(trace.code), 0x80070032u) << r.what;
    }
}

// With nothing tried by the end of the archive the job raises ERROR_NO_MORE_ITEMS as an HRESULT.
// This differs from an archive whose tries all failed, which ends quietly with width 0, though the
// trace reports end_of_archive for both.
TEST(make_thumbnail, macos_metadata_alone_is_nothing_to_try)
{
    recording_trace trace;
    const job_result o =
        run(archive_of({stored("__MACOSX/._a.png", "meta"), stored("pages/._b.png", "meta")}), &trace);
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.code, 0x80070103u);
    EXPECT_EQ(trace.story(), "__MACOSX/._a.png:macos pages/._b.png:macos");
    EXPECT_EQ(trace.how, ending::end_of_archive);
}

TEST(make_thumbnail, a_first_picture_gives_the_thumbnail_it_always_gave)
{
    // The picture's own thumbnail, made straight from its bytes, against the
    // job's over an archive where later members are pictures too.
    const bytes first = png_of(5, 3, {bgra(1, 2, 3, 0), bgra(200, 10, 10, 0), bgra(9, 99, 199, 0), bgra(0, 0, 0, 0),
                                      bgra(255, 255, 255, 0), bgra(7, 7, 7, 0), bgra(50, 60, 70, 0), bgra(1, 1, 1, 0),
                                      bgra(2, 2, 2, 0), bgra(3, 3, 3, 0), bgra(4, 4, 4, 0), bgra(5, 5, 5, 0),
                                      bgra(6, 6, 6, 0), bgra(8, 8, 8, 0), bgra(10, 10, 10, 0)},
                               true);
    // The picture is 5 by 3 and the box 4 by 4, so both routes have to scale it and the comparison
    // covers more than the decoding. b.png would be 4 wide as well, so the pixels, not the width,
    // show which member was used.
    const bytes archive =
        archive_of({stored("desktop.ini", "x"), deflated("a.png", first), stored("b.png", picture(4))});
    IStream* direct = memory_istream(first);
    ASSERT_NE(direct, nullptr);
    bitmap_ref expected(picture_thumbnail(test_factory(), direct, {4, 4}, 32));
    // The stream is a bare pointer with one reference held here, given back once the picture has
    // been read from it.
    direct->Release();
    bitmap_ref got(make_thumbnail(memory_of(archive), {4, 4}, 32));
    ASSERT_NE(expected.handle, nullptr);
    ASSERT_NE(got.handle, nullptr);
    // The sizes must agree before the loop starts, since it takes its bounds from the expected
    // bitmap and reads both at the same places.
    const dib_facts e = dib_of(expected.handle), g = dib_of(got.handle);
    ASSERT_EQ(g.width, e.width);
    ASSERT_EQ(g.height, e.height);
    ASSERT_EQ(g.bit_count, e.bit_count);
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            EXPECT_EQ(pixel_at(got.handle, x, y), pixel_at(expected.handle, x, y)) << x << "," << y;
}

TEST(make_thumbnail, jobs_on_several_threads_walk_on_alike)
{
    // The first job of the process asks WIC for the decoders' extensions;
    // jobs that start together must all see the finished list. Run alone in
    // a process of its own as well (tests/shell/CMakeLists.txt), where these
    // are the process's first jobs.
    const bytes archive = archive_of({stored("comicbox.yaml", "title: x"), stored("001.png", picture(3))});
    // The -1 stands for a thread that stored nothing, which 0, a job without a bitmap, would not
    // tell apart. Each thread writes only its own element and the vector keeps its size while they
    // run, so no lock is needed.
    std::vector<LONG> widths(6, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < widths.size(); ++i)
        threads.emplace_back([&, i] {
            // COM is set up per thread, and the job needs it for WIC. The yaml member fails first,
            // so every job has to judge 001.png by its extension, which is where the shared list
            // comes in.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            widths[i] = run(archive, nullptr).width;
            CoUninitialize();
        });
    // All threads are joined before any width is read; a std::thread destroyed while still
    // joinable would also end the process.
    for (std::thread& t : threads)
        t.join();
    for (LONG w : widths)
        EXPECT_EQ(w, 3);
}

}  // namespace
