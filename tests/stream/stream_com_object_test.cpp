/*
 * Checks the COM object that presents a library stream and an optional display name to Windows
 * code as IStream, IShellItem and a size-bound interface. The tests build an owner over a shared
 * stream, take a face from it, and compare HRESULTs, out-parameters and the stream's own position
 * with expected values. Out-parameters are often preloaded with a marker such as 77, so a value
 * left alone can be told from one written. Lifetime has two parts: the reference count keeps the
 * object, while the owner's scope keeps the shares of stream and name.
 */
#include "stream/stream_com_object.h"

#include "stream/caching_stream.h"
#include "stream/exception.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/memory_stream.h"
#include "stream/window_stream.h"
#include "tests/stream/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A memory stream of n bytes counting from 0.
vek::linked_ptr<vek::stream> counting_memory(uint64_t n)
{
    std::vector<unsigned char> bytes(n);
    // The value equals the offset up to 255 and then wraps, so byte 256 is 0 again. Tests that
    // check contents stay within the first 100 bytes, where a byte names its own position.
    for (uint64_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    return stream_testing::memory_of(bytes);
}

// A stream whose every operation fails with the exception the test picks.
class failing_stream : public vek::stream {
public:
    explicit failing_stream(bool library_error) : library_error(library_error) {}
    // fail() throws on both of its paths, so the return after it is there only to satisfy the
    // signature.
    uint64_t read(void*, uint64_t) override { fail(); return 0; }
    uint64_t write(const void*, uint64_t) override { fail(); return 0; }
    int64_t seek(int64_t, int32_t) override { fail(); return 0; }

private:
    void fail()
    {
        // One exception carries an HRESULT of its own and the other is a plain standard exception,
        // which lets a test see whether the code is passed through or replaced by E_FAIL.
        if (library_error)
            throw vek::read_fault_exception(int32_t(0x8007001Fu));
        throw std::bad_alloc();
    }
    bool library_error;
};

// Keeps a second share of the stream next to the object, so a test can look at the position or
// size behind the COM interface.
struct object_with_memory {
    explicit object_with_memory(uint64_t n, const wchar_t* name = nullptr)
        : content(counting_memory(n)), object(content, vek::linked_array<wchar_t>(name))
    {
    }
    // Must stay declared before object: members are initialized in declaration order, and object
    // is built from content.
    vek::linked_ptr<vek::stream> content;
    vek::stream_com_object::owner object;
};

TEST(stream_com_object, query_interface_answers_both_faces_from_either)
{
    object_with_memory o(0);
    IStream* const stream_face = o.object.as_istream();
    IShellItem* const item_face = o.object.as_shell_item();
    // The two faces need distinct addresses, or the table below could not tell which one a query
    // returned.
    ASSERT_NE(static_cast<void*>(stream_face), static_cast<void*>(item_face));

    struct qi_case {
        const IID* iid;
        // Null stands for an unsupported interface: the query must then answer E_NOINTERFACE and
        // also clear the out-pointer.
        void* expected;
    };
    const qi_case cases[] = {
        {&IID_IStream, stream_face},
        {&IID_ISequentialStream, stream_face},
        {&IID_IUnknown, stream_face},
        {&IID_IShellItem, item_face},
        {&IID_IPersist, nullptr},
        {&IID_IShellItem2, nullptr},
    };
    // Asking through both faces checks COM identity: IID_IUnknown has to give the same pointer,
    // the stream face, whichever face is asked.
    IUnknown* const faces[] = {stream_face, item_face};
    for (IUnknown* face : faces) {
        for (const qi_case& c : cases) {
            // Starts at a non-null marker, so a null found after a refused query was written by
            // the call.
            void* got = reinterpret_cast<void*>(1);
            const HRESULT hr = face->QueryInterface(*c.iid, &got);
            EXPECT_EQ(hr, c.expected != nullptr ? S_OK : E_NOINTERFACE);
            EXPECT_EQ(got, c.expected);
        }
    }
    EXPECT_EQ(stream_face->QueryInterface(IID_IStream, nullptr), E_POINTER);
}

// The third face tells the decoder the stream's size bound, which reads
// nothing: a caching stream whose source cannot tell is unbounded.
TEST(stream_com_object, size_bound_face_reads_nothing)
{
    // Offers reading but no seeking, so its length cannot be asked for, and it counts reads to
    // expose an attempt to find the length by consuming it.
    struct endless : vek::readable {
        uint64_t read(void*, uint64_t) override
        {
            ++reads;
            return 0;
        }
        int reads = 0;
    };
    object_with_memory o(300);
    vek::stream_size_bound* face = nullptr;
    ASSERT_EQ(o.object.as_shell_item()->QueryInterface(vek::iid_stream_size_bound, reinterpret_cast<void**>(&face)),
              S_OK);
    void* stream_face = nullptr;
    // The size-bound face must lead back to the same stream face, so it belongs to the same object
    // and not to a separate helper.
    ASSERT_EQ(face->QueryInterface(IID_IStream, &stream_face), S_OK);
    EXPECT_EQ(stream_face, static_cast<void*>(o.object.as_istream()));
    ULARGE_INTEGER bound = {};
    EXPECT_EQ(face->GetSizeBound(&bound), S_OK);
    EXPECT_EQ(bound.QuadPart, 300u);
    EXPECT_EQ(face->GetSizeBound(nullptr), E_POINTER);

    // The linked_ptr below takes ownership; the raw pointer is kept to inspect the counter and
    // stays valid while cached lives.
    endless* source = new endless();
    vek::linked_ptr<vek::stream> cached(new vek::caching_stream(vek::linked_ptr<vek::readable>(source)));
    vek::stream_com_object::owner over_cache(cached, vek::linked_array<wchar_t>());
    ASSERT_EQ(over_cache.as_istream()->QueryInterface(vek::iid_stream_size_bound, reinterpret_cast<void**>(&face)),
              S_OK);
    EXPECT_EQ(face->GetSizeBound(&bound), S_OK);
    // An unknown length is reported as success with the largest signed 64-bit value, not as an
    // error.
    EXPECT_EQ(bound.QuadPart, uint64_t(INT64_MAX));
    EXPECT_EQ(source->reads, 0);

    // Asking for the bound of a failing stream keeps the library exception's code, unlike Stat,
    // which answers E_FAIL for both kinds.
    for (bool library_error : {true, false}) {
        vek::stream_com_object::owner failing(vek::linked_ptr<vek::stream>(new failing_stream(library_error)),
                                       vek::linked_array<wchar_t>());
        ASSERT_EQ(failing.as_istream()->QueryInterface(vek::iid_stream_size_bound, reinterpret_cast<void**>(&face)),
                  S_OK);
        EXPECT_EQ(face->GetSizeBound(&bound), library_error ? HRESULT(0x8007001F) : E_FAIL);
    }
}

TEST(stream_com_object, counts_references_on_either_face)
{
    // The count covers objects beyond this test's own, so it is compared with a baseline and not
    // with zero.
    const LONG live_before = vek::stream_com_object::live_objects();
    {
        object_with_memory o(0);
        EXPECT_EQ(vek::stream_com_object::live_objects(), live_before + 1);
        // The owner holds the first reference, so this one is the second. The next call goes
        // through the other face and gets 3, which shows that both share one counter.
        EXPECT_EQ(o.object.as_istream()->AddRef(), 2u);
        EXPECT_EQ(o.object.as_shell_item()->AddRef(), 3u);
        EXPECT_EQ(o.object.as_istream()->Release(), 2u);
        EXPECT_EQ(o.object.as_shell_item()->Release(), 1u);  // the owner's
        void* face = nullptr;
        ASSERT_EQ(o.object.as_shell_item()->QueryInterface(IID_IStream, &face), S_OK);
        // The query raised the count from 1 to 2, so this Release brings it back to the owner's
        // single reference.
        EXPECT_EQ(static_cast<IStream*>(face)->Release(), 1u);
    }
    EXPECT_EQ(vek::stream_com_object::live_objects(), live_before);
}

// What a codec does that keeps its stream after the decode: the reference
// it holds keeps the object, which no longer reaches the stream or the
// name, so a late call fails cleanly; its last Release frees the object.
TEST(stream_com_object, a_reference_kept_past_its_owner_reaches_nothing_freed)
{
    const LONG live_before = vek::stream_com_object::live_objects();
    vek::linked_ptr<vek::stream> content = counting_memory(10);
    vek::linked_array<wchar_t> name(L"a.png");
    IStream* kept = nullptr;
    {
        vek::stream_com_object::owner member(content, name);
        kept = member.as_istream();
        // as_istream() hands out the pointer without adding a reference. Without this AddRef the
        // object would be gone when member leaves its scope, and the calls below would use a dead
        // pointer.
        kept->AddRef();
        unsigned char first[4] = {};
        ULONG n = 0;
        ASSERT_EQ(kept->Read(first, 4, &n), S_OK);
        EXPECT_EQ(first[3], 3);
    }
    // The object is alive, but has let go of what its owner's scope shared.
    EXPECT_EQ(vek::stream_com_object::live_objects(), live_before + 1);
    // alone() holds when no other share exists, so the object gave up its shares when the owner
    // ended, not when its own count reached zero.
    EXPECT_TRUE(content.alone());
    EXPECT_TRUE(name.alone());
    // Drops the last shares, so the stream and the name are gone before the late calls are made.
    content.reset();
    name.reset();

    unsigned char buffer[4] = {9, 9, 9, 9};
    ULONG n = 77;
    EXPECT_EQ(kept->Read(buffer, 4, &n), E_UNEXPECTED);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(buffer[0], 9);
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER at = {};
    EXPECT_EQ(kept->Seek(zero, STREAM_SEEK_SET, &at), E_UNEXPECTED);
    STATSTG status = {};
    EXPECT_EQ(kept->Stat(&status, STATFLAG_NONAME), E_UNEXPECTED);
    EXPECT_EQ(kept->Stat(&status, STATFLAG_DEFAULT), E_UNEXPECTED);
    IShellItem* item = nullptr;
    // Queries still succeed after the owner is gone and add references as usual. Each is released
    // below, otherwise the final Release would not return 0.
    ASSERT_EQ(kept->QueryInterface(IID_IShellItem, reinterpret_cast<void**>(&item)), S_OK);
    LPWSTR text = nullptr;
    EXPECT_EQ(item->GetDisplayName(SIGDN_NORMALDISPLAY, &text), E_UNEXPECTED);
    EXPECT_EQ(text, nullptr);
    item->Release();
    vek::stream_size_bound* bound_face = nullptr;
    ASSERT_EQ(kept->QueryInterface(vek::iid_stream_size_bound, reinterpret_cast<void**>(&bound_face)), S_OK);
    ULARGE_INTEGER bound = {};
    EXPECT_EQ(bound_face->GetSizeBound(&bound), E_UNEXPECTED);
    bound_face->Release();

    EXPECT_EQ(kept->Release(), 0u);
    EXPECT_EQ(vek::stream_com_object::live_objects(), live_before);
}

TEST(stream_com_object, read_reports_short_reads_and_bad_buffers)
{
    object_with_memory o(100);
    IStream* stream = o.object.as_istream();
    unsigned char buffer[100];
    ULONG n = 77;
    // A null buffer is accepted when nothing is requested, and the count is still written as 0.
    EXPECT_EQ(stream->Read(nullptr, 0, &n), S_OK);
    EXPECT_EQ(n, 0u);
    n = 77;
    // With bytes requested, the null buffer is refused before the count is touched.
    EXPECT_EQ(stream->Read(nullptr, 5, &n), STG_E_INVALIDPOINTER);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(stream->Read(buffer, 40, &n), S_OK);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(buffer[39], 39);
    // 60 remain.
    EXPECT_EQ(stream->Read(buffer, 100, &n), S_FALSE);
    EXPECT_EQ(n, 60u);
    EXPECT_EQ(buffer[0], 40);
    EXPECT_EQ(buffer[59], 99);
    // The stream is at its end, so no byte arrives and the answer is S_FALSE. The count pointer
    // may be null.
    EXPECT_EQ(stream->Read(buffer, 10, nullptr), S_FALSE);
}

TEST(stream_com_object, failures_of_the_stream_come_out_as_codes)
{
    struct failure_case {
        bool library_error;
        HRESULT expected;
    };
    const failure_case cases[] = {
        {true, HRESULT(0x8007001Fu)},  // the library exception's own code
        {false, E_FAIL},                // anything else
    };
    for (const failure_case& c : cases) {
        vek::stream_com_object::owner object(vek::linked_ptr<vek::stream>(new failing_stream(c.library_error)),
                                      vek::linked_array<wchar_t>());
        IStream* stream = object.as_istream();
        unsigned char buffer[4];
        ULONG n = 77;
        EXPECT_EQ(stream->Read(buffer, 4, &n), c.expected);
        EXPECT_EQ(n, 77u);  // not written on failure
        LARGE_INTEGER move = {};
        ULARGE_INTEGER reached = {};
        // A marker that a failed Seek must leave in place.
        reached.QuadPart = 55;
        EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &reached), c.expected);
        EXPECT_EQ(reached.QuadPart, 55u);
        // Stat reports every failure of the length query alike.
        STATSTG status = {};
        EXPECT_EQ(stream->Stat(&status, STATFLAG_NONAME), E_FAIL);
    }
}

