// End to end, under Wine.
//
// Warm: the best time of several (the machine may be shared; what others
// take is no cost of the job) of a thumbnail through the real DLL's provider
// route, against decode_bitmap alone on the same picture bytes held in
// memory, all in this process. job / decode is what the handler adds.
//
// In fresh processes, one per route: the first and the best time and the
// peak working set of each way of making the thumbnail of a 6000x4000 JPEG
// and a 3000x2000 PNG: decoding the frame alone, the codec alone (decoder
// and frame, no pixels copied), the whole-frame job (decode_bitmap +
// scale_bitmap), the banded job (picture_thumbnail) and the job through the
// DLL. With --before DLL, the job through another build of the DLL too (the
// one before bands).
// With --hostile, archives whose headers claim huge frames go through the
// DLL (and the one before) the same way.
//
//   thumbnail_bench.exe [WORK_FOLDER] [--runs N] [--before DLL] [--hostile]

#include "archive/archive_entry.h"
#include "bench/bench_support.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "imaging/decode_bitmap.h"
#include "imaging/picture_thumbnail.h"
#include "imaging/scale_bitmap.h"
#include "shell/decode_worker.h"
#include "stream/file_stream.h"
#include "stream/stream_com_object.h"
#include "tests/archive/zip_flood.h"
#include "tests/imaging/exif_block.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/imaging/picture_support.h"

#include <windows.h>
#include <propsys.h>
#include <shlwapi.h>
#include <wincodec.h>
#include <wrl/client.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;

using bytes = std::vector<unsigned char>;

// The detailed picture, encoded by WIC.
bytes detailed_picture(const GUID& container, UINT width, UINT height)
{
    frame_pixels frame = {width, height, GUID_WICPixelFormat24bppBGR, detailed_pixels(width, height), {}};
    return encode_picture(container, {frame});
}

// Appends v with its most significant byte first, the order PNG uses for lengths, sizes and CRCs:
// 6000 (0x1770) becomes 00 00 17 70.
void put32be(bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(BYTE(v >> shift));
}

