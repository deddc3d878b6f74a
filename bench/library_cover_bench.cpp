// Covers of comic books read through libarchive, through the DLL on the
// provider route, warm, in one process, the cases taking turns:
//   - a 300-page .cbr whose first page by name is stored last, against
//     that page alone in a .zip;
//   - a 10,000-page .cbr against a 10-page one, the cover stored last;
//   - a solid .cb7 whose cover comes after N bytes of zeros in its block,
//     for several N: the cost grows with N and stops at the work account.
//
//   library_cover_bench [--runs N]

#include "bench/bench_support.h"
#include "bench/page_picture.h"
#include "tests/archive/library_archives.h"
#include "tests/archive/zip_builder.h"
#include "tests/imaging/picture_support.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using zip_testing::bytes;

// pages - 1 small pages, then the first page by name, in a RAR 5 archive
// (not solid).
bytes rar_comic(const bytes& cover, int pages)
{
    std::vector<library_testing::rar_member> members;
    const bytes filler(2000, 0x5A);
    for (int i = 1; i < pages; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "chapter %d/page %d.jpg", 1 + i / 100, i);
        members.push_back(library_testing::rar_file(name, filler));
    }
    members.push_back(library_testing::rar_file("chapter 1/page 0.jpg", cover));
    return library_testing::rar5_of(members);
}

struct timed_case {
    std::wstring path;
    CLSID clsid;
    std::vector<double> ms;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int runs = 15;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::wcscmp(argv[i], L"--runs") == 0)
            runs = std::max(1, _wtoi(argv[i + 1]));
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const get_class_object_fn dll = load_dll(beside_self(L"quessel.dll"));
    if (dll == nullptr) {
        std::fprintf(stderr, "library_cover_bench: cannot load quessel.dll\n");
        return 2;
    }

    const bytes cover = page_picture();
    std::vector<timed_case> cases = {
        {write_temp(zip_testing::zip_of({zip_testing::stored("chapter 1/page 0.jpg", cover)}), L"qlc", L".zip"),
         clsid_first_picture, {}},
        {write_temp(rar_comic(cover, 300), L"qlc", L".cbr"), clsid_comic, {}},
        {write_temp(rar_comic(cover, 10), L"qlc", L".cbr"), clsid_comic, {}},
        {write_temp(rar_comic(cover, 10000), L"qlc", L".cbr"), clsid_comic, {}},
    };
    // Sizes one byte past a multiple of 64 KiB: libarchive 3.6.2 cannot
    // read the member after one of those in a solid block.
    const uint64_t zeros[] = {0, (uint64_t(16) << 20) + 1, (uint64_t(128) << 20) + 1, (uint64_t(384) << 20) + 1,
                              (uint64_t(1) << 30) + 1};
    for (uint64_t n : zeros) {
        std::vector<library_testing::seven_zip_file> files;
        if (n > 0)
            files.push_back({"a.bin", {}, n});
        files.push_back({"page 0.jpg", cover, 0});
        cases.push_back({write_temp(library_testing::seven_zip_of(files), L"qlc", L".cb7"), clsid_comic, {}});
    }

    for (timed_case& c : cases)  // warm: codecs, the decoder list, the file cache
        file_thumbnail_ms(dll, c.path, c.clsid);
    for (int r = 0; r < runs; ++r)
        for (timed_case& c : cases)
            c.ms.push_back(file_thumbnail_ms(dll, c.path, c.clsid));
    for (timed_case& c : cases)
        DeleteFileW(c.path.c_str());

    // A case without a bitmap is shown as such: the solid blocks past the
    // account give none, by design.
    auto shown = [](const timed_case& c) {
        const bool made = std::all_of(c.ms.begin(), c.ms.end(), [](double m) { return m >= 0; });
        return made ? median(c.ms) : -1.0;
    };
    const double page_alone = shown(cases[0]), pages_300 = shown(cases[1]), pages_10 = shown(cases[2]),
                 pages_10000 = shown(cases[3]);
    std::printf("covers through libarchive, provider route, median of %d warm runs\n", runs);
    std::printf("  the page alone in a .zip         %8.2f ms\n", page_alone);
    std::printf("  300-page .cbr, cover stored last %8.2f ms  ratio %.3f (goal 1.10)\n", pages_300,
                pages_300 / page_alone);
    std::printf("  10-page .cbr                     %8.2f ms\n", pages_10);
    std::printf("  10,000-page .cbr                 %8.2f ms  ratio %.3f (goal 1.15)\n", pages_10000,
                pages_10000 / pages_10);
    for (size_t i = 0; i < sizeof zeros / sizeof zeros[0]; ++i) {
        const double ms = shown(cases[4 + i]);
        if (ms < 0)
            std::printf("  solid .cb7, cover after %5.0f MiB  no cover: past the work account\n",
                        double(zeros[i]) / 1048576.0);
        else
            std::printf("  solid .cb7, cover after %5.0f MiB %8.2f ms\n", double(zeros[i]) / 1048576.0, ms);
    }
    CoUninitialize();
    return 0;
}
