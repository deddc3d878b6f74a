/*
 * Runs vek::file_stream against real files, covering reads, seeks, sharing with other handles and
 * closing. The fixture writes a fresh temporary file before each test and deletes it afterwards,
 * so a test may replace, extend or delete it freely. Each test opens its own stream on that path
 * and compares the results with the bytes kept in memory. Failures are checked by exception type
 * and by the system error inside.
 */
#include "stream/file_stream.h"

#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "tests/stream/stream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A temporary file of 1000 known bytes, removed afterwards.
class file_stream_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t folder[MAX_PATH];
        wchar_t name[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
        // Creates the file too, so the name is taken until TearDown.
        ASSERT_NE(GetTempFileNameW(folder, L"qfs", 0, name), 0u);
        path = name;
        bytes.resize(1000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i % 251);
        // Opened with no sharing: the handle must be closed before a test opens the path.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
        CloseHandle(file);
    }

    // The result is ignored, so a test that has already deleted the file still ends normally.
    void TearDown() override { DeleteFileW(path.c_str()); }

    std::wstring path;
    std::vector<unsigned char> bytes;
};

using stream_testing::code_of;

// ReadFile counts in 32 bits: a larger count must neither wrap (2^32 would
// read as 0, the end of the file) nor end short before the end of the file.
// The buffer is committed address space, touched only where data lands.
TEST_F(file_stream_test, counts_of_four_gib_and_more_read_to_the_end)
{
    const uint64_t four_gib = uint64_t(1) << 32;
    // Big enough for the largest count used below, so no read is promised more room than there is.
    void* buffer = VirtualAlloc(nullptr, size_t(four_gib + 4096), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(buffer, nullptr);
    unsigned char* const got = static_cast<unsigned char*>(buffer);
    // Cut to 32 bits these counts would be 0, 3 and 4096, and the first two would return 0 and 3
    // bytes instead of 1000. Each round opens a new stream, which starts at the beginning of the
    // file.
    for (uint64_t count : {four_gib, four_gib + 3, four_gib + 4096}) {
        vek::file_stream stream(path.c_str());
        EXPECT_EQ(stream.read(buffer, count), 1000u) << count;
        EXPECT_EQ(std::vector<unsigned char>(got, got + 1000), bytes);
        EXPECT_EQ(stream.read(buffer, count), 0u) << count;
    }

    // A file larger than any one call of the stream reads: all of it.
    std::vector<unsigned char> large((uint64_t(1) << 24) * 2 + 1000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<unsigned char>(i * 7 + i / 65536);
    // Works only because the loop's streams are closed by now; this open shares with nobody.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, large.data(), DWORD(large.size()), &written, nullptr));
    CloseHandle(file);
    vek::file_stream stream(path.c_str());
    // A single call must return 2 * 16777216 + 1000 = 33555432 bytes, however many system reads
    // that takes.
    EXPECT_EQ(stream.read(buffer, four_gib + 1), large.size());
    EXPECT_TRUE(std::equal(large.begin(), large.end(), got));
    // MEM_RELEASE demands a size of 0 and frees the whole reservation.
    VirtualFree(buffer, 0, MEM_RELEASE);
}

TEST_F(file_stream_test, seeks_from_each_origin)
{
    vek::file_stream stream(path.c_str());
    EXPECT_EQ(stream.seek(10, vek::seek_origin::begin), 10);
    EXPECT_EQ(stream.seek(5, vek::seek_origin::current), 15);
    // An end offset is added to the length: 1000 - 1 = 999, the last byte.
    EXPECT_EQ(stream.seek(-1, vek::seek_origin::end), 999);
    // Unknown origins count from the start.
    EXPECT_EQ(stream.seek(5, 9), 5);
    unsigned char byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 1u);
    EXPECT_EQ(byte, bytes[5]);
    // The one-byte read moved the position from 5 to 6.
    EXPECT_EQ(stream.tell(), 6);
    EXPECT_EQ(stream.set_position(250), 250);
    EXPECT_EQ(int64_t(stream.position), 250);
    EXPECT_EQ(stream.size(), 1000);
    EXPECT_EQ(int64_t(stream.length), 1000);
    // Asking for the size must not move the position set above.
    EXPECT_EQ(stream.tell(), 250);
    EXPECT_EQ(stream.rewind(), 0);
}

TEST_F(file_stream_test, seeking_past_the_end_is_allowed_and_reads_nothing)
{
    vek::file_stream stream(path.c_str());
    // 100 past the length of 1000. The read that follows returns 0 like any read at the end and
    // does not throw.
    EXPECT_EQ(stream.seek(100, vek::seek_origin::end), 1100);
    unsigned char buffer[8];
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0u);
    // skip is a relative seek, so it passes the end as well.
    EXPECT_EQ(stream.rewind(), 0);
    EXPECT_EQ(stream.skip(1500), 1500u);
}