void png_chunk(bytes& png, const char* type, const bytes& data)
{
    put32be(png, uint32_t(data.size()));
    // A chunk's length counts its data alone, while its CRC covers the type and the data but not
    // the length. So start is taken after the length is written. With empty data, as for IEND, the
    // length is 0 and the CRC covers just the four type letters.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32be(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// A real PNG of zeros, small on disk however large the frame: what a hostile
// archive carries.
bytes zero_png(uint32_t width, uint32_t height, bool rgba)
{
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes header;
    put32be(header, width);
    put32be(header, height);
    // Bit depth 8, then the colour type (6 is RGBA, 0 is grey), then zeros for compression, filter
    // method and no interlacing.
    header.insert(header.end(), {8, BYTE(rgba ? 6 : 0), 0, 0, 0});
    png_chunk(png, "IHDR", header);
    z_stream z = {};
    deflateInit(&z, 9);
    // Each PNG row starts with a filter byte, hence the + 1; zero there means unfiltered. A grey
    // row 20000 wide takes 20001 bytes, an RGBA row 30000 wide takes 120001. The same buffer is
    // fed again for each row, so the frame is never held whole.
    const bytes row(size_t(width) * (rgba ? 4 : 1) + 1, 0);
    bytes idat;
    bytes out(1 << 16);
    for (uint32_t y = 0; y < height; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        // All rows belong to one zlib stream, so just the last one may finish it. Before that,
        // deflate is free to hold output back until later rows arrive.
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            // A full output buffer may mean that more is pending, so deflate is called again until
            // it leaves room. Room left means that the row is consumed and, on the last row, that
            // the stream has ended.
            idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    png_chunk(png, "IDAT", idat);
    png_chunk(png, "IEND", {});
    return png;
}

// Raw deflate of the first bytes and then zeros up to size, made a piece at
// a time, and the CRC of the whole.
bytes deflated_zeros(const bytes& first, uint64_t size, uint32_t& crc)
{
    z_stream z = {};
    // Window bits of -15 give bare deflate without the zlib header and checksum, which is the form
    // a zip member holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const bytes zeros(1 << 20, 0);
    bytes out(1 << 16), packed;
    crc = crc32(0, first.data(), uInt(first.size()));
    // The subtraction is unsigned, so size must be at least first.size(). For 2 first bytes and
    // 400 MiB, left is 419430398: 399 full pieces of 1 MiB and a last one of 1048574 bytes.
    uint64_t left = size - first.size();
    bool head = true;
    for (;;) {
        const bytes& piece = head ? first : zeros;
        const uInt n = head ? uInt(first.size()) : uInt(std::min<uint64_t>(zeros.size(), left));
        if (!head) {
            // The CRC runs on from the one of the first bytes and covers the inflated content, as
            // the zip headers require, not the packed bytes.
            crc = crc32(crc, zeros.data(), n);
            left -= n;
        }
        z.next_in = const_cast<Bytef*>(piece.data());
        z.avail_in = n;
        // The pass for the first bytes never finishes the stream. If they are the whole content,
        // the next pass feeds zero bytes with Z_FINISH, which still ends the stream properly.
        const int flush = !head && left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH)
            break;
        head = false;
    }
    deflateEnd(&z);
    return packed;
}

// A real 64 x 48 JPEG whose frame header claims another size.
bytes claiming_jpeg(uint16_t width, uint16_t height)
{
    frame_pixels f = {64, 48, GUID_WICPixelFormat24bppBGR, bytes(64 * 48 * 3, 90), {}};
    return exif_testing::with_frame_size(encode_picture(GUID_ContainerFormatJpeg, {f}), width, height);
}

// Writes local headers and data; the reader walks from the first byte and
// needs the central directory only for members written with a data
// descriptor, as streamed writers do, and then finish() writes it.
struct zip_writer {
    // The writer does not own the handle: whoever fills in file also closes it, after the last
    // put().
    HANDLE file = INVALID_HANDLE_VALUE;
    // Bytes written so far, which is also the offset of whatever comes next. Members, the central
    // directory and the loop that fills up the 1 GiB archive all rely on it, so everything must go
    // through put().
    uint64_t written = 0;
    // Central directory records gathered in memory while members are written, since they have to
    // follow the last member in the file. They reach the file only through finish().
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
        const bytes stored = deflate ? zip_testing::raw_deflate(data, 6) : bytes();
        const bytes& body = deflate ? stored : data;
        const uint32_t crc = crc32(0, data.data(), uInt(data.size()));
        member_body(name, body, crc, data.size(), deflate, data_descriptor);
    }
    // A member whose body is at hand already: deflated when deflate says so.
    void member_body(const std::string& name, const bytes& body, uint32_t crc, uint64_t size, bool deflate,
                     bool data_descriptor = false)
    {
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
            u32(22, uint32_t(size));
        }
        u16(26, unsigned(name.size()));
        put(h, 30);
        put(name.data(), name.size());
        put(body.data(), body.size());
        if (data_descriptor) {
            u32(0, 0x08074b50u);
            u32(4, crc);
            u32(8, uint32_t(body.size()));
            u32(12, uint32_t(size));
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
        u32(24, uint32_t(size));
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

// The provider route on the file, as Explorer takes it.
HRESULT provider_thumbnail(get_class_object_fn get_class_object, const std::wstring& path)
{
    // The stream is opened anew for each call, so callers that time this function also count the
    // opening of the file. A failure to open is returned as it is and counts as a failed job.
    ComPtr<IStream> stream;
    const HRESULT hr = SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, 0, FALSE, nullptr,
                                              stream.GetAddressOf());
    if (FAILED(hr))
        return hr;
    return provider_thumbnail(get_class_object, stream.Get());
}

// CPU time of the calling thread, which does all of a job's work: it counts
// only what the job itself costs, whatever else the machine runs. Its ticks
// are coarse (10 ms under Wine), so it is summed over many runs.
double thread_cpu_ms()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const uint64_t k = uint64_t(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime;
    const uint64_t u = uint64_t(user.dwHighDateTime) << 32 | user.dwLowDateTime;
    // FILETIME counts units of 100 ns, so 10,000 of them make a millisecond: one tick of 100000
    // units is 10 ms.
    return double(k + u) / 1e4;
}

// The provider route timed: real milliseconds, and the thread's CPU time.
double provider_thumbnail_ms(get_class_object_fn get_class_object, const std::wstring& path, bool& ok,
                             double* cpu_ms = nullptr)
{
    // The CPU time is read outside the span of the real clock, on both sides, so that asking for
    // it adds nothing to the elapsed time.
    const double cpu_start = thread_cpu_ms();
    const double start = now_ms();
    ok = provider_thumbnail(get_class_object, path) == S_OK;
    const double elapsed = now_ms() - start;
    if (cpu_ms != nullptr)
        *cpu_ms = thread_cpu_ms() - cpu_start;
    return elapsed;
}

// The job's own walk to the archive's first member, in this process, then
// one of the two picture paths.
bool member_thumbnail(const std::wstring& path, bool banded)
{
    vek::linked_ptr<vek::stream> file(new vek::file_stream(path.c_str()));
    vek::zip_archive_iterator walk;
    walk.push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(file, vek::linked_array<char>())));
    vek::linked_ptr<vek::archive_entry> entry = walk.next();
    if (entry.empty())
        return false;
    vek::stream_com_object::owner member(entry->stream, vek::linked_array<wchar_t>());
    const thumbnail_size box = {256, 256};
    HBITMAP result;
    if (banded) {
        result = picture_thumbnail(test_factory(), member.as_istream(), box, 32);
    } else {
        HBITMAP decoded = decode_bitmap(test_factory(), member.as_istream());
        if (decoded == nullptr)
            return false;
        result = scale_bitmap(decoded, box, 32);
        if (result != decoded)
            DeleteObject(decoded);
    }
    if (result != nullptr)
        DeleteObject(result);
    return result != nullptr;
}

