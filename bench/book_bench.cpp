// The cover an e-book declares, through the DLL's book class on the
// provider route, one case per process so that its peak working set is its
// own: a small book, a billion-laughs package document, a package document
// at its size bound, package documents of 100,000 namespace declarations and
// of 520,000 attributes on one element, a book that declares no cover and
// shows it on its first spine page, and the small book through the archive
// class (its cover is stored first, so both classes decode the same
// picture). The
// median time of the job over the runs, and the peak working set above the
// process at rest (after a first job on a book without a picture). The
// books are written to files by "make" first, in a process of their own.
//
//   book_bench make FOLDER
//   book_bench run FOLDER CASE [RUNS]     (scripts/bench-books runs them all)

#include "bench/bench_support.h"
#include "job/book_rule.h"
#include "tests/archive/zip_builder.h"
#include "tests/imaging/picture_support.h"
#include "tests/shell/shell_support.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using zip_testing::bytes;
using zip_testing::deflated;
using zip_testing::stored;

const char container[] =
    "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";

std::string package(const std::string& prolog, const std::string& id)
{
    return prolog +
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata/><manifest>"
           "<item id=\"logo\" href=\"images/logo.png\" media-type=\"image/png\"/>"
           "<item id=\"" +
           id + "\" href=\"images/front.png\" media-type=\"image/png\" properties=\"cover-image\"/>"
           "</manifest><spine/></package>";
}

bytes book(const std::string& opf)
{
    const bytes picture = solid_png(600, 900, 0xFF336699u);
    return zip_testing::zip_of({stored("mimetype", "application/epub+zip"),
                                deflated("META-INF/container.xml", container), deflated("OEBPS/content.opf", opf),
                                stored("OEBPS/images/front.png", picture),
                                stored("OEBPS/images/logo.png", solid_png(30, 20, 0xFF000000u)),
                                deflated("OEBPS/title.xhtml",
                                         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><img src=\"images/logo.png\"/>"
                                         "<img src=\"images/front.png\"/></body></html>")});
}

// One element of count attributes with short distinct names, as many as
// fit in the package document's bound; declarations when prefix is xmlns:.
std::string many_attributes(uint32_t count, const char* prefix)
{
    std::string opf = "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\"><manifest><item ";
    for (uint32_t i = 0; i < count; ++i) {
        opf += prefix;
        for (uint32_t n = i;; n /= 52) {
            opf += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 52];
            if (n < 52)
                break;
        }
        opf += "=\"\" ";
    }
    return opf + "id=\"f\" href=\"images/front.png\" media-type=\"image/png\" properties=\"cover-image\"/></manifest></package>";
}

bytes case_bytes(const std::wstring& name)
{
    if (name == L"laughs") {
        std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY a0 \"lol\">";
        for (int i = 1; i < 10; ++i) {
            dtd += "<!ENTITY a" + std::to_string(i) + " \"";
            for (int k = 0; k < 10; ++k)
                dtd += "&a" + std::to_string(i - 1) + ";";
            dtd += "\">";
        }
        dtd += "]>";
        return book(package(dtd, "&a9;"));
    }
    if (name == L"bound") {
        std::string opf = package("<?xml version=\"1.0\"?>", "front");
        opf += "<!--" + std::string(job::max_package_bytes - opf.size() - 7, 'x') + "-->";
        return book(opf);
    }
    if (name == L"namespaces")
        return book(many_attributes(100000, "xmlns:"));
    if (name == L"attributes")
        return book(many_attributes(520000, ""));
    if (name == L"spine")
        return book("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata/>"
                    "<manifest><item id=\"t\" href=\"title.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                    "<spine><itemref idref=\"t\"/></spine></package>");
    return book(package("<?xml version=\"1.0\"?>", "front"));
}

const wchar_t* const cases[] = {L"small", L"laughs", L"bound", L"namespaces", L"attributes", L"spine"};

int make(const std::wstring& folder)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (const wchar_t* name : cases) {
        const bytes content = case_bytes(name);
        const std::wstring path = folder + L"\\" + name + L".epub";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        const bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, content.data(), DWORD(content.size()), &written,
                                                                  nullptr) && written == content.size();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!ok) {
            std::fprintf(stderr, "book_bench: cannot write %ls\n", path.c_str());
            return 2;
        }
    }
    return 0;
}

int run(const std::wstring& folder, const std::wstring& name, int runs)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const get_class_object_fn dll = load_dll(beside_self(L"quessel.dll"));
    if (dll == nullptr) {
        std::fprintf(stderr, "book_bench: cannot load quessel.dll\n");
        return 2;
    }
    const bool as_zip = name == L"small-as-zip";
    const CLSID& served = as_zip ? clsid_first_picture : clsid_book;
    const std::wstring path = folder + L"\\" + (as_zip ? std::wstring(L"small") : name) + L".epub";
    {
        // At rest: a first job on a book without a picture loads the module's
        // imaging state.
        const bytes warm = zip_testing::zip_of({stored("mimetype", "application/epub+zip")});
        Microsoft::WRL::ComPtr<IStream> memory;
        memory.Attach(SHCreateMemStream(warm.data(), UINT(warm.size())));
        provider_thumbnail(dll, memory.Get(), nullptr, served);
    }
    const double before = peak_mib();
    std::vector<double> times;
    bool made = false;
    HRESULT hr = S_OK;
    for (int r = 0; r < runs; ++r) {
        const Microsoft::WRL::ComPtr<IStream> file = open_file_stream(path);
        if (file == nullptr) {
            std::fprintf(stderr, "book_bench: cannot open %ls\n", path.c_str());
            return 2;
        }
        const double start = now_ms();
        hr = provider_thumbnail(dll, file.Get(), &made, served);
        times.push_back(now_ms() - start);
    }
    std::printf("%-13ls %8.2f ms (median of %d)  peak working set %5.1f MiB above rest (%.1f MiB)  0x%08lX%s\n",
                name.c_str(), median(times), runs, peak_mib() - before, before, static_cast<unsigned long>(hr),
                made ? "  bitmap" : "");
    CoUninitialize();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"make")
        return make(argv[2]);
    if ((argc == 4 || argc == 5) && std::wstring(argv[1]) == L"run")
        return run(argv[2], argv[3], argc == 5 ? std::max(1, _wtoi(argv[4])) : 15);
    std::fprintf(stderr, "usage: book_bench make FOLDER | run FOLDER small|small-as-zip|laughs|bound [RUNS]\n");
    return 2;
}
