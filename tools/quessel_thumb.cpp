// quessel-thumb: makes a thumbnail of an archive the way the shell does,
// through quessel.dll beside this program, and writes it as a PNG.
//
//   quessel-thumb ARCHIVE OUT.png [--size N]
//   quessel-thumb ARCHIVE OUT.png --route extract [--width W --height H --depth D]
//   quessel-thumb --explain ARCHIVE

#include "archive/archive_entry.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "shell/guids.h"
#include "shell/thumbnail_job.h"
#include "stream/exception.h"
#include "stream/file_stream.h"

#include <windows.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;

struct options {
    std::wstring archive;
    std::wstring output;
    bool explain = false;
    bool extract = false;
    long size = 256;
    long width = 256;
    long height = 256;
    long depth = 32;
};

int usage(const char* problem)
{
    std::fprintf(stderr, "quessel-thumb: %s\n", problem);
    std::fprintf(stderr,
                 "usage: quessel-thumb ARCHIVE OUT.png [--size N]\n"
                 "       quessel-thumb ARCHIVE OUT.png --route extract [--width W --height H --depth D]\n"
                 "       quessel-thumb --explain ARCHIVE\n");
    return 2;
}

bool parse_number(const wchar_t* text, long low, long high, long& value)
{
    wchar_t* end = nullptr;
    const long n = std::wcstol(text, &end, 10);
    if (end == text || *end != L'\0' || n < low || n > high)
        return false;
    value = n;
    return true;
}

std::string narrow(const std::wstring& text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size_t(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], bytes, nullptr, nullptr);
    return result;
}

std::wstring full_path(const std::wstring& path)
{
    wchar_t buffer[32768];
    const DWORD n = GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : path;
}

// What a walk's HRESULT means, in the words a user would look for.
const char* plain_words(uint32_t code)
{
    switch (code) {
    case 0x80070032u: return "a member needs a feature this reader does not support";
    case 0x8007006Fu: return "a member name is longer than 1024 bytes";
    case 0x8007000Du: return "unrecognised record or a compression method other than stored (0) and deflate (8)";
    case 0x8007001Eu: return "a record or member name is cut short (truncated archive)";
    case 0x80070103u: return "the archive holds no member other than housekeeping files";
    case 0x8007000Eu: return "out of memory";
    case 0x80070019u: return "a member runs past the end of the archive";
    default: return "the archive could not be read";
    }
}

// The reader refuses members in this order; for the outer archive we can say
// exactly which rule a member broke.
std::string refusal_detail(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string detail;
    uint64_t offset = 0;
    for (int guard = 0; guard < 1000000 && detail.empty(); ++guard) {
        LARGE_INTEGER at;
        at.QuadPart = LONGLONG(offset);
        unsigned char h[30];
        DWORD got = 0;
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !ReadFile(file, h, 30, &got, nullptr) || got < 30)
            break;
        auto u16 = [&](int i) { return unsigned(h[i] | h[i + 1] << 8); };
        auto u32 = [&](int i) { return uint32_t(u16(i) | uint32_t(u16(i + 2)) << 16); };
        if (u32(0) != 0x04034b50u)
            break;
        const unsigned flags = u16(6), method = u16(8), name_length = u16(26), extra_length = u16(28);
        const uint32_t compressed = u32(18), uncompressed = u32(22);
        std::string name(name_length, '\0');
        DWORD name_got = 0;
        if (name_length > 0)
            ReadFile(file, &name[0], name_length, &name_got, nullptr);
        name.resize(name_got);
        if (flags & 0x0001)
            detail = "\"" + name + "\" is encrypted";
        else if (flags & 0x0040)
            detail = "\"" + name + "\" uses strong encryption";
        else if (flags & 0x0008)
            detail = "\"" + name + "\" was written with a data descriptor (sizes after the data)";
        else if (uncompressed == 0xFFFFFFFFu)
            detail = "\"" + name + "\" has zip64 sizes";
        else if (name_length > 1024)
            detail = "a member name is " + std::to_string(name_length) + " bytes long (limit 1024)";
        else if (compressed > 0 && method != 0 && method != 8)
            detail = "\"" + name + "\" uses compression method " + std::to_string(method) +
                     " (only stored and deflate are read)";
        offset += 30 + name_length + extra_length + uint64_t(compressed);
    }
    CloseHandle(file);
    return detail;
}