bool decode_alone(const bytes& picture)
{
    ComPtr<IStream> memory;
    // SHCreateMemStream returns a stream with one reference for the caller. Attach takes that
    // reference over without adding another, so the ComPtr's release frees the stream.
    memory.Attach(SHCreateMemStream(picture.data(), UINT(picture.size())));
    HBITMAP bitmap = decode_bitmap(test_factory(), memory.Get());
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    return bitmap != nullptr;
}

// The codec's own share: the decoder made and the first frame taken, no
// pixel copied out.
bool codec_alone(const bytes& picture)
{
    ComPtr<IStream> memory;
    memory.Attach(SHCreateMemStream(picture.data(), UINT(picture.size())));
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    // Metadata is cached on demand, so creating the decoder does not read all of it up front. The
    // frame is asked for only if the decoder was made.
    return SUCCEEDED(test_factory()->CreateDecoderFromStream(memory.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                                decoder.GetAddressOf())) &&
           SUCCEEDED(decoder->GetFrame(0, frame.GetAddressOf()));
}

// One job after another in this fresh process; prints "first_ms best_ms
// peak_bytes base_bytes result": the first job's time, the best of all,
// the peak working set and the working set before the first job.
int child(const std::wstring& route, const std::wstring& path, const std::wstring& dll, int runs)
{
    get_class_object_fn get_class_object = nullptr;
    // The DLL is loaded only for the route that goes through it, so the working set of the other
    // routes does not contain it.
    if (route == L"job") {
        get_class_object = load_dll(dll);
        if (get_class_object == nullptr)
            return 2;
    }
    bytes picture;
    // The picture is read before the baseline and before any clock starts, so neither the disk nor
    // the size of these bytes is charged to the decoder.
    if (route == L"decode" || route == L"codec")
        picture = read_file(path);
    // Called for its effect alone: what the first call to the factory has to load is then part of
    // the baseline and not of the first job.
    test_factory();
    const SIZE_T base = memory_counters().WorkingSetSize;
    std::vector<double> times;
    long result = 0;
    for (int r = 0; r < runs; ++r) {
        const double start = now_ms();
        long outcome;
        if (route == L"job")
            outcome = long(provider_thumbnail(get_class_object, path));
        else if (route == L"decode")
            outcome = decode_alone(picture) ? 0 : -1;
        else if (route == L"codec")
            outcome = codec_alone(picture) ? 0 : -1;
        else
            outcome = member_thumbnail(path, route == L"banded") ? 0 : -1;
        times.push_back(now_ms() - start);
        // The first job's outcome is the one reported: an HRESULT on the DLL route, 0 or -1 on the
        // others. Later jobs only add times.
        if (r == 0)
            result = outcome;
    }
    // run_child reads this line back with sscanf, so the number, order and types of the fields
    // must change in both places together. Nothing else may be printed to stdout before it.
    std::printf("%.1f %.1f %llu %llu %ld\n", times[0], *std::min_element(times.begin(), times.end()),
                (unsigned long long)memory_counters().PeakWorkingSetSize, (unsigned long long)base, result);
    return 0;
}

