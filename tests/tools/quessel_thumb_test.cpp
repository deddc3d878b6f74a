/*
 * Runs the built quessel-thumb.exe as a child process on archives written to temporary files and
 * checks its exit code and printed text. Exit code 0 goes with a thumbnail or the help text, 1
 * with an archive that gives no thumbnail, and 2 with a command line, input or output path the
 * tool cannot use. run_tool is the one place that starts the process; the tests are mostly tables
 * of arguments and expected words around it. The words are searched for anywhere in the output, so
 * extra lines do no harm, but a changed wording has to be changed here as well.
 */
#include "tests/archive/zip_bombs.h"
#include "tests/archive/zip_flood.h"
#include "tests/imaging/header_fixtures.h"
#include "tests/imaging/webp_fixtures.h"
#include "tests/shell/shell_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace zip_testing;

// The exit code stays at DWORD(-1) when the pipe or the process could not be made, which none of
// the tests expects, so a failed start is not taken for an answer.
struct run_result {
    DWORD exit_code = DWORD(-1);
    std::string output;  // stdout and stderr together
};

// Runs quessel-thumb.exe with the arguments, in the folder when one is
// given, and collects what it prints.
run_result run_tool(const std::wstring& arguments, const wchar_t* folder = nullptr,
                    const std::wstring& tool = QUESSEL_THUMB_PATH)
{
    run_result result;
    // The child can use the pipe's write end only if the handle is inheritable.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return result;
    // The read end stays with this process; only the write end is meant to pass to the child.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    // The program's path is quoted because it may hold spaces. The string must be writable, as
    // CreateProcessW may change the command line it is given.
    std::wstring command = L"\"" + tool + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    // A null folder starts the tool in this process's current folder.
    const BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &process);
    // Closed before the reading starts. While this process held a write end of its own, ReadFile
    // would never report the end of the pipe, and the loop below would hang once the child had
    // ended.
    CloseHandle(write_end);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // Reads until the child's end of the pipe is closed, and only then waits. Waiting first
        // could block for good: a child that has filled the pipe stops until somebody reads.
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
            result.output.append(buffer, got);
        WaitForSingleObject(process.hProcess, 60000);
        // The exit code is final only once the process has ended. After a wait that ran out it
        // would be STILL_ACTIVE, 259, which no test expects.
        GetExitCodeProcess(process.hProcess, &result.exit_code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return result;
}

// Writes the bytes to a file of this name: the rule goes by its extension.
void write_named(const std::wstring& path, const bytes& content)
{
    // Replaces a file left by an earlier run. It is opened without sharing, so the handle has to
    // be closed before the tool can open the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
}

// A run of the tool and the lines its output must hold.
struct expected_run {
    std::wstring arguments;
    std::vector<std::string> expected;
};

