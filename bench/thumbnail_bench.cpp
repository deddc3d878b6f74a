// End to end, under Wine: the median time of a thumbnail through the real
// DLL's provider route, against decode_bitmap alone on the same picture bytes
// held in memory. job / decode is what the handler itself adds: the walk,
// inflate and cache, scaling and the hand-over.
//
//   thumbnail_bench.exe [WORK_FOLDER] [--runs N]

#include "imaging/decode_bitmap.h"
#include "shell/guids.h"
#include "tests/archive/zip_flood.h"

#include <windows.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <wrl/client.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;

using bytes = std::vector<unsigned char>;

double now_ms()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// A picture with detail everywhere (so codecs cannot cheat), encoded by WIC.
bytes encode_picture(const GUID& container, UINT width, UINT height)
{
    ComPtr<IWICImagingFactory> factory;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(factory.GetAddressOf()));
    ComPtr<IStream> memory;
    memory.Attach(SHCreateMemStream(nullptr, 0));
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    factory->CreateEncoder(container, nullptr, encoder.GetAddressOf());
    encoder->Initialize(memory.Get(), WICBitmapEncoderNoCache);
    encoder->CreateNewFrame(frame.GetAddressOf(), nullptr);
    frame->Initialize(nullptr);
    frame->SetSize(width, height);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    frame->SetPixelFormat(&format);
    const UINT stride = (width * 3 + 3) & ~3u;
    std::vector<BYTE> row(stride);
    uint32_t seed = 12345;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x * 3 + 0] = BYTE((x * 255 / width + (seed >> 28)) & 0xFF);
            row[x * 3 + 1] = BYTE((y * 255 / height + (seed >> 29)) & 0xFF);
            row[x * 3 + 2] = BYTE(((x ^ y) & 0x3F) * 4);
        }
        frame->WritePixels(1, stride, stride, row.data());
    }
    frame->Commit();
    encoder->Commit();
    STATSTG stat = {};
    memory->Stat(&stat, STATFLAG_NONAME);
    bytes data(size_t(stat.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    memory->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    memory->Read(data.data(), ULONG(data.size()), &got);
    return data;
}

bytes raw_deflate(const bytes& data)
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes local headers and data; the reader walks from the first byte and
// needs the central directory only for members written with a data
// descriptor, as streamed writers do, and then finish() writes it.
struct zip_writer {
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t written = 0;
    bytes directory;
    unsigned entries = 0;

    void put(const void* data, size_t size)
    {
        DWORD n = 0;
        WriteFile(file, data, DWORD(size), &n, nullptr);
        written += n;
    }
    void member(const std::string& name, const bytes& data, bool deflate, bool data_descriptor = false)
    {
        const bytes stored = deflate ? raw_deflate(data) : bytes();
        const bytes& body = deflate ? stored : data;
        const uint32_t crc = crc32(0, data.data(), uInt(data.size()));
        const uint64_t offset = written;
        unsigned char h[46] = {};
        auto u16 = [&](int at, unsigned v) { h[at] = BYTE(v); h[at + 1] = BYTE(v >> 8); };
        auto u32 = [&](int at, uint32_t v) { u16(at, v & 0xFFFF); u16(at + 2, v >> 16); };
        u32(0, 0x04034b50u);
        u16(4, 20);
        u16(6, data_descriptor ? 8 : 0);
        u16(8, deflate ? 8 : 0);
        if (!data_descriptor) {
            u32(14, crc);
            u32(18, uint32_t(body.size()));
            u32(22, uint32_t(data.size()));
        }
        u16(26, unsigned(name.size()));
        put(h, 30);
        put(name.data(), name.size());
        put(body.data(), body.size());
        if (data_descriptor) {
            u32(0, 0x08074b50u);
            u32(4, crc);
            u32(8, uint32_t(body.size()));
            u32(12, uint32_t(data.size()));
            put(h, 16);
        }
        std::memset(h, 0, sizeof h);
        u32(0, 0x02014b50u);
        u16(4, 20);
        u16(6, 20);
        u16(8, data_descriptor ? 8 : 0);
        u16(10, deflate ? 8 : 0);
        u32(16, crc);
        u32(20, uint32_t(body.size()));
        u32(24, uint32_t(data.size()));
        u16(28, unsigned(name.size()));
        u32(42, uint32_t(offset));
        directory.insert(directory.end(), h, h + 46);
        directory.insert(directory.end(), name.begin(), name.end());
        ++entries;
    }
    void finish()
    {
        const uint64_t start = written;
        put(directory.data(), directory.size());
        unsigned char e[22] = {};
        auto u16 = [&](int at, unsigned v) { e[at] = BYTE(v); e[at + 1] = BYTE(v >> 8); };
        auto u32 = [&](int at, uint32_t v) { u16(at, v & 0xFFFF); u16(at + 2, v >> 16); };
        u32(0, 0x06054b50u);
        u16(8, entries & 0xFFFF);
        u16(10, entries & 0xFFFF);
        u32(12, uint32_t(directory.size()));
        u32(16, uint32_t(start));
        put(e, 22);
    }
};

struct archive_case {
    const char* title;
    std::wstring path;
    const bytes* picture;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// CPU time of the calling thread, which does all of a job's work: it counts
// only what the job itself costs, whatever else the machine runs. Its ticks
// are coarse (10 ms under Wine), so it is summed over many runs.
double thread_cpu_ms()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const uint64_t k = uint64_t(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime;
    const uint64_t u = uint64_t(user.dwHighDateTime) << 32 | user.dwLowDateTime;
    return double(k + u) / 1e4;
}

double provider_thumbnail_ms(get_class_object_fn get_class_object, const std::wstring& path, bool& ok,
                             double* cpu_ms = nullptr)
{
    const double cpu_start = thread_cpu_ms();
    const double start = now_ms();
    ComPtr<IClassFactory> factory;
    ComPtr<IThumbnailProvider> provider;
    ComPtr<IInitializeWithStream> init;
    ComPtr<IStream> stream;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha;
    HRESULT hr = get_class_object(clsid_quessel, iid_class_factory, reinterpret_cast<void**>(factory.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, iid_thumbnail_provider, reinterpret_cast<void**>(provider.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = provider->QueryInterface(iid_initialize_with_stream, reinterpret_cast<void**>(init.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, 0, FALSE, nullptr, stream.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = init->Initialize(stream.Get(), STGM_READ);
    if (SUCCEEDED(hr))
        hr = provider->GetThumbnail(256, &bitmap, &alpha);
    const double elapsed = now_ms() - start;
    if (cpu_ms != nullptr)
        *cpu_ms = thread_cpu_ms() - cpu_start;
    ok = SUCCEEDED(hr) && bitmap != nullptr;
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    return elapsed;
}

double decode_only_ms(const bytes& picture, bool& ok)
{
    ComPtr<IStream> memory;
    memory.Attach(SHCreateMemStream(picture.data(), UINT(picture.size())));
    const double start = now_ms();
    HBITMAP bitmap = decode_bitmap(memory.Get());
    const double elapsed = now_ms() - start;
    ok = bitmap != nullptr;
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    return elapsed;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring folder = L".";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--runs" && i + 1 < argc)
            runs = std::max(1, _wtoi(argv[++i]));
        else
            folder = argv[i];
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    PathRemoveFileSpecW(self);
    HMODULE dll = LoadLibraryW((std::wstring(self) + L"\\quessel.dll").c_str());
    if (dll == nullptr) {
        std::fprintf(stderr, "thumbnail_bench: quessel.dll not found beside the program\n");
        return 2;
    }
    auto get_class_object =
        reinterpret_cast<get_class_object_fn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));

    std::printf("making pictures and archives in %ls ...\n", folder.c_str());
    const bytes jpeg = encode_picture(GUID_ContainerFormatJpeg, 6000, 4000);
    const bytes png = encode_picture(GUID_ContainerFormatPng, 3000, 2000);

    auto make = [&](const wchar_t* name, auto&& fill) {
        const std::wstring path = folder + L"\\" + name;
        zip_writer w;
        w.file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        fill(w);
        CloseHandle(w.file);
        return path;
    };
    const bytes small(64, 'x');
    std::vector<archive_case> cases = {
        {"6000x4000 JPEG, stored", make(L"jpeg_stored.zip", [&](zip_writer& w) { w.member("p.jpg", jpeg, false); }),
         &jpeg},
        {"6000x4000 JPEG, deflated",
         make(L"jpeg_deflated.zip", [&](zip_writer& w) { w.member("p.jpg", jpeg, true); }), &jpeg},
        {"3000x2000 PNG, deflated", make(L"png_deflated.zip", [&](zip_writer& w) { w.member("p.png", png, true); }),
         &png},
        {"JPEG behind 10,000 members", make(L"jpeg_behind.zip",
                                           [&](zip_writer& w) {
                                               for (int i = 0; i < 10000; ++i)
                                                   w.member("d/Thumbs.db", small, false);
                                               w.member("p.jpg", jpeg, false);
                                           }),
         &jpeg},
        {"JPEG behind 10,000, streamed", make(L"jpeg_behind_streamed.zip",
                                             [&](zip_writer& w) {
                                                 for (int i = 0; i < 10000; ++i)
                                                     w.member("d/Thumbs.db", small, false, true);
                                                 w.member("p.jpg", jpeg, false, true);
                                                 w.finish();
                                             }),
         &jpeg},
        {"JPEG first of 1 GiB", make(L"jpeg_first_1gib.zip",
                                     [&](zip_writer& w) {
                                         w.member("p.jpg", jpeg, false);
                                         const bytes filler(64u << 20, 'f');
                                         while (w.written < (1ull << 30))
                                             w.member("filler.bin", filler, false);
                                     }),
         &jpeg},
    };

    std::printf("%-28s %12s %12s %8s\n", "archive", "job ms", "decode ms", "ratio");
    for (const archive_case& c : cases) {
        std::vector<double> job, decode;
        bool ok = true;
        for (int r = 0; r < runs; ++r) {
            bool a = false, b = false;
            job.push_back(provider_thumbnail_ms(get_class_object, c.path, a));
            decode.push_back(decode_only_ms(*c.picture, b));
            ok = ok && a && b;
        }
        const double j = median(job), d = median(decode);
        std::printf("%-28s %12.1f %12.1f %8.3f%s\n", c.title, j, d, j / d, ok ? "" : "  (FAILED)");
    }
    // Rows 3 and 4 hold the same JPEG as row 0, behind 10,000 members. On a
    // shared machine the load drifts, so each is timed in turn with the JPEG
    // alone: the median of the paired ratios of real time, and the ratio of
    // the thread's CPU time summed over all pairs, which the load does not
    // disturb.
    for (size_t row : {size_t(3), size_t(4)}) {
        std::vector<double> ratios;
        double alone_cpu = 0, behind_cpu = 0;
        for (int r = 0; r < 4 * runs + 1; ++r) {
            bool a = false, b = false;
            double cpu_a = 0, cpu_b = 0;
            const double alone = provider_thumbnail_ms(get_class_object, cases[0].path, a, &cpu_a);
            const double behind = provider_thumbnail_ms(get_class_object, cases[row].path, b, &cpu_b);
            ratios.push_back(behind / alone);
            alone_cpu += cpu_a;
            behind_cpu += cpu_b;
        }
        std::printf("%s / the JPEG alone: %.3f real (median of %d pairs), %.3f thread CPU (%.0f / %.0f ms)\n",
                    cases[row].title, median(ratios), 4 * runs + 1, behind_cpu / alone_cpu, behind_cpu, alone_cpu);
    }

    // A member inflating to 24.4 million empty end records: the walk ends at
    // its step bound, and there is no thumbnail.
    const std::wstring flood_path = folder + L"\\record_flood.zip";
    {
        const zip_testing::bytes flood = zip_testing::record_flood((uint64_t(512) << 20) / 22 + 1000);
        HANDLE file = CreateFileW(flood_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        WriteFile(file, flood.data(), DWORD(flood.size()), &n, nullptr);
        CloseHandle(file);
        std::vector<double> times;
        bool any = false;
        for (int r = 0; r < runs; ++r) {
            bool ok = false;
            times.push_back(provider_thumbnail_ms(get_class_object, flood_path, ok));
            any = any || ok;
        }
        std::printf("record flood (%.2f MB): %s after %.1f ms\n", double(flood.size()) / 1e6,
                    any ? "a thumbnail (unexpected)" : "no thumbnail", median(times));
    }
    DeleteFileW(flood_path.c_str());
    for (const archive_case& c : cases)
        DeleteFileW(c.path.c_str());
    CoUninitialize();
    return 0;
}