TEST(stream_com_object, seek_moves_and_reports_the_position)
{
    object_with_memory o(100);
    IStream* stream = o.object.as_istream();
    struct seek_case {
        int64_t move;
        DWORD origin;
        HRESULT expected;
        uint64_t position;  // where the stream stands afterwards
    };
    // The rows build on each other, each starting where the previous one left the stream: 30, then
    // 30 - 10 = 20, then 100 - 1 = 99. The two refused moves leave it at 99, so reordering rows
    // changes the expected positions.
    const seek_case cases[] = {
        {30, STREAM_SEEK_SET, S_OK, 30},
        {-10, STREAM_SEEK_CUR, S_OK, 20},
        {-1, STREAM_SEEK_END, S_OK, 99},
        {5, 3, STG_E_INVALIDFUNCTION, 99},  // unknown origin: stream untouched
        {-1, STREAM_SEEK_SET, HRESULT(0x80070083u), 99},  // negative target
        {0, STREAM_SEEK_SET, S_OK, 0},
    };
    for (const seek_case& c : cases) {
        LARGE_INTEGER move;
        move.QuadPart = c.move;
        ULARGE_INTEGER reached;
        reached.QuadPart = 12345;
        EXPECT_EQ(stream->Seek(move, c.origin, &reached), c.expected) << c.move << " from " << c.origin;
        if (c.expected == S_OK)
            EXPECT_EQ(reached.QuadPart, c.position);
        else
            EXPECT_EQ(reached.QuadPart, 12345u);
        // Read from the shared stream itself, which shows that the object moves that stream and
        // keeps no separate position.
        EXPECT_EQ(uint64_t(int64_t(o.content->position)), c.position);
    }
    LARGE_INTEGER move;
    move.QuadPart = 7;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(int64_t(o.content->position), 7);
}

