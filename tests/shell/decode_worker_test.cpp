// The decode worker as the shell meets it: through copies of the real DLL,
// one beside the tests' build of the worker (which can be told to hang,
// grow or crash, see worker/worker_fault.h) and one with no worker beside
// it.
#include "shell/guids.h"
#include "shell/traceable_thumbnail.h"
#include "tests/shell/quessel_dll.h"
#include "tests/shell/shell_support.h"

#include <thumbcache.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace zip_testing;
using unfinished_decode = job::thumbnail_trace::unfinished_decode;

// A copy of quessel.dll loaded from its own folder, and unloaded at the end.
struct dll_copy {
    HMODULE module = nullptr;
    quessel_dll::get_class_object_fn get_class_object = nullptr;
    quessel_dll::no_argument_fn can_unload_now = nullptr;

    explicit dll_copy(const wchar_t* path)
    {
        module = LoadLibraryW(path);
        if (module == nullptr)
            return;
        get_class_object = reinterpret_cast<quessel_dll::get_class_object_fn>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        can_unload_now = reinterpret_cast<quessel_dll::no_argument_fn>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    }
    dll_copy(const dll_copy&) = delete;
    dll_copy& operator=(const dll_copy&) = delete;
    ~dll_copy() { unload(); }
    void unload()
    {
        if (module != nullptr)
            FreeLibrary(module);
        module = nullptr;
    }
};

// What the job told of its decodes.
struct worker_trace : job::thumbnail_trace {
    bool unfinished = false;
    unfinished_decode why = unfinished_decode::crash;
    uint64_t limit = 0;
    bool in_process = false;
    int32_t in_process_code = 0;
    uint64_t peak = 0;
    std::vector<verdict> verdicts;

    void met(const vek::linked_ptr<vek::archive_entry>&, verdict v, const char*) override { verdicts.push_back(v); }
    void stopped(ending, int32_t) override {}
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void decode_unfinished(const vek::linked_ptr<vek::archive_entry>&, unfinished_decode w, uint64_t l) override
    {
        unfinished = true;
        why = w;
        limit = l;
    }
    void decoded_in_process(int32_t code) override
    {
        in_process = true;
        in_process_code = code;
    }
    void worker_peak(uint64_t bytes) override { peak = bytes; }
};

struct answer {
    HRESULT hr = E_UNEXPECTED;
    HBITMAP bitmap = nullptr;
};

// One thumbnail through the provider of the copy, traced.
answer thumbnail_of(const dll_copy& dll, const bytes& archive, worker_trace& trace)
{
    answer a;
    com_ref<IClassFactory> factory;
    com_ref<IThumbnailProvider> provider;
    com_ref<IInitializeWithStream> init;
    com_ref<traceable_thumbnail> traceable;
    com_ref<IStream> stream;
    stream.p = memory_istream(archive);
    if (dll.get_class_object(clsid_first_picture, iid_class_factory, factory.out()) != S_OK ||
        factory->CreateInstance(nullptr, iid_thumbnail_provider, provider.out()) != S_OK ||
        provider->QueryInterface(iid_initialize_with_stream, init.out()) != S_OK ||
        provider->QueryInterface(iid_traceable_thumbnail, traceable.out()) != S_OK ||
        traceable->SetTrace(&trace) != S_OK || init->Initialize(stream.p, STGM_READ) != S_OK)
        return a;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    a.hr = provider->GetThumbnail(64, &a.bitmap, &alpha);
    return a;
}

// The decode workers this process started, running now.
size_t workers_running()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    size_t n = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"quessel-decode.exe") == 0)
            ++n;
    CloseHandle(snapshot);
    return n;
}

// The word the tests' worker reads at each request.
struct fault_file {
    std::wstring path;
    fault_file()
    {
        wchar_t folder[MAX_PATH];
        wchar_t name[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"qwf", 0, name);
        path = name;
        SetEnvironmentVariableW(L"QUESSEL_WORKER_FAULT_FILE", name);
    }
    ~fault_file()
    {
        SetEnvironmentVariableW(L"QUESSEL_WORKER_FAULT_FILE", nullptr);
        DeleteFileW(path.c_str());
    }
    void say(const char* word) const
    {
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, word, DWORD(std::strlen(word)), &written, nullptr);
        CloseHandle(f);
    }
};

bytes picture_archive() { return archive_of({stored("a.png", solid_png(200, 100, bgra(10, 20, 30, 0)))}); }

