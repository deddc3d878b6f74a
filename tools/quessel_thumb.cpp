// quessel-thumb: makes a thumbnail of an archive the way the shell does,
// through quessel.dll beside this program, and writes it as a PNG. --explain
// runs the handler's own job in this process with a trace, so what it says is
// what the job decided.
//
//   quessel-thumb ARCHIVE OUT.png [--size N] [--cover first|pages]
//   quessel-thumb ARCHIVE OUT.png --route extract [--width W --height H --depth D] [--cover first|pages]
//   quessel-thumb --explain ARCHIVE [--cover first|pages]
//
// A script that runs it names itself in QUESSEL_THUMB_COMMAND, so that
// messages name what the user typed.

#include "archive/archive_entry.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "shell/cover_rule.h"
#include "shell/guids.h"
#include "shell/module.h"
#include "shell/thumbnail_job.h"
#include "stream/exception.h"
#include "stream/file_stream.h"
#include "tools/explain_trace.h"

#include <windows.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;

enum class cover_choice { by_extension, first, pages };

struct options {
    std::wstring archive;  // as the user gave them, for messages
    std::wstring output;
    bool explain = false;
    bool help = false;
    bool extract = false;
    long size = 256;
    long width = 256;
    long height = 256;
    long depth = 32;
    cover_choice cover = cover_choice::by_extension;
    // Options of one route or of making a PNG, as typed, in order.
    std::vector<std::string> provider_only, extract_only, making_only;
};

// The command the user typed: this program, or the script that runs it.
std::string command_name()
{
    const char* named = std::getenv("QUESSEL_THUMB_COMMAND");
    return named != nullptr && *named != '\0' ? named : "quessel-thumb";
}

// The forms of the command line, each one line of the usage.
enum usage_form : unsigned { provider_form = 1, extract_form = 2, explain_form = 4, all_forms = 7 };

std::string usage_text(unsigned forms)
{
    const std::string name = command_name();
    const char* const lines[] = {
        " ARCHIVE OUT.png [--size N] [--cover first|pages]\n",
        " ARCHIVE OUT.png --route extract [--width W] [--height H] [--depth D] [--cover first|pages]\n",
        " --explain ARCHIVE [--cover first|pages]\n",
    };
    std::string text;
    for (unsigned i = 0; i < 3; ++i)
        if (forms & (1u << i))
            text += (text.empty() ? "usage: " : "       ") + name + lines[i];
    return text;
}

// A mistake in the command line: what is wrong, then how the form meant is
// used.
int usage(const std::string& problem, unsigned forms = all_forms)
{
    std::fprintf(stderr, "%s: %s\n%s", command_name().c_str(), problem.c_str(), usage_text(forms).c_str());
    return 2;
}

int help()
{
    std::printf("Makes a thumbnail of an archive through quessel.dll, as the shell does, and writes it as a PNG;\n"
                "--explain lists the entries as the thumbnail job meets them and says which one it uses.\n\n%s"
                "\n  --size N      edge of the square box the provider route asks for (default 256)\n"
                "  --route R     provider (the default) or extract, the older extract-image route\n"
                "  --width W, --height H, --depth D\n"
                "                the box and colour depth the extract route asks for (default 256, 256, 32)\n"
                "  --cover C     which member is the cover: first (the first picture in archive order, as\n"
                "                for .zip) or pages (the first page by name, as for .cbz); by default the\n"
                "                archive's extension decides, as registration does\n"
                "  --explain     list the entries and say which one the thumbnail is made from\n",
                usage_text(all_forms).c_str());
    return 0;
}

// The rule the user chose, or the one registration gives the extension:
// page order for .cbz, the first member for anything else.
cover_rule rule_of(const options& o)
{
    if (o.cover != cover_choice::by_extension)
        return o.cover == cover_choice::pages ? cover_rule::page_order : cover_rule::first_member;
    const std::wstring& a = o.archive;
    const bool comic = a.size() >= 4 && CompareStringOrdinal(a.c_str() + a.size() - 4, 4, L".cbz", 4, TRUE) == CSTR_EQUAL;
    return comic ? cover_rule::page_order : cover_rule::first_member;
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

// The system's words for an HRESULT, with the code after them.
std::string words_of(HRESULT hr)
{
    const DWORD code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(hr)) : DWORD(hr);
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ' || text[n - 1] == L'.'))
        --n;
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", (unsigned long)uint32_t(hr));
    if (n == 0)
        return std::string("error ") + number;
    return narrow(std::wstring(text, n)) + " (" + number + ")";
}

