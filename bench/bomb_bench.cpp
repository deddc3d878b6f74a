// Under Wine, through the real DLL's provider route: what archives that hold
// huge runs of zeros and no picture cost before the job gives up, in time and
// in the process's peak working set. Each case runs in a process of its own,
// so that its peak is its own (scripts/bench-bombs runs them all).
//
//   bomb_bench.exe make FOLDER      writes the archives into FOLDER
//   bomb_bench.exe run ARCHIVE [DLL] one thumbnail of ARCHIVE, after a warm-up,
//                                   through DLL (default: quessel.dll beside it)

#include "bench/bench_support.h"
#include "tests/archive/zip_bombs.h"

#include <windows.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;
using zip_testing::bytes;

double peak_mib()
{
    return double(memory_counters().PeakWorkingSetSize) / double(1 << 20);
}

bool write_file(const std::wstring& path, const bytes& data)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const bool ok = WriteFile(file, data.data(), DWORD(data.size()), &n, nullptr) && n == data.size();
    CloseHandle(file);
    return ok;
}

int make(const std::wstring& folder)
{
    const struct {
        const wchar_t* name;
        bytes (*build)();
    } cases[] = {
        {L"huge_member.zip", zip_testing::huge_member_bomb},
        {L"nested.zip", zip_testing::nested_bomb},
        {L"overlapping.zip", zip_testing::overlapping_bomb},
        {L"large_plain_first.zip", zip_testing::large_plain_member_first},
        {L"probed_16_mib.zip", zip_testing::largest_probed_member},
        {L"empty_blocks.zip", zip_testing::empty_blocks_bomb},
        {L"empty_fixed_blocks.zip", zip_testing::empty_fixed_blocks_bomb},
        {L"nested_empty_blocks.zip", zip_testing::nested_empty_blocks_bomb},
        {L"extra_blocks.zip", [] { return zip_testing::extra_blocks_bomb(); }},
    };
    for (const auto& c : cases) {
        const bytes archive = c.build();
        if (!write_file(folder + L"\\" + c.name, archive)) {
            std::fprintf(stderr, "bomb_bench: cannot write %ls\n", c.name);
            return 1;
        }
        std::printf("%ls %zu bytes\n", c.name, archive.size());
    }
    return 0;
}

int run(const std::wstring& path, std::wstring dll)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (dll.empty()) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        PathRemoveFileSpecW(self);
        dll = std::wstring(self) + L"\\quessel.dll";
    }
    const get_class_object_fn get_class_object = load_dll(dll);
    if (get_class_object == nullptr) {
        std::fprintf(stderr, "bomb_bench: quessel.dll not found beside the program\n");
        return 2;
    }

    // A first job on an archive holding a small member makes the module's
    // imaging state, as Explorer's first thumbnail would.
    double warm_up = 0;
    {
        const bytes warm = zip_testing::zip_of({zip_testing::stored("a.txt", "no picture")});
        ComPtr<IStream> memory;
        memory.Attach(SHCreateMemStream(warm.data(), UINT(warm.size())));
        const double start = now_ms();
        provider_thumbnail(get_class_object, memory.Get());
        warm_up = now_ms() - start;
    }

    const double before = peak_mib();
    ComPtr<IStream> file;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, 0, FALSE, nullptr,
                                      file.GetAddressOf()))) {
        std::fprintf(stderr, "bomb_bench: cannot open %ls\n", path.c_str());
        return 2;
    }
    const double start = now_ms();
    bool made = false;
    const HRESULT hr = provider_thumbnail(get_class_object, file.Get(), &made);
    const double elapsed = now_ms() - start;
    std::printf("%-26ls %9.1f ms  peak working set %6.1f MiB (%.1f MiB before; first job %.1f ms)  0x%08lX%s\n",
                PathFindFileNameW(path.c_str()), elapsed, peak_mib(), before, warm_up, static_cast<unsigned long>(hr),
                made ? "  bitmap" : "");
    file.Reset();
    CoUninitialize();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"make")
        return make(argv[2]);
    if ((argc == 3 || argc == 4) && std::wstring(argv[1]) == L"run")
        return run(argv[2], argc == 4 ? argv[3] : L"");
    std::fprintf(stderr, "usage: bomb_bench.exe make FOLDER | run ARCHIVE [DLL]\n");
    return 2;
}