struct cold_result {
    // Stays false if the process could not be started or its output did not have all five numbers.
    // It is needed beside result, whose default of 0 would otherwise look like success.
    bool ran = false;
    double ms = 0;         // the first job in the process
    double best_ms = 0;    // of all
    double peak_mib = 0;
    double own_mib = 0;  // peak less the working set before the job
    long result = 0;
};

cold_result run_child(const std::wstring& self, const std::wstring& route, const std::wstring& path,
                      const std::wstring& dll, int runs)
{
    cold_result r;
    std::string output;
    if (!child_output(self, route, path, dll, runs, output))
        return r;
    unsigned long long peak = 0, base = 0;
    if (std::sscanf(output.c_str(), "%lf %lf %llu %llu %ld", &r.ms, &r.best_ms, &peak, &base, &r.result) == 5) {
        r.ran = true;
        r.peak_mib = double(peak) / 1048576.0;
        r.own_mib = double(peak - std::min(peak, base)) / 1048576.0;
    }
    return r;
}

double best(const std::vector<double>& v)
{
    // Needs at least one time. Callers meet this because every count of runs is raised to 1 or
    // more.
    return *std::min_element(v.begin(), v.end());
}

struct archive_case {
    const char* title;
    std::wstring path;
    // Points at one of the two pictures in wmain, which must outlive the cases. The address also
    // tells which picture it is when the plain file is chosen for the fresh processes.
    const bytes* picture;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring folder = L".";
    std::wstring before;
    bool hostile = false;
    int runs = 5;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    wchar_t self_path[MAX_PATH];
    GetModuleFileNameW(nullptr, self_path, MAX_PATH);
    const std::wstring self = self_path;
    wchar_t folder_of_self[MAX_PATH];
    std::wcscpy(folder_of_self, self_path);
    PathRemoveFileSpecW(folder_of_self);
    const std::wstring dll = std::wstring(folder_of_self) + L"\\quessel.dll";