// What a walk's HRESULT means, in the words a user would look for.
const char* plain_words(uint32_t code)
{
    switch (code) {
    case 0x80070032u: return "a member needs a feature this reader does not support";
    case 0x8007006Fu: return "a member name is longer than 1024 bytes";
    case 0x8007000Du: return "unrecognised record or a compression method other than stored (0) and deflate (8)";
    case 0x8007001Eu: return "a record or member name is cut short (truncated archive)";
    case 0x80070103u: return "the archive holds no member other than housekeeping files and macOS metadata";
    case 0x8007000Eu: return "out of memory";
    case 0x80070019u: return "a member runs past the end of the archive";
    default: return "the archive could not be read";
    }
}

// The reader refuses members in this order; for the outer archive we can say
// exactly which rule a member broke. A member only the central directory can
// place stops the walk when that directory is missing or damaged.
std::string refusal_detail(const std::wstring& path)
{
    static const std::string no_directory = ", and the archive has no sound central directory to read it through";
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
        const unsigned flags = u16(6), name_length = u16(26), extra_length = u16(28);
        const uint32_t compressed = u32(18), uncompressed = u32(22);
        std::string name(name_length, '\0');
        DWORD name_got = 0;
        if (name_length > 0)
            ReadFile(file, &name[0], name_length, &name_got, nullptr);
        name.resize(name_got);
        // Encrypted members and other methods are passed over, not refused.
        if (flags & 0x0008)
            detail = "\"" + name + "\" was written with a data descriptor (sizes after the data)" + no_directory;
        else if (uncompressed == 0xFFFFFFFFu)
            detail = "\"" + name + "\" has zip64 sizes" + no_directory;
        else if (name_length > 1024)
            detail = "a member name is " + std::to_string(name_length) + " bytes long (limit 1024)";
        offset += 30 + name_length + extra_length + uint64_t(compressed);
    }
    CloseHandle(file);
    return detail;
}

// Whether the archive can be read at all; says why not.
bool check_archive(const std::wstring& shown, const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", command_name().c_str(), narrow(shown).c_str(),
                     words_of(HRESULT_FROM_WIN32(GetLastError())).c_str());
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        std::fprintf(stderr, "%s: %s is a folder, not an archive\n", command_name().c_str(), narrow(shown).c_str());
        return false;
    }
    return true;
}

struct job_outcome {
    bool bitmap = false;
    bool raised = false;
    int32_t code = 0;
};

// The handler's own job, in this process, told to report to the trace.
job_outcome run_job(const std::wstring& path, explain_trace& trace, cover_rule rule)
{
    job_outcome o;
    try {
        vek::linked_ptr<vek::stream> archive(new vek::file_stream(path.c_str()));
        const HBITMAP bitmap = make_thumbnail(archive, {256, 256}, 32, &trace, rule);
        if (bitmap != nullptr) {
            o.bitmap = true;
            DeleteObject(bitmap);
        }
    } catch (const vek::exception& e) {
        o.raised = true;
        o.code = e.hresult;
    } catch (const std::bad_alloc&) {
        o.raised = true;
        o.code = int32_t(E_OUTOFMEMORY);
    }
    return o;
}

