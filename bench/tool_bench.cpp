// Archives on which a tool that parsed the archive again, or inflated every
// member to list its size, would cost far more than the handler whose
// thumbnail it makes: scripts/bench-tool runs the tool on them, with
// and without --explain, and measures each process from outside.
//
//   tool_bench.exe make FOLDER   writes the archives into FOLDER

#include "bench/bench_support.h"
#include "tests/archive/zip_bombs.h"
#include "tests/shell/shell_support.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using zip_testing::bytes;

// A million empty local headers, 30 MB: the job walks every one and finds
// no member with data.
bytes empty_records()
{
    bytes records(30000000, 0);
    for (size_t at = 0; at + 30 <= records.size(); at += 30) {
        const uint8_t header[] = {'P', 'K', 3, 4, 10};
        std::copy(std::begin(header), std::end(header), records.begin() + ptrdiff_t(at));
    }
    return records;
}

// A picture, then 500 MiB of zeros deflated into half a megabyte: the
// thumbnail is the picture, and nothing after it need be read.
bytes picture_then_500_mib()
{
    return archive_of({zip_testing::stored("cover.png", solid_png(64, 48, bgra(40, 90, 200, 0))),
                       zip_testing::zeros_member("video.bin", 500, 500u << 20)});
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || std::wstring(argv[1]) != L"make") {
        std::fprintf(stderr, "usage: tool_bench.exe make FOLDER\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const struct {
        const wchar_t* name;
        bytes (*build)();
    } cases[] = {
        {L"empty_records.zip", empty_records},
        {L"picture_then_500_mib.zip", picture_then_500_mib},
    };
    int status = 0;
    for (const auto& c : cases) {
        const bytes archive = c.build();
        if (!write_file(std::wstring(argv[2]) + L"\\" + c.name, archive)) {
            std::fprintf(stderr, "tool_bench: cannot write %ls\n", c.name);
            status = 1;
            break;
        }
        std::printf("%ls %zu bytes\n", c.name, archive.size());
    }
    CoUninitialize();
    return status;
}
