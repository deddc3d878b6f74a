// libarchive's own test archives, from its source package, read at test
// time: every one walked to its end under the accounts, and the job's
// first try where the member is known.

#include "archive/archive_format.h"
#include "archive/libarchive_iterator.h"
#include "archive/libarchive_reader.h"
#include "job/make_thumbnail.h"
#include "stream/exception.h"
#include "tests/archive/archive_test_support.h"
#include "tests/job/header_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using zip_testing::bytes;

// Where the source package's test archives are: QUESSEL_LIBARCHIVE_TESTS
// in the environment, or the folder the build was configured with.
std::string tests_folder()
{
    if (const char* given = std::getenv("QUESSEL_LIBARCHIVE_TESTS"))
        return given;
    return QUESSEL_LIBARCHIVE_TESTS_DIR;
}

// The bytes of a uuencoded file.
bytes uudecode(const std::string& path)
{
    std::ifstream in(path);
    bytes out;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!inside) {
            inside = line.compare(0, 6, "begin ") == 0;
            continue;
        }
        if (line == "end" || line.empty())
            break;
        const size_t count = size_t((line[0] - ' ') & 63);
        if (count == 0)
            continue;
        bytes decoded;
        for (size_t at = 1; at + 3 < line.size() + 3 && decoded.size() < count; at += 4) {
            uint32_t group = 0;
            for (size_t i = 0; i < 4; ++i)
                group = group << 6 | uint32_t(((at + i < line.size() ? line[at + i] : ' ') - ' ') & 63);
            decoded.push_back(uint8_t(group >> 16));
            decoded.push_back(uint8_t(group >> 8));
            decoded.push_back(uint8_t(group));
        }
        decoded.resize(std::min(decoded.size(), count));
        out.insert(out.end(), decoded.begin(), decoded.end());
    }
    return out;
}

std::vector<std::string> test_archives()
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(tests_folder(), error)) {
        const std::string name = e.path().filename().string();
        const auto ends = [&](const std::string& suffix) {
            return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (ends(".rar.uu") || ends(".7z.uu"))
            found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Every archive is walked to its end, each member read whole, within the
// accounts: whatever libarchive makes of it, the walk ends.
TEST(libarchive_test_archives, each_is_walked_to_its_end)
{
    const std::vector<std::string> archives = test_archives();
    if (archives.empty())
        GTEST_SKIP() << "libarchive's test archives are not in " << tests_folder();
    size_t members = 0;
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        const bytes archive = uudecode(path);
        ASSERT_FALSE(archive.empty());
        const vek::linked_ptr<vek::stream> data = zip_testing::view_of(archive);
        const vek::archive_format format = vek::archive_format::of(*data);
        EXPECT_NE(format.kind, vek::archive_format::zip_or_other);
        const vek::linked_ptr<vek::work_account> account(new vek::work_account());
        vek::decode_account codecs;
        struct payer : vek::held_memory {
            explicit payer(vek::decode_account& c) : codecs(c) {}
            bool admit(uint64_t n) noexcept override { return codecs.admit(0, n); }
            vek::decode_account& codecs;
        };
        const vek::linked_ptr<vek::libarchive_reader> reader(
            new vek::libarchive_reader(data, format, account, vek::linked_ptr<vek::held_memory>(new payer(codecs))));
        vek::libarchive_iterator walk(reader, account, archive.size());
        try {
            for (vek::linked_ptr<vek::archive_entry> e = walk.next(); e; e = walk.next()) {
                ++members;
                char buffer[4096];
                while (e->stream->read(buffer, sizeof buffer) > 0) {
                }
            }
        } catch (const vek::exception&) {
            // A damaged archive ends its walk with an error, as a ZIP one.
        }
        EXPECT_LE(codecs.held(), codecs.allowance());
    }
    EXPECT_GT(members, archives.size());
}

// The first member the job decodes, by the first-picture rule, as
// libarchive lists them: encrypted ones passed over.
TEST(libarchive_test_archives, the_job_tries_the_first_member)
{
    if (test_archives().empty())
        GTEST_SKIP() << "libarchive's test archives are not in " << tests_folder();
    const std::map<std::string, std::string> first = {
        {"test_read_format_rar5_multiple_files_solid.rar.uu", "test1.bin"},
        {"test_read_format_rar5_stored_manyfiles.rar.uu", "make_uue.tcl"},
        {"test_read_format_rar_compress_best.rar.uu", "LibarchiveAddingTest.html"},
        {"test_read_format_7zip_ppmd.7z.uu", "ppmd_test.txt"},
        {"test_read_format_7zip_lzma2.7z.uu", "file1"},
        {"test_read_format_7zip_encryption_partially.7z.uu", "bar_unencrypted.txt"},
    };
    for (const auto& f : first) {
        SCOPED_TRACE(f.first);
        const bytes archive = uudecode(tests_folder() + "/" + f.first);
        for (job::cover_rule rule : {job::cover_rule::first_picture, job::cover_rule::comic}) {
            header_step step;
            try {
                job::make_thumbnail(zip_testing::view_of(archive), rule, step, nullptr);
            } catch (const vek::exception&) {
            }
            ASSERT_FALSE(step.decoded.empty());
            EXPECT_EQ(step.decoded.front(), f.second);
        }
    }
}

}  // namespace