// The type differs from com_stream, whose failed seeks throw seek_exception. The code is Win32
// error 131 (0x83), ERROR_NEGATIVE_SEEK, as an HRESULT.
TEST_F(file_stream_test, a_negative_target_is_a_read_fault_with_the_system_error)
{
    vek::file_stream stream(path.c_str());
    stream.set_position(7);
    EXPECT_EQ(code_of<vek::read_fault_exception>([&] { stream.seek(-1, vek::seek_origin::begin); }),
              int32_t(0x80070083u));
    EXPECT_EQ(code_of<vek::read_fault_exception>([&] { stream.set_position(-1); }), int32_t(0x80070083u));
    // From position 7 the target is 7 - 8 = -1. The target decides, not the sign of the offset:
    // seeking -1 from the end is fine.
    EXPECT_EQ(code_of<vek::read_fault_exception>([&] { stream.seek(-8, vek::seek_origin::current); }),
              int32_t(0x80070083u));
    // Three refused seeks have left the position untouched.
    EXPECT_EQ(stream.tell(), 7);
}

TEST_F(file_stream_test, write_is_refused)
{
    vek::file_stream stream(path.c_str());
    EXPECT_EQ(code_of<vek::not_implemented_exception>([&] { stream.write("x", 1); }), int32_t(0x80004001u));
    // The refusal leaves the stream usable and the file at its old length.
    EXPECT_EQ(stream.size(), 1000);
}

TEST_F(file_stream_test, a_missing_file_fails_to_open_with_the_system_error)
{
    const std::wstring missing = path + L".missing";
    EXPECT_EQ(code_of<vek::open_failed_exception>([&] { vek::file_stream stream(missing.c_str()); }),
              int32_t(0x80070002u));  // ERROR_FILE_NOT_FOUND
    // Here the folder itself is missing, which Windows reports as a different error from a missing
    // file in an existing folder.
    const std::wstring no_folder = path + L".none\\a.zip";
    EXPECT_EQ(code_of<vek::open_failed_exception>([&] { vek::file_stream stream(no_folder.c_str()); }),
              int32_t(0x80070003u));  // ERROR_PATH_NOT_FOUND
}

// The shell makes thumbnails of files that other programs still write.
TEST_F(file_stream_test, opens_a_file_held_open_for_writing_elsewhere)
{
    // The writer allows only readers beside it. Windows checks sharing both ways, so the stream's
    // open succeeds only if it asks for reading and itself tolerates a writer.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    {
        vek::file_stream stream(path.c_str());
        unsigned char buffer[4];
        EXPECT_EQ(stream.read(buffer, 4), 4u);
        EXPECT_EQ(buffer[3], bytes[3]);
        // What the writer appends shows through.
        LARGE_INTEGER end = {};
        ASSERT_TRUE(SetFilePointerEx(writer, end, nullptr, FILE_END));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writer, "tail", 4, &written, nullptr));
        // 1000 + 4: the size is that of the file now, not one remembered from opening.
        EXPECT_EQ(stream.size(), 1004);
    }
    CloseHandle(writer);
}

TEST_F(file_stream_test, leaves_the_file_free_to_be_deleted)
{
    vek::file_stream stream(path.c_str());
    // Windows allows this while the stream is open only if the stream's handle shares deletion.
    // The data stays readable through that handle until it is closed.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    unsigned char buffer[4];
    EXPECT_EQ(stream.read(buffer, 4), 4u);
}

TEST_F(file_stream_test, a_file_locked_by_another_handle_fails_to_open)
{
    // A share mode of 0 shuts out every later open, whatever sharing the stream asks for.
    HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(code_of<vek::open_failed_exception>([&] { vek::file_stream stream(path.c_str()); }),
              int32_t(0x80070020u));  // ERROR_SHARING_VIOLATION
    CloseHandle(exclusive);
}

TEST_F(file_stream_test, closes_the_file_when_the_last_owner_goes)
{
    {
        vek::linked_ptr<vek::stream> first(new vek::file_stream(path.c_str()));
        vek::linked_ptr<vek::stream> second(first);
        // The first owner leaves early; the file must stay open for the second.
        first.reset();
        EXPECT_EQ(second->size(), 1000);
    }
    // Nothing holds the file any more: an exclusive open succeeds.
    HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
}

}  // namespace
