// The cover of a comic book by page order, through the DLL on the provider
// route: a 10,000-page .cbz against a 1-page one, warm, in one process, the
// two taking turns. The first page by name is stored last, so only the
// directory can find it early; the listing of the directory alone is timed
// too, through the same streams the DLL reads with.
//
//   cover_bench [--runs N] [--pages N]

#include "archive/central_directory_reader.h"
#include "archive/zip_reader.h"
#include "bench/bench_support.h"
#include "bench/page_picture.h"
#include "stream/buffered_stream.h"
#include "stream/com_stream.h"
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

// pages - 1 small pages, then the first page by name.
bytes comic(const bytes& cover, int pages)
{
    zip_testing::zip_builder b;
    const bytes filler(2000, 0x5A);
    for (int i = 1; i < pages; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "chapter %d/page %d.jpg", 1 + i / 100, i);
        b.add(zip_testing::stored(name, filler));
    }
    b.add(zip_testing::stored("chapter 1/page 0.jpg", cover));
    return b.finish();
}

// Every directory entry read, as the comic rule lists them.
double listing_ms(const std::wstring& path, uint64_t& entries)
{
    const double start = now_ms();
    const Microsoft::WRL::ComPtr<IStream> stream = open_file_stream(path);
    {
        vek::linked_ptr<vek::stream> source(new vek::com_stream(stream.Get()));
        vek::linked_ptr<vek::stream> archive(new vek::buffered_stream(source));
        vek::central_directory_reader directory(
            archive, vek::linked_array<char>(),
            vek::linked_ptr<vek::work_account>(new vek::work_account(vek::zip_reader::max_inflated_size)), 0);
        vek::central_directory_reader::entry e;
        entries = 0;
        while (directory.read_entry(e))
            ++entries;
    }
    return now_ms() - start;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int runs = 15, pages = 10000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::wcscmp(argv[i], L"--runs") == 0)
            runs = std::max(1, _wtoi(argv[i + 1]));
        else if (std::wcscmp(argv[i], L"--pages") == 0)
            pages = std::max(2, _wtoi(argv[i + 1]));
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const get_class_object_fn dll = load_dll(beside_self(L"quessel.dll"));
    if (dll == nullptr) {
        std::fprintf(stderr, "cover_bench: cannot load quessel.dll\n");
        return 2;
    }

    const bytes cover = page_picture();
    const std::wstring one = write_temp(comic(cover, 1), L"qcb");
    const bytes many_bytes = comic(cover, pages);
    const std::wstring many = write_temp(many_bytes, L"qcb");

    file_thumbnail_ms(dll, one, clsid_comic);  // warm: codecs, the decoder list, the file cache
    file_thumbnail_ms(dll, many, clsid_comic);
    std::vector<double> one_ms, many_ms, list_ms;
    uint64_t entries = 0;
    bool all_made = true;
    for (int r = 0; r < runs; ++r) {
        one_ms.push_back(file_thumbnail_ms(dll, one, clsid_comic));
        many_ms.push_back(file_thumbnail_ms(dll, many, clsid_comic));
        list_ms.push_back(listing_ms(many, entries));
        all_made = all_made && one_ms.back() >= 0 && many_ms.back() >= 0;
    }
    DeleteFileW(one.c_str());
    DeleteFileW(many.c_str());
    if (!all_made) {
        std::fprintf(stderr, "cover_bench: a cover was not made\n");
        return 1;
    }

    const double a = median(one_ms), b = median(many_ms), l = median(list_ms);
    std::printf("cover of a comic book by page order, provider route, median of %d warm runs\n", runs);
    std::printf("  1 page                      %8.2f ms\n", a);
    std::printf("  %d pages (%.1f MiB)      %8.2f ms\n", pages, double(many_bytes.size()) / 1048576.0, b);
    std::printf("  its directory listed alone  %8.2f ms (%llu entries)\n", l, (unsigned long long)entries);
    std::printf("  ratio %d pages / 1 page: %.3f; without the listing: %.3f\n", pages, b / a, (b - l) / a);
    CoUninitialize();
    return 0;
}
