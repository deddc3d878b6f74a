// Under Wine: what the platform's codecs themselves cost on a picture, with
// no charge or refusal in front of them, in time and in the process's peak
// working set above its state before the decode. This is how the header
// readers' charges and limits are measured (codec_cost.h, the scan and
// tile limits).
//
//   codec_bench.exe make FOLDER            writes the measured pictures
//   codec_bench.exe run FILE [BAND_ROWS [direct]]   decodes FILE's first frame
//
// The frame is copied out as 32bppBGRA in bands of BAND_ROWS rows (0 or
// none: about 256 KiB a band, as the handler pulls them), the stride exactly
// the row's bytes; with "direct", in its own pixel format with no
// converter, each row padded to four bytes as a bitmap's are.

#include "bench/bench_support.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/imaging/picture_bombs.h"

#include <wincodec.h>

#include <cstdio>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;
using bytes = std::vector<uint8_t>;

// A grey progressive JPEG of side x side whose refinement scan repeats until
// it has scans scans in all.
bytes progressive_of(uint16_t side, int scans)
{
    return picture_bombs::progressive_jpeg(side, side, scans - 2);
}

int make(const std::wstring& folder)
{
    const struct {
        const wchar_t* name;
        bytes (*build)();
    } cases[] = {
        {L"jpeg_6552_100_scans.jpg", [] { return progressive_of(6552, 100); }},
        {L"jpeg_6552_10_scans.jpg", [] { return progressive_of(6552, 10); }},
        {L"jpeg_2048_100_scans.jpg", [] { return progressive_of(2048, 100); }},
        {L"jpeg_16384_4_scans.jpg", [] { return progressive_of(16384, 4); }},
        {L"tiff_tiles_8192_256.tif", [] { return picture_bombs::tiled_tiff_of_zeros(8192, 8192, 256, 256, false); }},
        {L"tiff_tiles_shared_16x16384.tif",
         [] { return picture_bombs::tiled_tiff_of_zeros(16384, 16384, 16, 16384, true); }},
        {L"tiff_tiles_shared_4096_16.tif",
         [] { return picture_bombs::tiled_tiff_of_zeros(4096, 4096, 16, 16, true); }},
    };
    for (const auto& c : cases) {
        const bytes picture = c.build();
        if (!write_file(folder + L"\\" + c.name, picture)) {
            std::fprintf(stderr, "codec_bench: cannot write %ls\n", c.name);
            return 1;
        }
        std::printf("%ls %zu bytes\n", c.name, picture.size());
    }
    return 0;
}

int run(const std::wstring& path, uint32_t band_rows, bool direct)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory.GetAddressOf())))) {
        std::fprintf(stderr, "codec_bench: no imaging factory\n");
        return 2;
    }
    const double before = double(memory_counters().WorkingSetSize) / double(1 << 20);
    const double start = now_ms();
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0, height = 0;
    HRESULT hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, decoder.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = decoder->GetFrame(0, frame.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = frame->GetSize(&width, &height);
    if (SUCCEEDED(hr))
        hr = factory->CreateFormatConverter(converter.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom);
    UINT bits = 32;
    if (SUCCEEDED(hr) && direct) {
        WICPixelFormatGUID format = {};
        ComPtr<IWICComponentInfo> info;
        ComPtr<IWICPixelFormatInfo> pixel;
        if (SUCCEEDED(frame->GetPixelFormat(&format)) &&
            SUCCEEDED(factory->CreateComponentInfo(format, info.GetAddressOf())) && SUCCEEDED(info.As(&pixel)))
            pixel->GetBitsPerPixel(&bits);
    }
    IWICBitmapSource* source = direct ? static_cast<IWICBitmapSource*>(frame.Get()) : converter.Get();
    const double created = now_ms() - start;
    if (SUCCEEDED(hr) && width > 0) {
        const UINT stride = direct ? UINT((uint64_t(width) * bits + 31) / 32 * 4) : width * 4;
        UINT rows = band_rows != 0 ? band_rows : UINT((256 * 1024) / stride);
        rows = rows < 1 ? 1 : rows > height ? height : rows;
        std::vector<uint8_t> band(size_t(stride) * rows);
        for (UINT y = 0; y < height && SUCCEEDED(hr); y += rows) {
            const UINT n = height - y < rows ? height - y : rows;
            const WICRect rect = {0, INT(y), INT(width), INT(n)};
            hr = source->CopyPixels(&rect, stride, stride * n, band.data());
        }
    }
    const double elapsed = now_ms() - start;
    std::printf("%-34ls %5u x %-5u %9.1f ms (created in %.1f)  peak %7.1f MiB above %.1f  0x%08lX\n",
                PathFindFileNameW(path.c_str()), width, height, elapsed, created, peak_mib() - before, before,
                static_cast<unsigned long>(hr));
    converter.Reset();
    frame.Reset();
    decoder.Reset();
    factory.Reset();
    CoUninitialize();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"make")
        return make(argv[2]);
    if ((argc == 3 || argc == 4) && std::wstring(argv[1]) == L"run")
        return run(argv[2], argc >= 4 ? uint32_t(_wtoi(argv[3])) : 0, false);
    if (argc == 5 && std::wstring(argv[1]) == L"run" && std::wstring(argv[4]) == L"direct")
        return run(argv[2], uint32_t(_wtoi(argv[3])), true);
    std::fprintf(stderr, "usage: codec_bench.exe make FOLDER | run FILE [BAND_ROWS [direct]]\n");
    return 2;
}