TEST(stream_com_object, seeking_outside_a_window_gives_the_window_error)
{
    vek::linked_ptr<vek::stream> window(new vek::window_stream(counting_memory(100), 10, 20));
    vek::stream_com_object::owner object(window, vek::linked_array<wchar_t>());
    LARGE_INTEGER move;
    // The window covers 20 bytes from offset 10 of the parent. Position 20, its end, is allowed
    // and 21 is not, although the parent has bytes there, so the error comes from the window's own
    // bound.
    move.QuadPart = 21;
    EXPECT_EQ(object.as_istream()->Seek(move, STREAM_SEEK_SET, nullptr), HRESULT(0x80070019u));
}

TEST(stream_com_object, stat_writes_the_size_and_maybe_the_name)
{
    struct stat_case {
        const wchar_t* display_name;
        DWORD flag;
        const wchar_t* expected_name;  // null: pwcsName untouched
    };
    // The flag alone decides whether a name is returned. An object without a name gives an
    // allocated empty string under STATFLAG_DEFAULT, not null.
    const stat_case cases[] = {
        {nullptr, STATFLAG_NONAME, nullptr},
        {L"a.png", STATFLAG_NONAME, nullptr},
        {nullptr, STATFLAG_DEFAULT, L""},
        {L"a.png", STATFLAG_DEFAULT, L"a.png"},
    };
    for (const stat_case& c : cases) {
        object_with_memory o(100, c.display_name);
        // A position away from both ends shows whether the length query puts the stream back where
        // it was.
        o.content->set_position(33);
        wchar_t sentinel[] = L"sentinel";
        STATSTG status;
        // Fills the structure with a recognizable pattern, so a field that Stat zeroes or sets
        // differs from the copy taken below.
        std::memset(&status, 0xAB, sizeof status);
        status.pwcsName = sentinel;
        const STATSTG before = status;
        ASSERT_EQ(o.object.as_istream()->Stat(&status, c.flag), S_OK);
        EXPECT_EQ(status.cbSize.QuadPart, 100u);
        EXPECT_EQ(int64_t(o.content->position), 33);
        if (c.expected_name == nullptr) {
            EXPECT_EQ(status.pwcsName, sentinel);
        } else {
            ASSERT_NE(status.pwcsName, nullptr);
            EXPECT_NE(status.pwcsName, sentinel);
            EXPECT_EQ(std::wstring(status.pwcsName), c.expected_name);
            // The name is a separate allocation that passes to the caller, who frees it with the
            // COM task allocator.
            CoTaskMemFree(status.pwcsName);
        }
        // No other field is written.
        EXPECT_EQ(status.type, before.type);
        EXPECT_EQ(std::memcmp(&status.mtime, &before.mtime, sizeof status.mtime), 0);
        EXPECT_EQ(status.grfMode, before.grfMode);
        EXPECT_EQ(std::memcmp(&status.clsid, &before.clsid, sizeof status.clsid), 0);
        EXPECT_EQ(status.grfStateBits, before.grfStateBits);
    }
    object_with_memory o(1);
    EXPECT_EQ(o.object.as_istream()->Stat(nullptr, STATFLAG_NONAME), E_POINTER);
}

