#include "tests/shell/shell_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace zip_testing;

struct run_result {
    DWORD exit_code = DWORD(-1);
    std::string output;  // stdout and stderr together
};

// Runs quessel-thumb.exe with the arguments and collects what it prints.
run_result run_tool(const std::wstring& arguments)
{
    run_result result;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return result;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + std::wstring(QUESSEL_THUMB_PATH) + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
            result.output.append(buffer, got);
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &result.exit_code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return result;
}

std::wstring in_quotes(const std::wstring& path) { return L"\"" + path + L"\""; }

TEST(quessel_thumb, makes_a_png_through_both_routes)
{
    temp_file archive(archive_of({stored("desktop.ini", "x"), deflated("p.png", solid_png(64, 32, bgra(0, 0, 255, 0)))}));
    temp_file out(bytes{});
    struct row {
        std::wstring options;
        const char* expected;
    };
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
        EXPECT_GT(facts.nFileSizeLow, 8u);  // a PNG was written
    }
}

TEST(quessel_thumb, explain_names_each_refusal)
{
    const bytes picture = solid_png(4, 4, 0);
    auto with = [&](auto change) {
        zip_member m = stored("p.png", picture);
        change(m);
        return archive_of({stored("notes.txt", "first"), m});
    };
    bytes cut = archive_of({stored("p.png", picture)});
    cut.resize(20);  // inside the first local header
    // A member with a data descriptor is read through the central
    // directory; without one the refusal stands.
    auto without_directory = [](bytes archive) {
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
    const std::vector<row> rows = {
        {"encrypted", with([](zip_member& m) { m.flags = 1; }), "\"p.png\" is encrypted"},
        {"data descriptor", without_directory(with([](zip_member& m) { m.flags = 8; })), "data descriptor"},
        {"zip64 sizes", with([](zip_member& m) { m.uncompressed_size = 0xFFFFFFFFu; }), "zip64"},
        {"method", with([](zip_member& m) { m.method = 12; }), "compression method 12"},
        {"long name", with([](zip_member& m) { m.name = std::string(1025, 'n'); }), "1025 bytes long"},
        {"cut short", cut, "cut short"},
    };
    for (const row& r : rows) {
        temp_file archive(r.archive);
        const run_result run = run_tool(L"--explain " + in_quotes(archive.path));
        EXPECT_NE(run.output.find("the walk stops"), std::string::npos) << r.what << ":\n" << run.output;
        EXPECT_NE(run.output.find(r.expected), std::string::npos) << r.what << ":\n" << run.output;
    }
}

TEST(quessel_thumb, explain_lists_entries_and_the_chosen_one)
{
    temp_file archive(archive_of({stored("Thumbs.db", "x"), stored("inner.zip", archive_of({stored("a.png", "x")})),
                                  stored("b.png", "y")}));
    const run_result run = run_tool(L"--explain " + in_quotes(archive.path));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_NE(run.output.find("Thumbs.db  (1 bytes; skipped: housekeeping file Thumbs.db)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("inner.zip/a.png  (1 bytes)  <- the thumbnail is made from this member"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("b.png  (1 bytes; not looked at)"), std::string::npos) << run.output;
}

TEST(quessel_thumb, says_why_there_is_nothing)
{
    temp_file archive(archive_of({stored("readme.txt", "words")}));
    temp_file out(bytes{});
    struct row {
        std::wstring arguments;
        DWORD exit_code;
        const char* expected;
    };
    const row rows[] = {
        {in_quotes(archive.path) + L" " + in_quotes(out.path), 1, "no thumbnail"},
        {L"", 2, "need an archive and an output file"},
        {L"a.zip b.png --size 0", 2, "--size needs a number"},
        {L"a.zip b.png --route sideways", 2, "--route needs provider or extract"},
        {L"a.zip b.png --bogus", 2, "unknown option --bogus"},
        {L"Z:\\no\\such\\archive.zip out.png", 2, "cannot open"},
    };
    for (const row& r : rows) {
        const run_result run = run_tool(r.arguments);
        EXPECT_EQ(run.exit_code, r.exit_code) << run.output;
        EXPECT_NE(run.output.find(r.expected), std::string::npos) << run.output;
    }
}

}  // namespace