bool same_pixels(HBITMAP a, HBITMAP b)
{
    const dib_facts x = dib_of(a);
    const dib_facts y = dib_of(b);
    if (!x.ok || !y.ok || x.width != y.width || x.height != y.height || x.bit_count != y.bit_count)
        return false;
    const size_t stride = ((size_t(x.bit_count) * size_t(x.width) + 31) >> 3) & ~size_t(3);
    return std::memcmp(x.pixels, y.pixels, stride * size_t(x.height)) == 0;
}

// A worker that hangs, grows or crashes ends that member's decode with no
// thumbnail and says why; the next thumbnail starts a new worker and is
// the same as ever; nothing of the ended worker is left, and every object
// is gone.
TEST(decode_worker, a_worker_ended_or_crashed_gives_no_picture_and_the_next_starts_anew)
{
    const fault_file fault;
    dll_copy dll(QUESSEL_FAULTY_DLL_PATH);
    ASSERT_NE(dll.module, nullptr);
    worker_trace warm;
    const answer reference = thumbnail_of(dll, picture_archive(), warm);
    ASSERT_EQ(reference.hr, S_OK);
    bitmap_ref reference_owned(reference.bitmap);
    EXPECT_FALSE(warm.in_process);
    EXPECT_GT(warm.peak, 0u);
    const size_t running = workers_running();
    ASSERT_GE(running, 1u);

    struct fault_case {
        const char* word;
        unfinished_decode why;
        uint64_t limit;  // 0: any
    };
    const fault_case cases[] = {
        // A small archive's allowance is the floor: the least deadline.
        {"hang", unfinished_decode::deadline, 1000},
        // Wine does not enforce the job's memory limit: the watch ends it.
        {"grow", unfinished_decode::memory, 0},
        {"crash", unfinished_decode::crash, uint64_t(EXCEPTION_ACCESS_VIOLATION)},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.word);
        fault.say(c.word);
        worker_trace trace;
        const answer failed = thumbnail_of(dll, picture_archive(), trace);
        EXPECT_EQ(failed.hr, E_FAIL);
        EXPECT_EQ(failed.bitmap, nullptr);
        ASSERT_TRUE(trace.unfinished);
        EXPECT_EQ(trace.why, c.why);
        if (c.limit != 0) {
            EXPECT_EQ(trace.limit, c.limit);
        }
        EXPECT_EQ(trace.verdicts, std::vector<job::thumbnail_trace::verdict>{job::thumbnail_trace::verdict::no_picture});
        EXPECT_EQ(workers_running(), running - 1);  // the ended one is gone
        EXPECT_EQ(dll.can_unload_now(), S_OK);

        fault.say("");
        worker_trace next;
        const answer again = thumbnail_of(dll, picture_archive(), next);
        ASSERT_EQ(again.hr, S_OK);
        bitmap_ref again_owned(again.bitmap);
        EXPECT_TRUE(same_pixels(again.bitmap, reference.bitmap));
        EXPECT_FALSE(next.unfinished);
        EXPECT_FALSE(next.in_process);
        EXPECT_EQ(workers_running(), running);
        EXPECT_EQ(dll.can_unload_now(), S_OK);
    }
    // Unloading the DLL ends its workers.
    dll.unload();
    EXPECT_EQ(workers_running(), running - 1);
}

// With no worker beside the DLL, the member is decoded in the handler's
// process, as before there were workers, and the trace says so.
TEST(decode_worker, a_worker_that_cannot_start_leaves_the_decode_in_process)
{
    dll_copy alone(QUESSEL_ALONE_DLL_PATH);
    ASSERT_NE(alone.module, nullptr);
    dll_copy with_worker(quessel_dll::path());
    for (const bytes& archive : {picture_archive(), archive_of({stored("notes.txt", bytes(10, 'x'))})}) {
        worker_trace in_process, through_worker;
        const answer here = thumbnail_of(alone, archive, in_process);
        bitmap_ref here_owned(here.bitmap);
        const answer there = thumbnail_of(with_worker, archive, through_worker);
        bitmap_ref there_owned(there.bitmap);
        EXPECT_EQ(here.hr, there.hr);
        if (here.bitmap != nullptr || there.bitmap != nullptr) {
            EXPECT_TRUE(same_pixels(here.bitmap, there.bitmap));
        }
        EXPECT_FALSE(through_worker.in_process);
        EXPECT_FALSE(through_worker.unfinished);
        EXPECT_EQ(alone.can_unload_now(), S_OK);
    }
    worker_trace trace;
    const answer made = thumbnail_of(alone, picture_archive(), trace);
    bitmap_ref made_owned(made.bitmap);
    EXPECT_EQ(made.hr, S_OK);
    EXPECT_TRUE(trace.in_process);
    EXPECT_EQ(trace.in_process_code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(trace.peak, 0u);
}

}  // namespace
