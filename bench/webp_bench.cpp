// WebP through the DLL, under Wine, one process per measurement (its time
// and peak working set, and that peak less the working set before the job;
// through the DLL, the decode worker's peak too, less its peak after a first
// job on a 1 x 1 picture):
// a 6000x4000 lossy WebP photo's thumbnail against libwebp decoding the
// whole frame, the same picture as a JPEG through WIC beside them, and
// hostile WebP files that would make libwebp hold much or work long.
//
//   webp_bench.exe [WORK_FOLDER] [--runs N]

#include "bench/bench_support.h"
#include "tests/archive/zip_builder.h"
#include "tests/imaging/picture_support.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/imaging/webp_fixtures.h"

#include <webp/decode.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Members go into the ZIP in the order given, and the whole archive is returned in memory.
bytes archive_of(const std::vector<zip_testing::zip_member>& members)
{
    zip_testing::zip_builder builder;
    for (const zip_testing::zip_member& m : members)
        builder.add(m);
    return builder.finish();
}

// In a fresh process: the route on the file, runs times; prints "first_ms
// best_ms peak_bytes base_bytes result worker_peak worker_base". Through
// the DLL, a first job on a 1 x 1 PNG starts the decode worker.
int child(const std::wstring& route, const std::wstring& path, const std::wstring& dll, int runs)
{
    // Only the job route loads the DLL, so the libwebp routes carry none of its memory in their
    // base or their peak.
    get_class_object_fn get_class_object = route == L"job" ? load_dll(dll) : nullptr;
    if (route == L"job" && get_class_object == nullptr)
        return 2;
    // Read before the base working set is taken and outside the clock: on the libwebp routes
    // neither the time nor the memory above the base is meant to include loading the file. The job
    // route opens its archive inside the timed loop instead.
    const bytes file = route != L"job" ? read_file(path) : bytes();
    worker_watch warm;
    if (get_class_object != nullptr) {
        // The four zero bytes are the picture's single row: a PNG filter byte and three colour
        // samples.
        const hand_made::bytes pixel = hand_made::png_file(1, 1, 8, 2, {hand_made::bytes(4, 0)});
        const bytes archive = archive_of({zip_testing::stored("p.png", bytes(pixel.begin(), pixel.end()))});
        IStream* memory = SHCreateMemStream(archive.data(), UINT(archive.size()));
        provider_thumbnail(get_class_object, memory, nullptr, clsid_first_picture, &warm);
        memory->Release();
    }
    worker_watch watch;
    // Taken once the DLL is loaded and the small first job is over, so that the peak less this
    // base is what the measured job adds. The peak is the highest of the whole process life and
    // does not fall again, which is why each measurement needs a fresh process.
    const SIZE_T base = memory_counters().WorkingSetSize;
    // The start value is larger than any real time, so the first run always replaces it.
    double first = 0, fastest = 1e300;
    long result = 0;
    for (int r = 0; r < runs; ++r) {
        const double start = now_ms();
        long outcome = 0;
        if (route == L"job") {
            IStream* stream = nullptr;
            // Each run opens its own stream, so opening the file is part of the job's time. If
            // opening fails, its HRESULT becomes the outcome and no thumbnail is asked for.
            outcome = SHCreateStreamOnFileEx(path.c_str(), STGM_READ, 0, FALSE, nullptr, &stream);
            if (SUCCEEDED(outcome))
                outcome = long(provider_thumbnail(get_class_object, stream, nullptr, clsid_first_picture, &watch));
            if (stream != nullptr)
                stream->Release();
        } else if (route == L"libwebp") {
            int w = 0, h = 0;
            // libwebp allocates the frame and returns null on failure, which becomes -1; WebPFree
            // accepts that null.
            uint8_t* pixels = WebPDecodeBGR(file.data(), file.size(), &w, &h);
            outcome = pixels != nullptr ? 0 : -1;
            WebPFree(pixels);
        } else {
            // As the handler decodes: filtering on a second thread.
            WebPDecoderConfig config;
            // Has to come before the settings below, since it resets the whole structure. With no
            // buffer supplied, WebPDecode allocates the output itself, and WebPFreeDecBuffer gives
            // it back.
            WebPInitDecoderConfig(&config);
            config.output.colorspace = MODE_BGR;
            config.options.use_threads = 1;
            outcome = WebPDecode(file.data(), file.size(), &config) == VP8_STATUS_OK ? 0 : -1;
            WebPFreeDecBuffer(&config.output);
        }
        // Releasing the stream or freeing the pixels has happened by now, so it counts in the
        // time.
        const double ms = now_ms() - start;
        if (r == 0) {
            first = ms;
            result = outcome;
        }
        fastest = ms < fastest ? ms : fastest;
    }
    // run_child parses these seven fields in this order; a change here needs the same change in
    // its sscanf format and in the count it expects.
    std::printf("%.1f %.1f %llu %llu %ld %llu %llu\n", first, fastest,
                (unsigned long long)memory_counters().PeakWorkingSetSize, (unsigned long long)base, result,
                (unsigned long long)watch.peak, (unsigned long long)warm.peak);
    // A picture that failed to decode still exits with 0: its outcome travels in the result field.
    return 0;
}