// Why the job made no thumbnail, in one sentence. walk_told: the walk's
// error has been printed already.
std::string why_none(const explain_trace& trace, const job_outcome& job, const std::wstring& path, bool walk_told)
{
    auto walk_error = [&](int32_t code) {
        if (walk_told)
            return std::string();
        const std::string detail = refusal_detail(path);
        return std::string(": ") + plain_words(uint32_t(code)) + (detail.empty() ? "" : ": ") + detail;
    };
    const std::vector<explain_trace::decision>& met = trace.decisions();
    if (job.raised) {
        if (uint32_t(job.code) != 0x80070103u)
            return "the walk stopped before any member could be tried" + walk_error(job.code);
        if (trace.job_bound() != vek::walk_bound::none && trace.job_bound() != vek::walk_bound::inflated_bytes)
            return trace.job_end() + ", before any member could be tried";
        if (met.empty() && !trace.first_unread().empty())
            return "the archive holds no member that can be read: " + trace.first_unread();
        return met.empty() ? "the archive holds no member with data" : plain_words(0x80070103u);
    }
    const size_t tried = trace.tried();
    if (met.size() == 1 && met[0].name.empty())
        return "the file is neither a ZIP archive nor a picture";
    std::string first;
    for (const explain_trace::decision& d : met)
        if (d.what == thumbnail_trace::verdict::no_picture) {
            first = d.name;
            break;
        }
    std::string why = tried == 1 ? "\"" + first + "\" was tried and is no picture"
                                 : std::to_string(tried) + " members were tried, \"" + first +
                                       "\" first, and none is a picture";
    if (trace.how() == thumbnail_trace::ending::tries_spent)
        why += "; a thumbnail decodes at most " + std::to_string(1 + max_further_decodes) + " members";
    else if (trace.how() == thumbnail_trace::ending::walk_failed)
        why += "; then the walk stopped" + walk_error(trace.code());
    else if (trace.how() == thumbnail_trace::ending::no_decoder_list)
        why += "; WIC could not list its decoders, so no later member was tried";
    else if (trace.job_bound() != vek::walk_bound::none && trace.job_bound() != vek::walk_bound::inflated_bytes)
        why += "; then " + trace.job_end();
    else if (tried == 1)
        why += ", and no later member is named like a picture";
    return why;
}

// One line of the listing: "(size; note)", or "(size)  <- ..." for the
// member the thumbnail is made from.
void print_entry(size_t number, const std::string& name, const std::string& size, const std::string& note)
{
    const char* shown = name.empty() ? "(the whole file, not a ZIP archive)" : name.c_str();
    if (note.empty())
        std::printf("  %4zu  %s  (%s)  <- the thumbnail is made from this member\n", number, shown, size.c_str());
    else
        std::printf("  %4zu  %s  (%s; %s)\n", number, shown, size.c_str(), note.c_str());
}

// How the job judged an entry, as the listing prints it; empty for the
// member the thumbnail is made from.
std::string note_of(const explain_trace::decision& d)
{
    switch (d.what) {
    case thumbnail_trace::verdict::housekeeping:
        return std::string("skipped: housekeeping file ") + (d.rule != nullptr ? d.rule : "");
    case thumbnail_trace::verdict::macos_metadata: return "skipped: macOS metadata";
    case thumbnail_trace::verdict::no_picture_name: return "passed over: not named like a picture";
    case thumbnail_trace::verdict::no_picture: return "tried: no picture";
    case thumbnail_trace::verdict::decoded_before: return "tried already, through another entry";
    case thumbnail_trace::verdict::thumbnail: break;
    }
    return std::string();
}

void print_route_lines(const explain_trace& trace, size_t before_entry)
{
    for (const std::string& line : trace.route_lines(before_entry))
        std::printf("        %s\n", line.c_str());
}

// What the comic rule did: the pages it tried in page order and, when none
// became the cover, why the first-member rule follows. True when a page is
// the cover.
bool print_pages(const explain_trace& trace)
{
    const std::vector<explain_trace::page_try>& pages = trace.pages();
    if (!pages.empty() || !trace.fell_back()) {
        std::printf("cover in page order: %llu %s, first by name\n", (unsigned long long)trace.pictures(),
                    trace.pictures() == 1 ? "picture" : "pictures");
    }
    size_t number = 0;
    for (const explain_trace::page_try& p : pages) {
        ++number;
        if (p.cover) {
            std::printf("  %4zu  %s  <- the thumbnail is made from this page\n", number, p.name.c_str());
        } else if (p.unreadable) {
            std::printf("  %4zu  %s  (tried: cannot be read, 0x%08lX, %s)\n", number, p.name.c_str(),
                        (unsigned long)uint32_t(p.code), plain_words(uint32_t(p.code)));
        } else {
            std::printf("  %4zu  %s  (tried: no picture)\n", number, p.name.c_str());
        }
    }
    if (!trace.fell_back())
        return true;
    std::printf("no cover in page order: %s; the first member in archive order instead\n",
                trace.fallback_reason().c_str());
    return false;
}

