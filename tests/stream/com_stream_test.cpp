/*
 * Checks how vek::com_stream turns the answers of an IStream into plain counts, positions and
 * exceptions. The tests built on scripted_stream set its answers, wrap it in a com_stream, and
 * then compare both what the wrapper returns and which arguments reached the source. The fake
 * never deletes itself, so it can sit on the test's stack and be inspected after the wrapper is
 * gone. The last test puts the same wrapper over the shell's file stream, where short reads and
 * reference counts come from the platform.
 */
#include "stream/com_stream.h"

#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "tests/stream/stream_test_support.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using stream_testing::code_of;

// An IStream whose answers the test sets and whose calls it records.
class scripted_stream : public IStream {
public:
    // Starts at 1 for the test's own hold. Release only counts down, so reaching 0 frees nothing.
    LONG references = 1;

    HRESULT read_result = S_OK;
    ULONG read_count = 0;  // bytes it claims, capped at the request
    ULONG last_read_request = 0;

    HRESULT seek_result = S_OK;
    uint64_t seek_reached = 0;
    // Start values that no test expects, so a Seek that never arrived can't pass for a match.
    int64_t last_seek_offset = -12345;
    DWORD last_seek_origin = 99;

    HRESULT stat_result = S_OK;
    uint64_t stat_size = 0;
    DWORD last_stat_flag = 99;