TEST(stream_com_object, get_display_name_copies_the_name_for_the_caller)
{
    object_with_memory o(0, L"a.png");
    IShellItem* item = o.object.as_shell_item();
    LPWSTR name = nullptr;
    ASSERT_EQ(item->GetDisplayName(SIGDN_NORMALDISPLAY, &name), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::wstring(name), L"a.png");
    CoTaskMemFree(name);

    // A marker that is not a valid string. It is not read before the successful call further down
    // replaces it.
    name = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &name), E_NOTIMPL);
    EXPECT_EQ(item->GetDisplayName(SIGDN_NORMALDISPLAY, nullptr), E_POINTER);

    // A name with an embedded terminator stops there.
    wchar_t embedded[] = L"ab?cd";
    embedded[2] = 0;
    vek::linked_array<wchar_t> cut(uint64_t(5));
    // Copies five characters and leaves out the literal's own terminator, so the array holds a, b,
    // 0, c, d and its only terminator is the one in the middle.
    std::memcpy(cut.data(), embedded, sizeof(wchar_t) * 5);
    vek::stream_com_object::owner object(counting_memory(0), cut);
    ASSERT_EQ(object.as_shell_item()->GetDisplayName(SIGDN_NORMALDISPLAY, &name), S_OK);
    EXPECT_EQ(std::wstring(name), L"ab");
    CoTaskMemFree(name);
}