// Runs the job with a trace, then walks the archive once more to list every
// entry with its size: those the job met with its verdict, the rest as not
// looked at.
int explain(const options& o)
{
    const std::wstring path = full_path(o.archive);
    if (!check_archive(o.archive, path))
        return 2;
    explain_trace trace;
    const job_outcome job = run_job(path, trace, rule_of(o));
    const std::vector<explain_trace::decision>& met = trace.decisions();
    if (trace.page_order_tried() && print_pages(trace))
        return job.bitmap ? 0 : 1;

    std::printf("%s\n", trace.route_header().c_str());

    size_t count = 0;
    bool walk_told = false;
    try {
        vek::linked_ptr<vek::stream> archive(new vek::file_stream(path.c_str()));
        vek::zip_archive_iterator walk;
        walk.set_observer(&trace);
        walk.push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(archive, vek::linked_array<char>())));
        for (;;) {
            trace.listing(count);
            const vek::linked_ptr<vek::archive_entry> entry = walk.next();
            if (entry.empty())
                break;
            print_route_lines(trace, count);
            ++count;
            std::string size;
            try {
                size = std::to_string(entry->stream->size()) + " bytes";
            } catch (const vek::exception&) {
                size = "unreadable";
            }
            const std::string name = entry->name.size() > 0 ? entry->name.data() : "";
            if (count <= met.size())
                print_entry(count, met[count - 1].name, size, note_of(met[count - 1]));
            else
                print_entry(count, name, size, "not looked at");
        }
        // A walk of its own can end sooner, on memory the job had to spare.
        for (size_t i = count; i < met.size(); ++i)
            print_entry(i + 1, met[i].name, "size unknown", note_of(met[i]));
        print_route_lines(trace, count);
        std::printf("%zu %s; %s\n", count, count == 1 ? "entry" : "entries", trace.listing_end().c_str());
    } catch (const vek::exception& e) {
        print_route_lines(trace, count);
        const std::string detail = refusal_detail(path);
        std::printf("the walk stops after %zu %s: 0x%08lX, %s%s%s\n", count, count == 1 ? "entry" : "entries",
                    (unsigned long)uint32_t(e.hresult), plain_words(uint32_t(e.hresult)), detail.empty() ? "" : ": ",
                    detail.c_str());
        walk_told = true;
    }
    if (!job.bitmap)
        std::printf("no thumbnail: %s\n", why_none(trace, job, path, walk_told).c_str());
    return job.bitmap ? 0 : 1;
}

using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Writes the bitmap as a PNG at path; on failure says why, naming the file
// as shown, and leaves no part-written file behind.
bool write_png(HBITMAP bitmap, const std::wstring& path, const std::wstring& shown, std::string& why)
{
    DIBSECTION section = {};
    if (GetObjectW(bitmap, sizeof section, &section) == 0 || section.dsBm.bmBits == nullptr) {
        why = "the handler returned something that is not a DIB section";
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "cannot write " + narrow(shown) + ": it is a folder; give a file name for the PNG";
        return false;
    }
    const UINT width = UINT(section.dsBmih.biWidth);
    const UINT height = UINT(section.dsBmih.biHeight);
    const bool alpha = section.dsBmih.biBitCount == 32;
    const UINT stride = alpha ? width * 4 : (width * 3 + 3) & ~3u;
    WICPixelFormatGUID format = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;

    HRESULT hr;
    bool created = false;
    {
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapEncoder> encoder;
        ComPtr<IWICBitmapFrameEncode> frame;
        hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.GetAddressOf()));
        if (SUCCEEDED(hr))
            hr = factory->CreateStream(stream.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
        created = SUCCEEDED(hr);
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
    }
    if (FAILED(hr)) {
        if (created)
            DeleteFileW(path.c_str());
        why = "cannot write " + narrow(shown) + ": " + words_of(hr);
        return false;
    }
    return true;
}