int explain(const options& o)
{
    const std::wstring path = full_path(o.archive);
    static const char* const housekeeping[] = {"desktop.ini", "Thumbs.db", ".DS_Store"};
    int chosen = 0;
    int count = 0;
    try {
        vek::linked_ptr<vek::stream> archive(new vek::file_stream(path.c_str()));
        vek::zip_archive_iterator walk;
        walk.push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(archive, vek::linked_array<char>())));
        for (;;) {
            vek::linked_ptr<vek::archive_entry> entry = walk.next();
            if (entry.empty())
                break;
            ++count;
            const char* name = entry->name.size() > 0 ? entry->name.data() : "(the whole file, not a ZIP archive)";
            const char* skip = nullptr;
            for (const char* h : housekeeping)
                if (ends_with_nocase(entry->name, h, std::strlen(h)))
                    skip = h;
            const int64_t size = entry->stream->size();
            if (chosen != 0)
                std::printf("  %4d  %s  (%lld bytes; not looked at)\n", count, name, (long long)size);
            else if (skip != nullptr)
                std::printf("  %4d  %s  (%lld bytes; skipped: housekeeping file %s)\n", count, name,
                            (long long)size, skip);
            else {
                chosen = count;
                std::printf("  %4d  %s  (%lld bytes)  <- the thumbnail is made from this member\n", count, name,
                            (long long)size);
            }
        }
        std::printf("%d entries; the walk reached the end of the archive\n", count);
        if (chosen == 0)
            std::printf("no thumbnail: %s\n", plain_words(0x80070103u));
        return 0;
    } catch (const vek::exception& e) {
        const std::string detail = refusal_detail(path);
        std::printf("the walk stops after %d entries: 0x%08lX, %s%s%s\n", count, (unsigned long)uint32_t(e.hresult),
                    plain_words(uint32_t(e.hresult)), detail.empty() ? "" : ": ", detail.c_str());
        if (chosen == 0)
            std::printf("no thumbnail: the walk stopped before any usable member\n");
        return chosen != 0 ? 0 : 1;
    }
}

using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

bool write_png(HBITMAP bitmap, const std::wstring& path, std::string& why)
{
    DIBSECTION section = {};
    if (GetObjectW(bitmap, sizeof section, &section) == 0 || section.dsBm.bmBits == nullptr) {
        why = "the handler returned something that is not a DIB section";
        return false;
    }
    const UINT width = UINT(section.dsBmih.biWidth);
    const UINT height = UINT(section.dsBmih.biHeight);
    const bool alpha = section.dsBmih.biBitCount == 32;
    const UINT stride = alpha ? width * 4 : (width * 3 + 3) & ~3u;
    WICPixelFormatGUID format = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;

    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = factory->CreateStream(stream.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr))
        hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr))
        hr = encoder->CreateNewFrame(frame.GetAddressOf(), nullptr);
    if (SUCCEEDED(hr))
        hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr))
        hr = frame->SetSize(width, height);
    if (SUCCEEDED(hr))
        hr = frame->SetPixelFormat(&format);
    // Rows are stored bottom-up; the PNG wants the top row first.
    const unsigned char* bits = static_cast<const unsigned char*>(section.dsBm.bmBits);
    for (UINT y = 0; SUCCEEDED(hr) && y < height; ++y)
        hr = frame->WritePixels(1, stride, stride, const_cast<BYTE*>(bits + size_t(height - 1 - y) * stride));
    if (SUCCEEDED(hr))
        hr = frame->Commit();
    if (SUCCEEDED(hr))
        hr = encoder->Commit();
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "could not write the PNG (0x%08lX)", (unsigned long)uint32_t(hr));
        why = text;
        return false;
    }
    return true;
}