TEST(stream_com_object, other_methods_are_not_implemented)
{
    object_with_memory o(10);
    IStream* stream = o.object.as_istream();
    IShellItem* item = o.object.as_shell_item();
    // Zero despite its name, so a SetSize that took effect would empty the stream and fail the
    // size check at the end.
    ULARGE_INTEGER big = {};
    ULONG n = 0;
    IStream* clone = nullptr;
    IShellItem* parent = nullptr;
    SFGAOF attributes = 0;
    int order = 0;
    void* handler = nullptr;
    // The calls run here, in order, while the array is being filled; the loop below only compares
    // their results.
    const HRESULT answers[] = {
        stream->Write("x", 1, &n),
        stream->SetSize(big),
        stream->CopyTo(stream, big, nullptr, nullptr),
        stream->Commit(0),
        stream->Revert(),
        stream->LockRegion(big, big, 0),
        stream->UnlockRegion(big, big, 0),
        stream->Clone(&clone),
        item->BindToHandler(nullptr, GUID_NULL, IID_IStream, &handler),
        item->GetParent(&parent),
        item->GetAttributes(0, &attributes),
        item->Compare(item, SICHINT_DISPLAY, &order),
    };
    for (HRESULT answer : answers)
        EXPECT_EQ(answer, E_NOTIMPL);
    EXPECT_EQ(o.content->size(), 10);
}

TEST(stream_com_object, drops_its_shares_when_its_scope_ends)
{
    vek::linked_ptr<vek::stream> content = counting_memory(3);
    vek::linked_array<wchar_t> name(L"x");
    {
        vek::stream_com_object::owner object(content, name);
        // Both shares are held while the owner lives. No extra COM reference is taken here, so the
        // end of the scope ends the object as well.
        EXPECT_FALSE(content.alone());
        EXPECT_FALSE(name.alone());
    }
    EXPECT_TRUE(content.alone());
    EXPECT_TRUE(name.alone());
}

}  // namespace