int make(const options& o)
{
    const std::wstring path = full_path(o.archive);
    if (!check_archive(o.archive, path))
        return 2;

    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return usage("cannot find my own folder");
    PathRemoveFileSpecW(self);
    const std::wstring dll = std::wstring(self) + L"\\quessel.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", command_name().c_str(), narrow(dll).c_str(),
                     words_of(HRESULT_FROM_WIN32(GetLastError())).c_str());
        return 2;
    }
    auto get_class_object = reinterpret_cast<get_class_object_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (get_class_object == nullptr) {
        std::fprintf(stderr, "%s: quessel.dll has no DllGetClassObject\n", command_name().c_str());
        return 2;
    }

    LARGE_INTEGER start, stop, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);

    HRESULT hr;
    HBITMAP bitmap = nullptr;
    {
        ComPtr<IClassFactory> factory;
        const CLSID& served = rule_of(o) == cover_rule::page_order ? clsid_quessel_comic : clsid_quessel;
        hr = get_class_object(served, iid_class_factory, reinterpret_cast<void**>(factory.GetAddressOf()));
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
        // The handler says only E_FAIL; its own job, run here with a trace,
        // says why.
        explain_trace trace;
        const job_outcome job = run_job(path, trace, rule_of(o));
        const std::string why = job.bitmap ? "the handler made none, though its job in this process did"
                                           : why_none(trace, job, path, false);
        std::printf("no thumbnail: %s (the handler answered 0x%08lX after %.1f ms); run with --explain for the walk\n",
                    why.c_str(), (unsigned long)uint32_t(hr), ms);
        status = 1;
    } else {
        BITMAP info = {};
        GetObjectW(bitmap, sizeof info, &info);
        std::string why;
        if (write_png(bitmap, full_path(o.output), o.output, why)) {
            std::printf("made a %ldx%ld %d-bit thumbnail in %.1f ms: %s\n", info.bmWidth, info.bmHeight,
                        int(info.bmBitsPixel), ms, narrow(o.output).c_str());
        } else {
            std::fprintf(stderr, "%s: %s\n", command_name().c_str(), why.c_str());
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
        if (a == L"--help" || a == L"-h" || a == L"/?")
            o.help = true;
        else if (a == L"--explain")
            o.explain = true;
        else if (a == L"--size") {
            if (!value(1, 65535, o.size))
                return usage("--size needs a number from 1 to 65535", provider_form);
            o.provider_only.push_back("--size");
            o.making_only.push_back("--size");
        } else if (a == L"--width" || a == L"--height" || a == L"--depth") {
            const bool depth = a == L"--depth";
            if (!value(0, depth ? 32 : 65535, depth ? o.depth : a == L"--width" ? o.width : o.height))
                return usage(narrow(a) + (depth ? " needs a number from 0 to 32" : " needs a number from 0 to 65535"),
                             extract_form);
            o.extract_only.push_back(narrow(a));
            o.making_only.push_back(narrow(a));
        } else if (a == L"--route") {
            if (i + 1 >= argc)
                return usage("--route needs provider or extract", provider_form | extract_form);
            const std::wstring route = argv[++i];
            if (route == L"extract")
                o.extract = true;
            else if (route == L"provider")
                o.extract = false;
            else
                return usage("--route needs provider or extract", provider_form | extract_form);
            o.making_only.push_back("--route");
        } else if (a == L"--cover") {
            const std::wstring cover = i + 1 < argc ? argv[i + 1] : L"";
            if (cover == L"first")
                o.cover = cover_choice::first;
            else if (cover == L"pages")
                o.cover = cover_choice::pages;
            else
                return usage("--cover needs first or pages");
            ++i;
        } else if (a.size() > 1 && a[0] == L'-')
            return usage("unknown option " + narrow(a));
        else
            positional.push_back(a);
    }
    if (o.help)
        return help();
    // Options that do not apply are refused, never dropped.
    if (o.explain) {
        if (!o.making_only.empty())
            return usage(o.making_only[0] + " does not apply to --explain, which makes no thumbnail file",
                         explain_form);
        if (positional.size() != 1)
            return usage(positional.empty() ? "--explain needs an archive"
                                            : "--explain takes one archive and writes no file (got \"" +
                                                  narrow(positional[1]) + "\" too)",
                         explain_form);
    } else {
        if (o.extract && !o.provider_only.empty())
            return usage(o.provider_only[0] + " applies to the provider route; the extract route takes --width, "
                         "--height and --depth",
                         extract_form);
        if (!o.extract && !o.extract_only.empty())
            return usage(o.extract_only[0] + " applies to the extract route only (--route extract); the provider "
                         "route takes --size",
                         provider_form | extract_form);
        if (positional.size() != 2)
            return usage(positional.size() < 2 ? "need an archive and an output file"
                                               : "one archive and one output file at most (got \"" +
                                                     narrow(positional[2]) + "\" too)",
                         o.extract ? extract_form : provider_form);
    }
    o.archive = positional[0];
    if (!o.explain)
        o.output = positional[1];

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return usage("cannot initialise COM");
    const int status = o.explain ? explain(o) : make(o);
    release_wic_factory();
    CoUninitialize();
    return status;
}