int make(const options& o)
{
    const std::wstring path = full_path(o.archive);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "quessel-thumb: cannot open %s\n", narrow(o.archive).c_str());
        return 2;
    }

    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return usage("cannot find my own folder");
    PathRemoveFileSpecW(self);
    const std::wstring dll = std::wstring(self) + L"\\quessel.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "quessel-thumb: cannot load %s (error %lu)\n", narrow(dll).c_str(), GetLastError());
        return 2;
    }
    auto get_class_object = reinterpret_cast<get_class_object_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (get_class_object == nullptr) {
        std::fprintf(stderr, "quessel-thumb: quessel.dll has no DllGetClassObject\n");
        return 2;
    }

    LARGE_INTEGER start, stop, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);

    HRESULT hr;
    HBITMAP bitmap = nullptr;
    {
        ComPtr<IClassFactory> factory;
        hr = get_class_object(clsid_quessel, iid_class_factory, reinterpret_cast<void**>(factory.GetAddressOf()));
        if (SUCCEEDED(hr) && !o.extract) {
            ComPtr<IThumbnailProvider> provider;
            ComPtr<IInitializeWithStream> init;
            ComPtr<IStream> stream;
            hr = factory->CreateInstance(nullptr, iid_thumbnail_provider, reinterpret_cast<void**>(provider.GetAddressOf()));
            if (SUCCEEDED(hr))
                hr = provider->QueryInterface(iid_initialize_with_stream, reinterpret_cast<void**>(init.GetAddressOf()));
            if (SUCCEEDED(hr))
                hr = SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                            FALSE, nullptr, stream.GetAddressOf());
            if (SUCCEEDED(hr))
                hr = init->Initialize(stream.Get(), STGM_READ);
            WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
            if (SUCCEEDED(hr))
                hr = provider->GetThumbnail(UINT(o.size), &bitmap, &alpha);
        } else if (SUCCEEDED(hr)) {
            ComPtr<IExtractImage> extractor;
            ComPtr<IPersistFile> file;
            hr = factory->CreateInstance(nullptr, iid_extract_image, reinterpret_cast<void**>(extractor.GetAddressOf()));
            if (SUCCEEDED(hr))
                hr = extractor->QueryInterface(iid_persist_file, reinterpret_cast<void**>(file.GetAddressOf()));
            if (SUCCEEDED(hr))
                hr = file->Load(path.c_str(), STGM_READ);
            wchar_t location[MAX_PATH];
            DWORD priority = 0;
            const SIZE box = {o.width, o.height};
            DWORD flags = IEIFLAG_ORIGSIZE;
            if (SUCCEEDED(hr))
                hr = extractor->GetLocation(location, MAX_PATH, &priority, &box, DWORD(o.depth), &flags);
            if (SUCCEEDED(hr))
                hr = extractor->Extract(&bitmap);
        }
    }
    QueryPerformanceCounter(&stop);
    const double ms = double(stop.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);

    int status = 0;
    if (bitmap == nullptr) {
        const std::string detail = refusal_detail(path);
        std::printf("no thumbnail (0x%08lX after %.1f ms)%s%s; run with --explain for the walk\n",
                    (unsigned long)uint32_t(hr), ms, detail.empty() ? "" : ": ", detail.c_str());
        status = 1;
    } else {
        BITMAP info = {};
        GetObjectW(bitmap, sizeof info, &info);
        std::string why;
        if (write_png(bitmap, o.output, why)) {
            std::printf("made a %ldx%ld %d-bit thumbnail in %.1f ms: %s\n", info.bmWidth, info.bmHeight,
                        int(info.bmBitsPixel), ms, narrow(o.output).c_str());
        } else {
            std::fprintf(stderr, "quessel-thumb: %s\n", why.c_str());
            status = 2;
        }
        DeleteObject(bitmap);
    }
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    options o;
    std::vector<std::wstring> positional;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        auto value = [&](long low, long high, long& target) {
            if (i + 1 >= argc || !parse_number(argv[i + 1], low, high, target))
                return false;
            ++i;
            return true;
        };
        if (a == L"--explain")
            o.explain = true;
        else if (a == L"--size") {
            if (!value(1, 65535, o.size))
                return usage("--size needs a number from 1 to 65535");
        } else if (a == L"--width") {
            if (!value(0, 65535, o.width))
                return usage("--width needs a number from 0 to 65535");
        } else if (a == L"--height") {
            if (!value(0, 65535, o.height))
                return usage("--height needs a number from 0 to 65535");
        } else if (a == L"--depth") {
            if (!value(0, 32, o.depth))
                return usage("--depth needs a number from 0 to 32");
        } else if (a == L"--route") {
            if (i + 1 >= argc)
                return usage("--route needs provider or extract");
            const std::wstring route = argv[++i];
            if (route == L"extract")
                o.extract = true;
            else if (route != L"provider")
                return usage("--route needs provider or extract");
        } else if (a.size() > 1 && a[0] == L'-' && a[1] == L'-')
            return usage(("unknown option " + narrow(a)).c_str());
        else
            positional.push_back(a);
    }
    if (o.explain ? positional.size() != 1 : positional.size() != 2)
        return usage(o.explain ? "--explain takes one archive" : "need an archive and an output file");
    o.archive = positional[0];
    if (!o.explain)
        o.output = full_path(positional[1]);

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return usage("cannot initialise COM");
    const int status = o.explain ? explain(o) : make(o);
    CoUninitialize();
    return status;
}