    if (argc == 6 && std::wstring(argv[1]) == L"--child")
        return child(argv[2], argv[3], argv[4], std::max(1, _wtoi(argv[5])));
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--runs" && i + 1 < argc)
            runs = std::max(1, _wtoi(argv[++i]));
        else if (a == L"--before" && i + 1 < argc)
            before = argv[++i];
        else if (a == L"--hostile")
            hostile = true;
        else
            folder = a;
    }
    get_class_object_fn get_class_object = load_dll(dll);
    if (get_class_object == nullptr) {
        std::fprintf(stderr, "thumbnail_bench: quessel.dll not found beside the program\n");
        return 2;
    }

    std::printf("making pictures and archives in %ls ...\n", folder.c_str());
    const bytes jpeg = detailed_picture(GUID_ContainerFormatJpeg, 6000, 4000);
    const bytes png = detailed_picture(GUID_ContainerFormatPng, 3000, 2000);
    std::printf("6000x4000 JPEG: %.1f MB, 3000x2000 PNG: %.1f MB\n", double(jpeg.size()) / 1e6,
                double(png.size()) / 1e6);

    auto make = [&](const wchar_t* name, auto&& fill) {
        const std::wstring path = folder + L"\\" + name;
        zip_writer w;
        w.file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        fill(w);
        CloseHandle(w.file);
        return path;
    };
    auto write_plain = [&](const wchar_t* name, const bytes& data) {
        const std::wstring path = folder + L"\\" + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        WriteFile(file, data.data(), DWORD(data.size()), &n, nullptr);
        CloseHandle(file);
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
    std::vector<std::wstring> files = {write_plain(L"p.jpg", jpeg), write_plain(L"p.png", png)};

    std::printf("\nwarm, best of %d in one process (the in-process jobs walk to the first member)\n", runs);
    std::printf("%-28s %9s %9s %9s %9s %9s %11s\n", "archive", "job ms", "banded", "whole", "decode", "codec",
                "job/decode");
    for (size_t n = 0; n < cases.size(); ++n) {
        const archive_case& c = cases[n];
        const bool first_member = n < 3;
        std::vector<double> job, banded, whole, decode, codec;
        bool ok = true;
        for (int r = 0; r < runs; ++r) {
            double start = now_ms();
            ok = ok && provider_thumbnail(get_class_object, c.path) == S_OK;
            job.push_back(now_ms() - start);
            if (first_member) {
                start = now_ms();
                ok = ok && member_thumbnail(c.path, true);
                banded.push_back(now_ms() - start);
                start = now_ms();
                ok = ok && member_thumbnail(c.path, false);
                whole.push_back(now_ms() - start);
            }
            start = now_ms();
            ok = ok && decode_alone(*c.picture);
            decode.push_back(now_ms() - start);
            start = now_ms();
            ok = ok && codec_alone(*c.picture);
            codec.push_back(now_ms() - start);
        }
        const double j = best(job), d = best(decode);
        if (first_member)
            std::printf("%-28s %9.1f %9.1f %9.1f %9.1f %9.1f %11.3f%s\n", c.title, j, best(banded), best(whole), d,
                        best(codec), j / d, ok ? "" : "  (FAILED)");
        else
            std::printf("%-28s %9.1f %9s %9s %9.1f %9.1f %11.3f%s\n", c.title, j, "-", "-", d, best(codec), j / d,
                        ok ? "" : "  (FAILED)");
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

    // The decode worker: its start-up (a process, its pipe and section, WIC
    // made, ready), and its warm round trip against the job in this process,
    // through a copy of the DLL with no worker beside it. Timed in pairs, the
    // median of the ratios of real time (the worker's CPU is not this
    // thread's).
    {
        std::vector<double> starts;
        uint64_t base = 0;
        for (int r = 0; r < runs; ++r) {
            HRESULT code = S_OK;
            const double start = now_ms();
            std::unique_ptr<decode_worker> w = decode_worker::start(std::wstring(folder_of_self) + L"\\quessel-decode.exe", true, code);
            starts.push_back(now_ms() - start);
            if (w)
                base = w->base();
        }
        std::printf("\ndecode worker: start-up %.1f ms best, %.1f ms median of %d; %.1f MiB at rest\n", best(starts),
                    median(starts), runs, double(base) / double(1 << 20));
        get_class_object_fn in_process = load_dll(std::wstring(folder_of_self) + L"\\in-process\\quessel.dll");
        for (size_t row : {size_t(0), size_t(1), size_t(2)}) {
            if (in_process == nullptr)
                break;
            std::vector<double> ratios, worker_ms, here_ms;
            bool ok = true;
            for (int r = 0; r < 2 * runs + 1; ++r) {
                bool a = false, b = false;
                const double there = provider_thumbnail_ms(get_class_object, cases[row].path, a);
                const double here = provider_thumbnail_ms(in_process, cases[row].path, b);
                ok = ok && a && b;
                ratios.push_back(there / here);
                worker_ms.push_back(there);
                here_ms.push_back(here);
            }
            std::printf("%-28s through the worker / in process: %.3f (median of %d pairs; best %.1f / %.1f ms)%s\n",
                        cases[row].title, median(ratios), 2 * runs + 1, best(worker_ms), best(here_ms),
                        ok ? "" : "  (FAILED)");
        }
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

    struct route {
        const wchar_t* name;
        const char* title;
        bool on_picture;  // the picture file itself, not the archive
        const std::wstring* dll;
    };
    const std::vector<route> routes = {
        {L"decode", "decode_bitmap alone (frame into a DIB)", true, &dll},
        {L"codec", "the codec alone (decoder and frame)", true, &dll},
        {L"whole", "job, whole frame (decode_bitmap + scale_bitmap)", false, &dll},
        {L"banded", "job, banded (picture_thumbnail)", false, &dll},
        {L"job", "job through quessel.dll", false, &dll},
        {L"job", "job through the DLL before bands", false, &before},
    };
    std::printf("\nfresh processes: the time and peak working set of a process's only job, that peak less the\n"
                "working set before the job, and the best of %d jobs in another process\n", runs);
    std::printf("%-26s %-50s %9s %9s %10s %10s\n", "archive", "route", "only ms", "best", "peak MiB", "job MiB");
    const archive_case* cold_cases[] = {&cases[0], &cases[1], &cases[2]};
    for (const archive_case* c : cold_cases) {
        const std::wstring& picture_file = c->picture == &jpeg ? files[0] : files[1];
        for (const route& r : routes) {
            if (r.dll->empty())
                continue;
            // The peak of a process that made one thumbnail; the best time
            // from another that made several.
            const std::wstring& input = r.on_picture ? picture_file : c->path;
            const cold_result one = run_child(self, r.name, input, *r.dll, 1);
            const cold_result many = run_child(self, r.name, input, *r.dll, runs);
            std::printf("%-26s %-50s %9.1f %9.1f %10.1f %10.1f%s\n", c->title, r.title, one.ms, many.best_ms,
                        one.peak_mib, one.own_mib,
                        one.ran && many.ran && one.result == 0 && many.result == 0 ? "" : "  (FAILED)");
        }
    }

    if (hostile) {
        struct hostile_case {
            const char* title;
            std::wstring path;
        };
        std::printf("\nmaking hostile archives ...\n");
        const std::vector<hostile_case> hostiles = {
            {"20000x20000 grey PNG", make(L"grey.zip", [&](zip_writer& w) { w.member("g.png", zero_png(20000, 20000, false), true); })},
            {"30000x30000 RGBA PNG", make(L"rgba.zip", [&](zip_writer& w) { w.member("r.png", zero_png(30000, 30000, true), true); })},
            {"BMP header 32768x32767x32", make(L"bmp.zip", [&](zip_writer& w) { w.member("b.bmp", hand_made::bmp_header(32768, 32767, 32), false); })},
            {"BMP header 3x2x32, no pixels", make(L"blank.zip", [&](zip_writer& w) { w.member("b.bmp", hand_made::bmp_header(3, 2, 32), false); })},
            {"JPEG 20000x20000, stray byte", make(L"stray20.zip", [&](zip_writer& w) {
                 w.member("s.jpg", exif_testing::before_frame(claiming_jpeg(20000, 20000), {0x00}), true); })},
            {"JPEG 30000x30000, stray byte", make(L"stray30.zip", [&](zip_writer& w) {
                 w.member("s.jpg", exif_testing::before_frame(claiming_jpeg(30000, 30000), {0x00}), true); })},
            {"JPEG 20000x20000, SOF at 128 KiB", make(L"far.zip", [&](zip_writer& w) {
                 const bytes icc = exif_testing::full_segment(0xE2);
                 w.member("f.jpg", exif_testing::with_segments(claiming_jpeg(20000, 20000), {icc, icc}), true); })},
            {"FF D8 and 400 MiB of zeros", make(L"zeros.zip", [&](zip_writer& w) {
                 uint32_t crc = 0;
                 const bytes body = deflated_zeros({0xFF, 0xD8}, uint64_t(400) << 20, crc);
                 w.member_body("z.jpg", body, crc, uint64_t(400) << 20, true); })},
            {"TIFF, directory at 400 MiB", make(L"tiffzeros.zip", [&](zip_writer& w) {
                 uint32_t crc = 0;
                 const bytes body = deflated_zeros({'I', 'I', 42, 0, 0, 0, 0, 25}, uint64_t(401) << 20, crc);
                 w.member_body("t.tif", body, crc, uint64_t(401) << 20, true); })},
        };
        std::printf("%-30s %-32s %9s %10s %10s %12s\n", "archive", "route", "ms", "peak MiB", "job MiB", "HRESULT");
        for (const hostile_case& h : hostiles) {
            for (const std::wstring* d : {&dll, const_cast<const std::wstring*>(&before)}) {
                if (d->empty())
                    continue;
                const cold_result got = run_child(self, L"job", h.path, *d, 1);
                std::printf("%-30s %-32s %9.1f %10.1f %10.1f   0x%08lX\n", h.title,
                            d == &dll ? "job through quessel.dll" : "job through the DLL before bands", got.ms,
                            got.peak_mib, got.own_mib, (unsigned long)got.result);
            }
            DeleteFileW(h.path.c_str());
        }
    }

    for (const archive_case& c : cases)
        DeleteFileW(c.path.c_str());
    for (const std::wstring& f : files)
        DeleteFileW(f.c_str());
    CoUninitialize();
    return 0;
}