    // Takes a reference for the caller along with the pointer, as COM requires; an unknown
    // interface gets null and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IStream)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        last_read_request = cb;
        // The cap keeps the memset inside the caller's buffer. Bytes and count are delivered even
        // when read_result is a failure, which is how a test sees whether the wrapper ignores a
        // count that arrives with an error.
        const ULONG n = read_count < cb ? read_count : cb;
        std::memset(pv, 0x5A, n);
        *pcbRead = n;
        return read_result;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* reached) override
    {
        last_seek_offset = move.QuadPart;
        last_seek_origin = origin;
        // IStream lets callers pass null here when they don't want the new position.
        if (reached != nullptr)
            reached->QuadPart = seek_reached;
        return seek_result;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* status, DWORD flag) override
    {
        last_stat_flag = flag;
        status->cbSize.QuadPart = stat_size;
        return stat_result;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

// One answer of the source and the count the wrapper should make of it: delivered is what the
// source claims, expected is what read returns. A failure that claims 7 bytes must give 0.
struct read_case {
    const char* what;
    HRESULT result;
    ULONG delivered;
    uint64_t expected;
};

TEST(com_stream, read_keeps_the_bytes_of_s_false_and_drops_failures)
{
    const read_case cases[] = {
        {"full read", S_OK, 10, 10},
        {"short read with S_OK", S_OK, 4, 4},
        // The platform's answer at the end of the data: the tail must survive.
        {"S_FALSE with bytes", S_FALSE, 10, 10},
        {"S_FALSE at the end", S_FALSE, 0, 0},
        {"failure", E_FAIL, 7, 0},
        {"storage failure", STG_E_ACCESSDENIED, 3, 0},
    };
    for (const read_case& c : cases) {
        scripted_stream source;
        source.read_result = c.result;
        source.read_count = c.delivered;
        vek::com_stream stream(&source);
        unsigned char buffer[10];
        EXPECT_EQ(stream.read(buffer, sizeof buffer), c.expected) << c.what;
        // After the short read of 4 the last request is still 10, not 6: the wrapper does not ask
        // again for the rest.
        EXPECT_EQ(source.last_read_request, 10u) << c.what;
    }
}

TEST(com_stream, read_beyond_32_bits_asks_for_as_much_as_a_call_can_carry)
{
    scripted_stream source;
    source.read_count = 5;
    vek::com_stream stream(&source);
    // Much smaller than the counts passed below. That works only because the source writes no more
    // than read_count, 5 bytes.
    unsigned char buffer[16];
    // 2^32 + 5 must not shrink to a 5-byte request (nor 2^32 to a 0-byte one,
    // which would look like the end of the data). Only 5 bytes come back.
    EXPECT_EQ(stream.read(buffer, 0x100000005ull), 5u);
    // The largest value a ULONG holds, so the request is clamped and not cut to its low 32 bits.
    EXPECT_EQ(source.last_read_request, 0xFFFFFFFFu);
    EXPECT_EQ(stream.read(buffer, 0x100000000ull), 5u);
    EXPECT_EQ(source.last_read_request, 0xFFFFFFFFu);
}

TEST(com_stream, seek_maps_origins_and_returns_the_position_reached)
{
    struct seek_case {
        int64_t offset;
        int32_t origin;
        DWORD expected_origin;
    };
    const seek_case cases[] = {
        {5, vek::seek_origin::begin, STREAM_SEEK_SET},
        {-3, vek::seek_origin::current, STREAM_SEEK_CUR},
        {-8, vek::seek_origin::end, STREAM_SEEK_END},
        {5, 9, STREAM_SEEK_SET},  // unknown origins count from the start
        {0x123456789ll, -1, STREAM_SEEK_SET},
    };
    for (const seek_case& c : cases) {
        scripted_stream source;
        // Matches none of the offsets, so a result of 77 can only be the position the source
        // reported, not one the wrapper worked out.
        source.seek_reached = 77;
        vek::com_stream stream(&source);
        EXPECT_EQ(stream.seek(c.offset, c.origin), 77);
        EXPECT_EQ(source.last_seek_offset, c.offset);
        EXPECT_EQ(source.last_seek_origin, c.expected_origin) << "origin " << c.origin;
    }

    scripted_stream source;
    // Needs more than 32 bits; a truncated result would be 2.
    source.seek_reached = 0x100000002ull;
    vek::com_stream stream(&source);
    EXPECT_EQ(stream.tell(), 0x100000002ll);
    // tell is a move by 0 from the current position, so it leaves the source where it was.
    EXPECT_EQ(source.last_seek_offset, 0);
    EXPECT_EQ(source.last_seek_origin, DWORD(STREAM_SEEK_CUR));
    // The source's answer is returned here too, not the 12 that was asked for.
    EXPECT_EQ(stream.set_position(12), 0x100000002ll);
    EXPECT_EQ(source.last_seek_offset, 12);
    EXPECT_EQ(source.last_seek_origin, DWORD(STREAM_SEEK_SET));
}

TEST(com_stream, any_seek_answer_but_s_ok_throws_that_answer)
{
    // S_FALSE counts as success under SUCCEEDED, so this row fails if the wrapper tests for
    // anything looser than S_OK.
    const HRESULT answers[] = {S_FALSE, E_FAIL, STG_E_INVALIDFUNCTION};
    for (HRESULT answer : answers) {
        scripted_stream source;
        source.seek_result = answer;
        vek::com_stream stream(&source);
        EXPECT_EQ(code_of<vek::seek_exception>([&] { stream.seek(1, vek::seek_origin::begin); }), answer);
        EXPECT_EQ(code_of<vek::seek_exception>([&] { stream.tell(); }), answer);
        EXPECT_EQ(code_of<vek::seek_exception>([&] { stream.set_position(3); }), answer);
    }
}

TEST(com_stream, size_asks_stat_without_a_name)
{
    scripted_stream source;
    source.stat_size = 0x1234567890ull;
    vek::com_stream stream(&source);
    EXPECT_EQ(stream.size(), 0x1234567890ll);
    // With this flag Stat leaves out the name, which the caller would otherwise have to free.
    EXPECT_EQ(source.last_stat_flag, DWORD(STATFLAG_NONAME));

    const HRESULT answers[] = {E_FAIL, S_FALSE};
    for (HRESULT answer : answers) {
        // stat_size is still set from above, so a size returned despite the answer would look
        // plausible; the exception is what must come out.
        source.stat_result = answer;
        EXPECT_EQ(code_of<vek::read_fault_exception>([&] { stream.size(); }), answer);
    }
}

TEST(com_stream, write_is_refused)
{
    scripted_stream source;
    vek::com_stream stream(&source);
    EXPECT_THROW(stream.write("x", 1), vek::not_implemented_exception);
}

TEST(com_stream, holds_exactly_one_reference_for_its_life)
{
    scripted_stream source;
    {
        vek::linked_ptr<vek::stream> first(new vek::com_stream(&source));
        // The test's own reference plus the wrapper's makes 2. Copying the linked_ptr shares the
        // wrapper and does not touch the source, so the count stays at 2 below.
        EXPECT_EQ(source.references, 2);
        vek::linked_ptr<vek::stream> second(first);
        EXPECT_EQ(source.references, 2);
    }
    EXPECT_EQ(source.references, 1);
}

// The shell's own file IStream answers the read that reaches the end with
// S_FALSE: every byte of the file must still come through.
TEST(com_stream, reads_a_platform_file_stream_to_its_last_byte)
{
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // A unique number of 0 makes the call create the file as well as name it, hence CREATE_ALWAYS
    // further down.
    ASSERT_NE(GetTempFileNameW(folder, L"qcs", 0, path), 0u);
    std::vector<unsigned char> bytes(10000);
    // The i / 251 term keeps 4096-byte blocks from being equal: byte 0 is 0, while byte 4096 is
    // 28672 + 16, which is 16 modulo 256. A block read twice would show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    {
        // Opened without sharing, so it must be closed before the shell can open the same path.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
        CloseHandle(file);
    }
    IStream* platform = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileEx(path, STGM_READ | STGM_SHARE_DENY_NONE, 0, FALSE, nullptr, &platform), S_OK);
    {
        // The inner scope ends the wrapper before the platform stream's count is checked.
        vek::linked_ptr<vek::stream> stream(new vek::com_stream(platform));
        EXPECT_EQ(stream->size(), 10000);
        std::vector<unsigned char> got;
        unsigned char buffer[4096];
        std::vector<uint64_t> counts;
        // Only a count of 0 ends the loop; the short third read, 10000 - 2 * 4096 = 1808, does
        // not.
        for (;;) {
            const uint64_t n = stream->read(buffer, sizeof buffer);
            counts.push_back(n);
            if (n == 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        EXPECT_EQ(counts, (std::vector<uint64_t>{4096, 4096, 1808, 0}));
        EXPECT_EQ(got, bytes);
        EXPECT_EQ(stream->seek(-10, vek::seek_origin::end), 9990);
        EXPECT_EQ(stream->read(buffer, sizeof buffer), 10u);
        EXPECT_EQ(std::memcmp(buffer, bytes.data() + 9990, 10), 0);
    }
    // Release returns the references left, so 0 shows that the wrapper gave its own back. The file
    // is deleted only after this, once the stream has let go of it.
    EXPECT_EQ(platform->Release(), 0u);
    DeleteFileW(path);
}

}  // namespace