// Runs each row: every one exits 0 and prints its lines.
void expect_runs(const std::vector<expected_run>& rows)
{
    for (const expected_run& r : rows) {
        const run_result run = run_tool(r.arguments);
        EXPECT_EQ(run.exit_code, 0u) << run.output;
        // On a miss the message holds the line looked for and the whole output, so a failure can
        // be read without running the tool again.
        for (const std::string& line : r.expected)
            EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
}

std::wstring in_quotes(const std::wstring& path) { return L"\"" + path + L"\""; }

// The temporary folder, without the final backslash that would escape a
// closing quote on a command line.
std::wstring temp_folder()
{
    wchar_t folder[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    // GetTempPathW gives the length without the closing NUL, 0 on failure, or the size needed when
    // the buffer is too small. In the last two cases the path is left empty.
    std::wstring path(folder, n > 0 && n < MAX_PATH ? n : 0);
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

TEST(quessel_thumb, makes_a_png_through_both_routes)
{
    // The picture comes second, after a desktop.ini that must not become the thumbnail, and is
    // deflated, so both routes also go through the inflating reader.
    temp_file archive(archive_of({stored("desktop.ini", "x"), deflated("p.png", solid_png(64, 32, bgra(0, 0, 255, 0)))}));
    temp_file out(bytes{});
    struct row {
        std::wstring options;
        const char* expected;
    };
    // Both rows ask for a square and get it from a 64x32 picture. The first takes the default
    // route, which is the provider with 32 bits; the second sets width, height and depth, which
    // belong to the extract route.
    const row rows[] = {
        {L"--size 16", "made a 16x16 32-bit thumbnail"},
        {L"--route extract --width 20 --height 20 --depth 24", "made a 20x20 24-bit thumbnail"},
    };
    for (const row& r : rows) {
        const run_result run = run_tool(in_quotes(archive.path) + L" " + in_quotes(out.path) + L" " + r.options);
        EXPECT_EQ(run.exit_code, 0u) << run.output;
        EXPECT_NE(run.output.find(r.expected), std::string::npos) << run.output;
        WIN32_FILE_ATTRIBUTE_DATA facts = {};
        ASSERT_TRUE(GetFileAttributesExW(out.path.c_str(), GetFileExInfoStandard, &facts));
        // A PNG signature alone is 8 bytes, and the file was empty before the first run.
        EXPECT_GT(facts.nFileSizeLow, 8u);  // a PNG was written
    }
}

TEST(quessel_thumb, explain_names_each_refusal)
{
    const bytes picture = solid_png(4, 4, 0);
    // Builds an archive of notes.txt and a changed p.png. The change touches the second member, so
    // the reasons speak of member 2 and the walk has an entry to list before it stops.
    auto with = [&](auto change) {
        zip_member m = stored("p.png", picture);
        change(m);
        return archive_of({stored("notes.txt", "first"), m});
    };
    bytes cut = archive_of({stored("p.png", picture)});
    // The fixed part of a local header is 30 bytes, so 20 leaves the very first record incomplete.
    cut.resize(20);  // inside the first local header
    // A member with a data descriptor is read through the central
    // directory; without one the refusal stands.
    auto without_directory = [](bytes archive) {
        // The signature of a central directory header. Everything from the first one on is cut,
        // the end record with it. If none were found, the search would give the end and nothing
        // would be erased.
        const uint8_t central[] = {'P', 'K', 1, 2};
        archive.erase(std::search(archive.begin(), archive.end(), std::begin(central), std::end(central)),
                      archive.end());
        return archive;
    };

    struct row {
        const char* what;
        bytes archive;
        const char* expected;
    };
    // Each row breaks one thing the reader relies on: bit 3 of the flags says that the sizes
    // follow the data, 0xFFFFFFFF in a size field says that the real size is in a zip64 field, and
    // 1025 is one byte more than a name may have.
    const std::vector<row> rows = {
        {"data descriptor", without_directory(with([](zip_member& m) { m.flags = 8; })), "data descriptor"},
        {"zip64 sizes", with([](zip_member& m) { m.uncompressed_size = 0xFFFFFFFFu; }), "zip64"},
        {"long name", with([](zip_member& m) { m.name = std::string(1025, 'n'); }),
         "member 2 has a name longer than 1024 bytes"},
        {"cut short", cut, "cut short"},
    };
    for (const row& r : rows) {
        temp_file archive(r.archive);
        const run_result run = run_tool(L"--explain " + in_quotes(archive.path));
        EXPECT_NE(run.output.find("the walk stops"), std::string::npos) << r.what << ":\n" << run.output;
        EXPECT_NE(run.output.find(r.expected), std::string::npos) << r.what << ":\n" << run.output;
    }
}

// Members it cannot read are passed over, and the listing says so where
// they lie; with nothing else to read, that is why there is no thumbnail.
TEST(quessel_thumb, explain_names_members_passed_over_unread)
{
    const bytes picture = solid_png(3, 2, bgra(1, 2, 3, 0));
    // The data stays a plain PNG. Only the header says that it is encrypted, through bit 0 of the
    // flags, or compressed by bzip2, which is method 12.
    zip_member encrypted = stored("p.png", picture);
    encrypted.flags = 1;
    zip_member bzip2 = stored("b.png", picture);
    bzip2.method = 12;
    struct row {
        const char* what;
        bytes archive;
        DWORD exit_code;
        std::vector<std::string> expected;
    };
    // The first archive has nothing else to offer, so the encryption becomes the reason and the
    // exit code is 1. In the second the walk goes on past the unread member to a picture, and the
    // exit code is 0.
    const std::vector<row> rows = {
        {"encrypted only", archive_of({encrypted}), 1,
         {"p.png: passed over unread: encrypted",
          "no thumbnail: the archive holds no member that can be read: \"p.png\" is encrypted"}},
        {"another method, then a picture", archive_of({bzip2, stored("second.png", picture)}), 0,
         {"b.png: passed over unread: compressed by a method other than stored and deflate",
          "second.png  (" + std::to_string(picture.size()) + " bytes)  <- the thumbnail is made from this member"}},
    };
    for (const row& r : rows) {
        temp_file archive(r.archive);
        const run_result run = run_tool(L"--explain " + in_quotes(archive.path));
        EXPECT_EQ(run.exit_code, r.exit_code) << r.what << ":\n" << run.output;
        for (const std::string& line : r.expected)
            EXPECT_NE(run.output.find(line), std::string::npos) << r.what << ": " << line << "\n" << run.output;
    }
}

// WebP members are named like pictures and decoded on every machine; one
// whose header names far too many Huffman groups is no picture.
TEST(quessel_thumb, explain_tells_of_webp_members)
{
    // An ordinary picture of 30x20, to set against a file whose header is all that is wrong with
    // it.
    const bytes page = webp_testing::solid(30, 20, 0xFF0000FF, false);
    const bytes groups = webp_testing::vp8l_groups(1024, 1024, 65536);
    struct row {
        const char* what;
        bytes archive;
        DWORD exit_code;
        std::string expected;
    };
    // readme.txt comes first so that p.webp is reached as a later member, which is tried only if
    // its name is like a picture's. In the second row the only member is tried and refused, hence
    // exit code 1.
    const std::vector<row> rows = {
        {"after a member that is none", archive_of({stored("readme.txt", "words"), stored("p.webp", page)}), 0,
         "p.webp  (" + std::to_string(page.size()) + " bytes)  <- the thumbnail is made from this member"},
        {"65,536 Huffman groups", archive_of({stored("g.webp", groups)}), 1,
         "g.webp  (" + std::to_string(groups.size()) + " bytes; tried: no picture)"},
    };
    for (const row& r : rows) {
        temp_file archive(r.archive);
        const run_result run = run_tool(L"--explain " + in_quotes(archive.path));
        EXPECT_EQ(run.exit_code, r.exit_code) << r.what << ":\n" << run.output;
        EXPECT_NE(run.output.find(r.expected), std::string::npos) << r.what << ": " << r.expected << "\n" << run.output;
    }
}

// The listing is the job's: it ends at the member the thumbnail is made
// from, and what lies after it is never read.
TEST(quessel_thumb, explain_lists_entries_and_the_chosen_one)
{
    // Pictures of different sizes, one inside a nested archive and one after it.
    const bytes a = solid_png(2, 2, 0), b = solid_png(3, 3, 0);
    temp_file archive(archive_of({stored("Thumbs.db", "x"), stored("inner.zip", archive_of({stored("a.png", a)})),
                                  stored("b.png", b)}));
    const run_result run = run_tool(L"--explain " + in_quotes(archive.path));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_NE(run.output.find("read from the first byte"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Thumbs.db  (1 bytes; skipped: housekeeping file Thumbs.db)"), std::string::npos)
        << run.output;
    // A member of a nested archive is shown with the path that leads to it.
    EXPECT_NE(run.output.find("inner.zip/a.png  (" + std::to_string(a.size()) +
                              " bytes)  <- the thumbnail is made from this member"),
              std::string::npos)
        << run.output;
    // The two entries are Thumbs.db and inner.zip/a.png; inner.zip is walked into and is not
    // counted itself.
    EXPECT_NE(run.output.find("2 entries; the job stopped at the member its thumbnail is made from, and read nothing "
                              "after it"),
              std::string::npos)
        << run.output;
    // Absent altogether: the job had stopped before it, so not even its name was met.
    EXPECT_EQ(run.output.find("b.png"), std::string::npos) << run.output;
}

// The job's own decisions, as --explain prints them.
TEST(quessel_thumb, explain_tells_what_the_job_made_of_each_member)
{
    const bytes page = solid_png(4, 6, bgra(1, 2, 3, 0));
    // Ten members that are no pictures. The first member is tried whatever its name, so info.txt
    // and bad1 to bad8 use up the 9 decodes and bad9.png is not met.
    std::vector<zip_member> ten_bad = {stored("info.txt", "x")};
    for (int i = 1; i <= 9; ++i)
        ten_bad.push_back(stored("bad" + std::to_string(i) + ".png", "not a picture"));
    // One byte past the longest name allowed, so the walk stops at this member although its data
    // is a good picture.
    const zip_member refused = stored(std::string(1025, 'n'), page);

    // The absent names are searched for in the whole output, so they must not be part of a line
    // that is expected.
    struct row {
        const char* what;
        bytes archive;
        DWORD exit_code;
        std::vector<std::string> expected;
        std::vector<std::string> absent = {};  // entries the job never met
    };
    // In the comic book the first member is tried for its place, and later ones only if their
    // names are like pictures'; that is why comicbox.yaml is "tried" and ComicInfo.xml "passed
    // over". The flood of 1200000 records is longer than the bound of 1048576, so the picture
    // behind it is out of reach and the count of entries stays 0.
    const std::vector<row> rows = {
        {"a comic book",
         archive_of({stored("comicbox.yaml", "title: x"), stored("__MACOSX/pages/._001.png", std::string(4096, 'A')),
                     stored("ComicInfo.xml", "<x/>"), deflated("pages/001.png", page), stored("pages/002.png", page)}),
         0,
         {"comicbox.yaml  (8 bytes; tried: no picture)",
          "__MACOSX/pages/._001.png  (4096 bytes; skipped: macOS metadata)",
          "ComicInfo.xml  (4 bytes; passed over: not named like a picture)",
          "pages/001.png  (" + std::to_string(page.size()) + " bytes)  <- the thumbnail is made from this member",
          "4 entries; the job stopped at the member its thumbnail is made from, and read nothing after it"},
         {"pages/002.png"}},
        {"only text", archive_of({stored("readme.txt", "words")}), 1,
         {"readme.txt  (5 bytes; tried: no picture)",
          "no thumbnail: \"readme.txt\" was tried and is no picture, and no later member is named like a picture"}},
        {"a file that is no archive and no picture", to_bytes("plain words"), 1,
         {"(the whole file, not a ZIP archive)  (11 bytes; tried: no picture)",
          "no thumbnail: the file is neither a ZIP archive nor a picture"}},
        {"too many members that are no pictures", archive_of(ten_bad), 1,
         {"bad8.png  (13 bytes; tried: no picture)",
          "9 entries; the job stopped there, with the 9 decodes a thumbnail may make spent",
          "no thumbnail: 9 members were tried, \"info.txt\" first, and none is a picture; a thumbnail decodes at "
          "most 9 members"},
         {"bad9.png"}},
        {"a damaged rest after a failed try", archive_of({stored("readme.txt", "x"), refused}), 1,
         {"readme.txt  (1 bytes; tried: no picture)", "the walk stops after 1 entry: 0x8007006F",
          "member 2 has a name longer than 1024 bytes",
          "no thumbnail: \"readme.txt\" was tried and is no picture; then the walk stopped"}},
        {"a picture past the record bound", record_flood(1200000, {stored("p.png", page)}), 1,
         {"0 entries; the walk stopped at the bound of 1048576 records, in flood.zip",
          "no thumbnail: the walk stopped at the bound of 1048576 records, in flood.zip, before any member could "
          "be tried"}},
        // Wine has no decoder for these formats; their headers name them.
        {"a JPEG XL first, which no decoder here reads",
         archive_of({stored("p1.jxl", header_testing::jpeg_xl_of(64, 48)),
                     stored("p2.avif", header_testing::heif_of("avif", "av01", 64, 48))}),
         1,
         {"p1.jxl  (" + std::to_string(header_testing::jpeg_xl_of(64, 48).size()) +
              " bytes; tried: a JPEG XL picture; no JPEG XL decoder is installed)",
          "p2.avif  (" + std::to_string(header_testing::heif_of("avif", "av01", 64, 48).size()) +
              " bytes; passed over: not named like a picture)",
          "no thumbnail: \"p1.jxl\" was tried: a JPEG XL picture; no JPEG XL decoder is installed, and no later "
          "member is named like a picture"}},
        {"a HEIF that is no archive", header_testing::heif_of("heic", "hvc1", 64, 48), 1,
         {"tried: a HEIF picture; no HEIF decoder is installed)",
          "no thumbnail: the file is a HEIF picture; no HEIF decoder is installed"}},
        {"a single AVIF member", archive_of({stored("only.avif", header_testing::heif_of("avif", "av01", 64, 48))}),
         1,
         {"no thumbnail: \"only.avif\" was tried: an AVIF picture; no AVIF decoder is installed"}},
        {"macOS metadata only", archive_of({stored("__MACOSX/._a.png", "meta")}), 1,
         {"no thumbnail: the archive holds no member other than housekeeping files and macOS metadata"}},
    };
    // A file that is no archive goes through the same run as the archives; its listing then has
    // one entry for the whole file.
    for (const row& r : rows) {
        temp_file archive(r.archive);
        const run_result run = run_tool(L"--explain " + in_quotes(archive.path));
        EXPECT_EQ(run.exit_code, r.exit_code) << r.what << ":\n" << run.output;
        for (const std::string& line : r.expected)
            EXPECT_NE(run.output.find(line), std::string::npos) << r.what << ": " << line << "\n" << run.output;
        for (const std::string& name : r.absent)
            EXPECT_EQ(run.output.find(name), std::string::npos) << r.what << ": " << name << "\n" << run.output;
        // With no thumbnail, no member may be marked as the one it was made from.
        if (r.exit_code != 0) {
            EXPECT_EQ(run.output.find("<- the thumbnail"), std::string::npos) << r.what << ":\n" << run.output;
        }
    }
}

// The exit code tells two kinds of failure apart: 1 when the input was read and gave no picture,
// and 2 when the command line or a path could not be used.
TEST(quessel_thumb, says_why_there_is_nothing)
{
    temp_file archive(archive_of({stored("readme.txt", "words")}));
    temp_file text(to_bytes("plain words"));
    temp_file out(bytes{});
    const std::wstring folder = temp_folder();
    struct row {
        std::wstring arguments;
        DWORD exit_code;
        const char* expected;
    };
    // The names a.zip and b.png are placeholders: those rows expect a complaint about the command
    // line, which has to come before any file is opened. An option is also refused when it is
    // known but belongs to the other route, or to a run that writes a file. The two --help rows
    // look for different parts of the same text.
    const row rows[] = {
        {in_quotes(archive.path) + L" " + in_quotes(out.path), 1,
         "no thumbnail: \"readme.txt\" was tried and is no picture"},
        {in_quotes(archive.path) + L" " + in_quotes(out.path) + L" --route extract", 1,
         "no thumbnail: \"readme.txt\" was tried and is no picture"},
        {in_quotes(text.path) + L" " + in_quotes(out.path), 1,
         "no thumbnail: the file is neither a ZIP archive nor a picture"},
        {in_quotes(archive.path) + L" " + in_quotes(out.path) + L" --cover book", 1,
         "no thumbnail: no picture in the book looks like a cover"},
        {L"", 2, "need an archive and an output file"},
        {L"a.zip b.png --size 0", 2, "--size needs a number"},
        {L"a.zip b.png --size", 2, "--size needs a number"},
        {L"a.zip b.png --route", 2, "--route needs provider or extract"},
        {L"a.zip b.png --route sideways", 2, "--route needs provider or extract"},
        {L"a.zip b.png --bogus", 2, "unknown option --bogus"},
        {L"a.zip b.png -x", 2, "unknown option -x"},
        {L"a.zip b.png --route extract --size 16", 2, "--size applies to the provider route"},
        {L"a.zip b.png --width 16", 2, "--width applies to the extract route only"},
        {L"a.zip b.png --route provider --depth 24", 2, "--depth applies to the extract route only"},
        {L"--explain a.zip b.png", 2, "--explain takes one archive and writes no file (got \"b.png\" too)"},
        {L"--explain a.zip --size 16", 2, "--size does not apply to --explain"},
        {L"--explain a.zip --route extract", 2, "--route does not apply to --explain"},
        {L"a.zip b.png --cover", 2, "--cover needs first-picture, comic or book"},
        {L"a.zip b.png --cover last", 2, "--cover needs first-picture, comic or book"},
        {L"a.zip b.png c.png", 2, "one archive and one output file at most (got \"c.png\" too)"},
        {L"Z:\\no\\such\\archive.zip out.png", 2, "cannot open Z:\\no\\such\\archive.zip: "},
        {in_quotes(folder) + L" out.png", 2, "is a folder, not an archive"},
        {L"--explain " + in_quotes(folder), 2, "is a folder, not an archive"},
        {L"--help", 0, "usage: quessel-thumb ARCHIVE OUT.png"},
        {L"--help", 0, "(default 256, 256, 32)"},
    };
    for (const row& r : rows) {
        const run_result run = run_tool(r.arguments);
        EXPECT_EQ(run.exit_code, r.exit_code) << run.output;
        EXPECT_NE(run.output.find(r.expected), std::string::npos) << run.output;
    }
}

// The comic rule: by the extension, as registration gives it, or as asked.
TEST(quessel_thumb, the_cover_by_page_order)
{
    // Pictures of different widths, so the size reported tells which page was used: 3x2 is red,
    // page 10, and 5x2 is green, page 2.
    const bytes red = solid_png(3, 2, bgra(0, 0, 255, 0)), green = solid_png(5, 2, bgra(0, 255, 0, 0));
    // The archive order and the page order disagree on purpose. Page 10 is the first picture
    // stored, while by number the order is 1, 2, 10. Page 1 is no picture, so the comic rule has
    // to go on to page 2.
    const bytes pages = archive_of({stored("ComicInfo.xml", "<x/>"), stored("page 10.png", red),
                                    stored("page 1.png", "no picture"), stored("page 2.png", green)});
    const std::wstring folder = temp_folder();
    const std::wstring comic = folder + L"\\qst_pages.cbz", zip = folder + L"\\qst_pages.zip";
    // The same bytes under two names, so a different result can come only from the extension.
    for (const std::wstring& path : {comic, zip})
        write_named(path, pages);
    temp_file out(bytes{});
    // The .cbz takes the page order by itself and the .zip the archive order, and --cover turns
    // either into the other. Both routes are covered, since each has to pass the rule on.
    // ComicInfo.xml is left out of the 3 pictures.
    expect_runs({
        {L"--explain " + in_quotes(comic),
         {"cover in page order: 3 pictures, first by name", "   1  page 1.png  (tried: no picture)",
          "   2  page 2.png  <- the thumbnail is made from this page"}},
        {L"--explain " + in_quotes(zip) + L" --cover comic", {"cover in page order: 3 pictures, first by name"}},
        {L"--explain " + in_quotes(comic) + L" --cover first-picture",
         {"read from the first byte", "page 10.png  (" + std::to_string(red.size()) + " bytes)  <- the thumbnail"}},
        {in_quotes(comic) + L" " + in_quotes(out.path), {"made a 5x2 32-bit thumbnail"}},
        {in_quotes(comic) + L" " + in_quotes(out.path) + L" --route extract --cover first-picture",
         {"made a 3x2 24-bit thumbnail"}},  // fits the box: the decoded bitmap as it is
        {in_quotes(zip) + L" " + in_quotes(out.path), {"made a 3x2 32-bit thumbnail"}},
        {in_quotes(zip) + L" " + in_quotes(out.path) + L" --cover comic --route extract --depth 24",
         {"made a 5x2 24-bit thumbnail"}},
    });

    // Without a directory to list, the first member rule follows, and says so.
    bytes cut = pages;
    // An end record without a comment is 22 bytes. The directory's own headers are still there,
    // but without this record nothing leads to them.
    cut.resize(cut.size() - 22);  // the end record
    temp_file cut_file(cut);
    const run_result run = run_tool(L"--explain " + in_quotes(cut_file.path) + L" --cover comic");
    EXPECT_NE(run.output.find("no cover in page order: the archive has no central directory to list its pages; the "
                              "first member in archive order instead"),
              std::string::npos)
        << run.output;
    // Falling back means the archive order, so page 10 is the thumbnail here even though the comic
    // rule was asked for.
    EXPECT_NE(run.output.find("page 10.png  (" + std::to_string(red.size()) + " bytes)  <- the thumbnail"),
              std::string::npos)
        << run.output;
    // These two were written under fixed names and not by temp_file, so they are removed by hand.
    DeleteFileW(comic.c_str());
    DeleteFileW(zip.c_str());
}

TEST(quessel_thumb, the_cover_a_book_declares)
{
    // Only blue is large enough to look like a cover: 64x80 just meets the least side of 64, while
    // the other two are far below it.
    const bytes red = solid_png(3, 2, bgra(0, 0, 255, 0)), green = solid_png(5, 2, bgra(0, 255, 0, 0)),
                blue = solid_png(64, 80, bgra(255, 0, 0, 0));
    // Builds a small book around the manifest items given. The container names OPS/book.opf, and
    // the href of an item is relative to that document, so front.png means OPS/front.png. The logo
    // is stored first, the declared cover second and the large picture last, so each rule picks a
    // different one.
    auto book = [&](const std::string& manifest) {
        return archive_of({stored("mimetype", "application/epub+zip"),
                           stored("META-INF/container.xml",
                                  "<container><rootfiles><rootfile full-path=\"OPS/book.opf\"/></rootfiles></container>"),
                           stored("OPS/book.opf", "<package><manifest>" + manifest + "</manifest></package>"),
                           stored("OPS/logo.png", red), stored("OPS/front.png", green), stored("OPS/art.png", blue)});
    };
    const std::wstring folder = temp_folder();
    const std::wstring declared = folder + L"\\qst_book.epub", undeclared = folder + L"\\qst_none.epub";
    // The two books differ in one manifest item. Without it the package names no cover, and the
    // search for a likely picture takes over.
    const std::pair<std::wstring, bytes> files[] = {
        {declared, book("<item id=\"f\" href=\"front.png\" media-type=\"image/png\" properties=\"cover-image\"/>")},
        {undeclared, book("")},
    };
    for (const auto& f : files)
        write_named(f.first, f.second);
    temp_file out(bytes{});
    // The declared cover is used although it is only 5x2: the least size applies to a guessed
    // cover, not to a named one. In the undeclared book the logo is passed over for its header and
    // art.png is chosen. With first-picture the logo wins, at 3x2.
    expect_runs({
        {L"--explain " + in_quotes(declared),
         {"cover the book declares:", "package document: OPS/book.opf",
          "cover named by the manifest item with the property cover-image: OPS/front.png",
          "OPS/front.png  <- the thumbnail is made from this member"}},
        {L"--explain " + in_quotes(declared) + L" --cover first-picture", {"OPS/logo.png  (" + std::to_string(red.size())}},
        {L"--explain " + in_quotes(undeclared),
         {"no declared cover: the package document declares no cover, and its first pages show none; the first "
          "picture in archive order that looks like a cover instead",
          "OPS/logo.png  (" + std::to_string(red.size()) +
              " bytes; passed over: its header shows no cover, under 64 pixels on a side or longer than 4:1)",
          "OPS/art.png  (" + std::to_string(blue.size()) + " bytes)  <- the thumbnail is made from this member"}},
        {in_quotes(declared) + L" " + in_quotes(out.path), {"made a 5x2 32-bit thumbnail"}},
        {in_quotes(declared) + L" " + in_quotes(out.path) + L" --route extract", {"made a 5x2 24-bit thumbnail"}},
        {in_quotes(declared) + L" " + in_quotes(out.path) + L" --cover first-picture", {"made a 3x2 32-bit thumbnail"}},
    });
    DeleteFileW(declared.c_str());
    DeleteFileW(undeclared.c_str());
}

TEST(quessel_thumb, shows_paths_as_given)
{
    temp_file archive(archive_of({stored("p.png", solid_png(4, 4, 0))}), L"qsa");
    // Splits the path so that the tool can be started inside that folder and given bare file
    // names.
    const std::wstring folder = archive.path.substr(0, archive.path.find_last_of(L'\\'));
    const std::wstring archive_name = archive.path.substr(folder.size() + 1);
    const std::wstring out_name = L"qst_shown_as_given.png";
    const run_result run = run_tool(in_quotes(archive_name) + L" " + out_name, folder.c_str());
    const std::wstring written = folder + L"\\" + out_name;
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    // The colon and space directly before the name show that no folder was put in front of it.
    const size_t shown = run.output.find(": qst_shown_as_given.png");
    ASSERT_NE(shown, std::string::npos) << run.output;
    // The text searched for is 24 characters long, so this is the character after the name. It
    // must end the line, whichever line ending the output uses.
    EXPECT_TRUE(run.output.compare(shown + 24, 1, "\r") == 0 || run.output.compare(shown + 24, 1, "\n") == 0)
        << run.output;
    // The relative name must also have been resolved against the folder the tool was started in.
    EXPECT_NE(GetFileAttributesW(written.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(written.c_str());
}

TEST(quessel_thumb, says_in_words_why_the_png_cannot_be_written)
{
    temp_file archive(archive_of({stored("p.png", solid_png(4, 4, 0))}));
    const std::wstring folder = temp_folder();
    // The archive is sound and has a picture, so the only thing that can fail is writing the
    // result.
    const std::wstring missing = folder + L"\\qst_no_such_folder\\out.png";
    struct row {
        std::wstring output;
        std::string expected;
    };
    // One path whose folder does not exist and one that is a folder itself. Both are problems with
    // the path given, so the exit code is 2 and not 1.
    const std::vector<row> rows = {
        {missing, "cannot write " + std::string(missing.begin(), missing.end()) + ": "},
        {folder, "it is a folder; give a file name for the PNG"},
    };
    for (const row& r : rows) {
        const run_result run = run_tool(in_quotes(archive.path) + L" " + in_quotes(r.output));
        EXPECT_EQ(run.exit_code, 2u) << run.output;
        EXPECT_NE(run.output.find(r.expected), std::string::npos) << run.output;
    }
    // The reason in words, then the code: a missing folder.
    const run_result run = run_tool(in_quotes(archive.path) + L" " + in_quotes(missing));
    // Looks for the colon after the file name, because the path before it has a colon of its own
    // after the drive letter.
    const size_t reason = run.output.find(": ", run.output.find("out.png"));
    ASSERT_NE(reason, std::string::npos) << run.output;
    // What follows must be a description, not merely the word "error" and a number.
    EXPECT_NE(run.output.compare(reason + 2, 6, "error "), 0) << run.output;
    EXPECT_NE(run.output.find("(0x80070003)"), std::string::npos) << run.output;
}

// The bytes the tool says the job read through the archive's stream, from
// "read N of the archive's M bytes"; false when it does not say.
bool read_counts(const std::string& output, uint64_t& read, uint64_t& size)
{
    unsigned long long n = 0, m = 0;
    // The word "read " also begins other parts of the output, such as "read from the first byte",
    // so each place is tried until both numbers match. The results are set only then.
    for (size_t at = output.find("read "); at != std::string::npos; at = output.find("read ", at + 1))
        if (std::sscanf(output.c_str() + at, "read %llu of the archive's %llu bytes", &n, &m) == 2) {
            read = n;
            size = m;
            return true;
        }
    return false;
}

// One run of the handler's job answers both the thumbnail and the
// explanation: the archive is read once, and nothing the job did not need
// is inflated, however many records or bytes follow.
TEST(quessel_thumb, reads_the_archive_once_and_only_what_the_job_reads)
{
    // A million empty records, 30 MB: the job walks them all to the end.
    bytes records(30000000, 0);
    // Each record is a bare local header of 30 bytes: the signature, the version 10 and zeros for
    // the rest, so its name and data are empty. 30000000 / 30 gives 1000000 records, which stays
    // under the bound of 1048576; the walk therefore ends at the end of the file and not at a
    // bound.
    for (size_t at = 0; at + 30 <= records.size(); at += 30) {
        const uint8_t header[] = {'P', 'K', 3, 4, 10};
        std::copy(std::begin(header), std::end(header), records.begin() + ptrdiff_t(at));
    }
    temp_file flood(records);
    // A picture, then a deflated member of 500 MiB (half a megabyte stored).
    const bytes picture = solid_png(4, 4, bgra(1, 2, 3, 0));
    // The second member inflates to 500 MiB from about half a megabyte, so touching it would show
    // in the count of bytes read.
    temp_file big(archive_of({stored("first.png", picture), zeros_member("big.bin", 500, 500u << 20)}));
    temp_file out(bytes{});

    // The most field is the point of the table: a right answer reached by reading too much fails
    // as well.
    struct row {
        const char* what;
        std::wstring arguments;
        DWORD exit_code;
        uint64_t most;  // bytes the job may read
        std::vector<std::string> expected;
    };
    // For the flood the limit is the size of the file, so a second pass over it would go past the
    // limit. For the picture it is 128 KiB, far less than the stored size of big.bin, so reading
    // that member through would also be noticed.
    const std::vector<row> rows = {
        {"records, a thumbnail", in_quotes(flood.path) + L" " + in_quotes(out.path), 1, records.size(),
         {"no thumbnail: the archive holds no member with data (the handler answered 0x80004005"}},
        {"records, explained", L"--explain " + in_quotes(flood.path), 1, records.size(),
         {"0 entries; the walk reached the end of the archive", "no thumbnail: the archive holds no member with data"}},
        {"a picture, then 500 MiB, explained", L"--explain " + in_quotes(big.path), 0, 128 * 1024,
         {"     1  first.png  (" + std::to_string(picture.size()) +
              " bytes)  <- the thumbnail is made from this member",
          "1 entry; the job stopped at the member its thumbnail is made from, and read nothing after it"}},
    };
    for (const row& r : rows) {
        const run_result run = run_tool(r.arguments);
        EXPECT_EQ(run.exit_code, r.exit_code) << r.what << ":\n" << run.output;
        for (const std::string& line : r.expected)
            EXPECT_NE(run.output.find(line), std::string::npos) << r.what << ": " << line << "\n" << run.output;
        // Holds for the flood rows too, which have no such member; in the last row it shows that
        // the walk never got there.
        EXPECT_EQ(run.output.find("big.bin"), std::string::npos) << r.what << ":\n" << run.output;
        uint64_t read = 0, size = 0;
        ASSERT_TRUE(read_counts(run.output, read, size)) << r.what << ":\n" << run.output;
        // A count of 0 would pass the upper limit without showing anything, so some reading is
        // required.
        EXPECT_GT(read, 0u) << r.what;
        EXPECT_LE(read, r.most) << r.what << ":\n" << run.output;
    }
}

}  // namespace

namespace {

// The explanation says where the member was decoded: with the decode
// worker beside the DLL, its peak beside the tool's; with none, in the
// handler's own process, and why.
TEST(quessel_thumb, says_where_the_member_was_decoded)
{
    temp_file archive(archive_of({stored("p.png", solid_png(8, 8, bgra(0, 0, 255, 0)))}));
    // The tool where it was built has the decode worker beside it, so the output gives two peaks
    // and no word about decoding in the handler's process.
    const run_result with_worker = run_tool(L"--explain " + in_quotes(archive.path));
    EXPECT_EQ(with_worker.exit_code, 0u) << with_worker.output;
    EXPECT_NE(with_worker.output.find(" in this process, "), std::string::npos) << with_worker.output;
    EXPECT_NE(with_worker.output.find(" MiB in the decode worker"), std::string::npos) << with_worker.output;
    EXPECT_EQ(with_worker.output.find("decoded in the handler's own process"), std::string::npos);

    // The tool and its DLL in a folder of their own, with no worker.
    const std::wstring folder = temp_folder() + L"\\qtw" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring dll = QUESSEL_THUMB_PATH;
    // The DLL is taken from the folder of the built tool; either kind of slash may separate it.
    dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"quessel.dll";
    const std::wstring tool = folder + L"\\quessel-thumb.exe";
    // Only the tool and the DLL are copied. Leaving the worker out is what makes the second run
    // decode in its own process.
    ASSERT_TRUE(CopyFileW(QUESSEL_THUMB_PATH, tool.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(dll.c_str(), (folder + L"\\quessel.dll").c_str(), FALSE));
    const run_result alone = run_tool(L"--explain " + in_quotes(archive.path), nullptr, tool);
    // Cleaned up before the checks, so a failed one leaves nothing behind. The files go first, as
    // only an empty folder can be removed, and run_tool has already waited for the copied program
    // to end.
    DeleteFileW(tool.c_str());
    DeleteFileW((folder + L"\\quessel.dll").c_str());
    RemoveDirectoryW(folder.c_str());
    // A missing worker is no failure: the thumbnail is still made, and the explanation just adds
    // where and why.
    EXPECT_EQ(alone.exit_code, 0u) << alone.output;
    EXPECT_NE(alone.output.find("p.png  (" + std::to_string(solid_png(8, 8, bgra(0, 0, 255, 0)).size()) +
                                " bytes)  <- the thumbnail is made from this member"),
              std::string::npos)
        << alone.output;
    EXPECT_NE(alone.output.find("decoded in the handler's own process: no decode worker could start"),
              std::string::npos)
        << alone.output;
    EXPECT_EQ(alone.output.find("decode worker\n"), std::string::npos) << alone.output;
}

}  // namespace