// One child's figures. They mean something only when ran is true; the own figures are peaks less
// what was held before the measured job.
struct measured {
    bool ran = false;
    double ms = 0, best_ms = 0, peak_mib = 0, own_mib = 0;
    double worker_mib = 0, worker_own_mib = 0;  // the decode worker's peak, and above its first job's
    // The first run's outcome: an HRESULT on the job route, 0 or -1 on the libwebp routes.
    long result = 0;
};

// Starts this same program again in its --child form and turns the line it prints into
// milliseconds and MiB.
measured run_child(const std::wstring& self, const wchar_t* route, const std::wstring& path,
                   const std::wstring& dll, int runs)
{
    measured m;
    std::string output;
    if (!child_output(self, route, path, dll, runs, output))
        return m;
    unsigned long long peak = 0, base = 0, worker = 0, worker_base = 0;
    if (std::sscanf(output.c_str(), "%lf %lf %llu %llu %ld %llu %llu", &m.ms, &m.best_ms, &peak, &base, &m.result,
                    &worker, &worker_base) == 7) {
        m.ran = true;
        m.peak_mib = double(peak) / 1048576.0;
        // The smaller of the two is subtracted because the values are unsigned: a peak of 300
        // against a base of 320 gives 300 - 300 = 0 and does not wrap round to a huge number.
        m.own_mib = double(peak - (peak < base ? peak : base)) / 1048576.0;
        m.worker_mib = double(worker) / 1048576.0;
        m.worker_own_mib = double(worker - (worker < worker_base ? worker : worker_base)) / 1048576.0;
    }
    return m;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    wchar_t self_path[MAX_PATH];
    GetModuleFileNameW(nullptr, self_path, MAX_PATH);
    const std::wstring self = self_path;
    const std::wstring dll = beside_self(L"quessel.dll");
    // Checked before the ordinary arguments, which would take these words for a folder. The six
    // are the program, --child, the route, the path, the DLL and the number of runs; a number
    // below 1 becomes 1, so there is always a first run to report.
    if (argc == 6 && std::wstring(argv[1]) == L"--child")
        return child(argv[2], argv[3], argv[4], _wtoi(argv[5]) > 0 ? _wtoi(argv[5]) : 1);
    std::wstring folder = L".";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--runs" && i + 1 < argc)
            runs = std::max(1, _wtoi(argv[++i]));
        else
            folder = a;
    }
    // Returns the full path, because the pictures are measured in other processes, which have to
    // open them from disk.
    auto write = [&](const wchar_t* name, const bytes& data) {
        const std::wstring path = folder + L"\\" + name;
        write_file(path, data);
        return path;
    };

    std::printf("making the pictures in %ls ...\n", folder.c_str());
    const bytes pixels = detailed_pixels(6000, 4000);
    uint8_t* encoded = nullptr;
    // The stride is 6000 * 3 = 18,000 bytes, rows of BGR with no padding. The encoder allocates
    // its output, so it is copied into a vector and then freed.
    const size_t size = WebPEncodeBGR(pixels.data(), 6000, 4000, 6000 * 3, 90, &encoded);
    const bytes webp(encoded, encoded + size);
    WebPFree(encoded);
    frame_pixels frame = {6000, 4000, GUID_WICPixelFormat24bppBGR, pixels, {}};
    const bytes jpeg = encode_picture(GUID_ContainerFormatJpeg, {frame});
    std::printf("6000x4000: lossy WebP (quality 90) %.1f MB, JPEG (WIC) %.1f MB\n", double(webp.size()) / 1e6,
                double(jpeg.size()) / 1e6);
    const std::wstring webp_file = write(L"photo.webp", webp);
    // The DLL is measured on an archive, libwebp on the bare file. Both hold the same WebP bytes,
    // as the member is stored and not deflated.
    const std::wstring webp_zip = write(L"webp.zip", archive_of({zip_testing::stored("photo.webp", webp)}));
    const std::wstring jpeg_zip = write(L"jpeg.zip", archive_of({zip_testing::stored("photo.jpg", jpeg)}));

    std::printf("\nfresh processes: the first job's time and peak working set, that peak less the working set\n"
                "before the job, and the best of %d jobs in another process\n", runs);
    std::printf("%-52s %9s %9s %10s %9s %11s %11s\n", "", "only ms", "best", "peak MiB", "job MiB", "worker MiB",
                "worker job");
    struct route {
        const char* title;
        const wchar_t* name;
        const std::wstring* path;
    };
    // The order matters: the ratios printed after the loop take entry 0 as the WebP thumbnail and
    // entries 1 and 2 as the whole-frame decodes.
    const route routes[] = {
        {"WebP, thumbnail through quessel.dll", L"job", &webp_zip},
        {"WebP, libwebp decoding the whole frame (WebPDecodeBGR)", L"libwebp", &webp_file},
        {"WebP, libwebp decoding the whole frame on two threads", L"libwebp-threads", &webp_file},
        {"JPEG, thumbnail through quessel.dll (WIC)", L"job", &jpeg_zip},
    };
    measured got[4];
    for (int i = 0; i < 4; ++i) {
        const route& r = routes[i];
        // Two processes for each route: this one does a single job, so its time and peaks are
        // those of a first job. The second repeats the job and gives only the best time, as its
        // peak would cover all its runs.
        got[i] = run_child(self, r.name, *r.path, dll, 1);
        const measured many = run_child(self, r.name, *r.path, dll, runs);
        got[i].best_ms = many.best_ms;
        std::printf("%-52s %9.1f %9.1f %10.1f %9.1f %11.1f %11.1f%s\n", r.title, got[i].ms, got[i].best_ms,
                    got[i].peak_mib, got[i].own_mib, got[i].worker_mib, got[i].worker_own_mib,
                    got[i].ran && got[i].result == 0 && many.result == 0 ? "" : "  (FAILED)");
    }
    // The thumbnail's memory is the DLL's and the worker's, each above its
    // own rest.
    std::printf("WebP thumbnail / whole-frame decode: %.2f of the time (best), %.2f of the peak above rest; "
                "on two threads: %.2f, %.2f\n",
                got[0].best_ms / got[1].best_ms, (got[0].own_mib + got[0].worker_own_mib) / got[1].own_mib,
                got[0].best_ms / got[2].best_ms, (got[0].own_mib + got[0].worker_own_mib) / got[2].own_mib);

    using namespace webp_testing;
    const bytes dot = image_chunks(solid(1, 1, 0xFF0000FF, true));
    const bytes flat = image_chunks(solid(4000, 4000, 0xFF00FF00, true));
    bytes many_frames = vp8x(vp8x_animation, 64, 64) + anim();
    const bytes small_frame = anmf(0, 0, 1, 1, dot);
    for (uint64_t i = 0; i < 16384; ++i)
        many_frames.insert(many_frames.end(), small_frame.begin(), small_frame.end());
    // Each frame covers 4000 * 4000 = 16 million pixels, so drawing all 2,000 would mean 32
    // thousand million, from one small frame repeated.
    bytes covering = vp8x(vp8x_animation, 4000, 4000) + anim();
    const bytes cover_frame = anmf(0, 0, 4000, 4000, flat);
    for (int i = 0; i < 2000; ++i)
        covering.insert(covering.end(), cover_frame.begin(), cover_frame.end());
    bytes lying = solid(64, 64, 0xFF0000FF, true);
    // Bytes 4 to 7 hold the RIFF size, lowest byte first. With 0x7F on top it states at least
    // 0x7F000000 = 2,130,706,432 bytes, just under 2 GiB.
    lying[4] = 0xF0;
    lying[7] = 0x7F;
    const bytes two = animation(512, 512, {{0, 0, 512, 512, image_chunks(solid(512, 512, 0xFF00FF00, false))},
                                           {0, 0, 512, 512, image_chunks(solid(512, 512, 0xFF00FF00, true))}});
    std::vector<zip_testing::zip_member> cuts;
    // Starts at 12, past the RIFF tag, the size and the WEBP tag, and makes one file for each
    // chunk boundary, nine at most. Only top-level chunks are stepped over; those inside a frame
    // stay with it.
    for (size_t at = 12; at + 8 <= two.size() && cuts.size() < 9;) {
        const uint32_t length = uint32_t(two[at + 4]) | uint32_t(two[at + 5]) << 8 | uint32_t(two[at + 6]) << 16 |
                                uint32_t(two[at + 7]) << 24;
        // A chunk is an 8-byte header, its data and a padding byte when the length is odd: a
        // length of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
        bytes cut(two.begin(), two.begin() + (at < two.size() ? at : two.size()));
        // The RIFF size leaves out its own first 8 bytes. A cut after a first chunk of 10 bytes is
        // 12 + 18 = 30 bytes long and states 22. Three bytes are enough for a cut under 16 MiB, so
        // the top one is zero.
        cut[4] = uint8_t(cut.size() - 8);
        cut[5] = uint8_t((cut.size() - 8) >> 8);
        cut[6] = uint8_t((cut.size() - 8) >> 16);
        cut[7] = 0;
        cuts.push_back(zip_testing::stored("cut" + std::to_string(cuts.size()) + ".webp", cut));
    }
    // A frame of one colour compresses to almost nothing, and libwebp still
    // decodes every macroblock.
    bytes flat_lossy;
    {
        // 192 MiB of pixels; the enclosing block frees them before any hostile file is measured.
        const bytes grey(size_t(8192) * 8192 * 3, 0x80);
        uint8_t* out = nullptr;
        const size_t n = WebPEncodeBGR(grey.data(), 8192, 8192, 8192 * 3, 50, &out);
        flat_lossy.assign(out, out + n);
        WebPFree(out);
    }
    std::printf("a lossy 8192x8192 of one colour: %zu bytes\n", flat_lossy.size());
    struct hostile {
        const char* title;
        std::vector<zip_testing::zip_member> members;
    };
    // The 28 bytes of the third case are the 12-byte RIFF header, an 8-byte chunk header, 7 bytes
    // of data and one of padding.
    const hostile hostiles[] = {
        {"lossless 1024x1024 naming 65,536 Huffman groups", {zip_testing::deflated("g.webp", vp8l_groups(1024, 1024, 65536))}},
        {"VP8X canvas 16383x16383, a frame of 1x1", {zip_testing::stored("c.webp", animation(16383, 16383, {{0, 0, 1, 1, dot}}))}},
        {"lossless stating 16383x16384 in 28 bytes",
         {zip_testing::stored("l.webp", riff(chunk("VP8L", bytes{0x2F, 0xFE, 0xFF, 0xFF, 0x0F, 0x00, 0x00})))}},
        {"an animation of 16,384 frames", {zip_testing::deflated("f.webp", riff(many_frames))}},
        {"2,000 frames each covering a 4000x4000 canvas", {zip_testing::deflated("v.webp", riff(covering))}},
        {"a lossy 8192x8192 of one colour", {zip_testing::stored("o.webp", flat_lossy)}},
        {"a RIFF size of 2 GiB on a few dozen bytes", {zip_testing::stored("r.webp", lying)}},
        {"an animation cut after each chunk, RIFF mended", cuts},
    };
    std::printf("\nhostile WebP, through quessel.dll\n%-52s %9s %10s %9s %11s %12s\n", "", "ms", "peak MiB", "job MiB",
                "worker job", "HRESULT");
    int n = 0;
    for (const hostile& h : hostiles) {
        const std::wstring path = write((L"hostile" + std::to_wstring(n++) + L".zip").c_str(), archive_of(h.members));
        // One run is enough: the table shows the first job's time and peaks, and no best time.
        const measured m = run_child(self, L"job", path, dll, 1);
        // A refusal is a result here, shown as its HRESULT. FAILED marks only a child that gave no
        // complete line of figures.
        std::printf("%-52s %9.1f %10.1f %9.1f %11.1f   0x%08lX%s\n", h.title, m.ms, m.peak_mib, m.own_mib,
                    m.worker_own_mib, (unsigned long)m.result, m.ran ? "" : "  (FAILED)");
        // Deleted at once, so that only one hostile archive is on disk at a time.
        DeleteFileW(path.c_str());
    }
    // The three photo files go last, since the routes above share them across several child
    // processes.
    for (const std::wstring* p : {&webp_file, &webp_zip, &jpeg_zip})
        DeleteFileW(p->c_str());
    CoUninitialize();
    return 0;
}
