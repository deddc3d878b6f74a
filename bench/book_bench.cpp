// The cover an e-book declares, through the DLL's book class on the
// provider route, one case per process so that its peak working set is its
// own: a small book, a billion-laughs package document, a package document
// at its size bound, and the same small book through the archive class.
// Time of the one job and the peak working set above the process at rest
// (after a first job that loads the codecs).
//
//   book_bench CASE        (scripts/bench-books runs them all)

#include "bench/bench_support.h"
#include "shell/book_cover.h"
#include "tests/archive/zip_builder.h"
#include "tests/imaging/picture_support.h"
#include "tests/shell/shell_support.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>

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
                                stored("OEBPS/images/logo.png", solid_png(30, 20, 0xFF000000u)),
                                stored("OEBPS/images/front.png", picture)});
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
        opf += "<!--" + std::string(max_package_bytes - opf.size() - 7, 'x') + "-->";
        return book(opf);
    }
    return book(package("<?xml version=\"1.0\"?>", "front"));
}

double peak_mib() { return double(memory_counters().PeakWorkingSetSize) / double(1 << 20); }

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: book_bench small|laughs|bound|small-as-zip\n");
        return 2;
    }
    const std::wstring name = argv[1];
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    PathRemoveFileSpecW(self);
    const get_class_object_fn dll = load_dll(std::wstring(self) + L"\\quessel.dll");
    if (dll == nullptr) {
        std::fprintf(stderr, "book_bench: cannot load quessel.dll\n");
        return 2;
    }
    const CLSID& served = name == L"small-as-zip" ? clsid_quessel : clsid_quessel_book;
    const bytes archive = case_bytes(name == L"small-as-zip" ? L"small" : name);
    {
        // At rest: the codecs and the decoder list made by a first job.
        const bytes warm = book(package("<?xml version=\"1.0\"?>", "front"));
        Microsoft::WRL::ComPtr<IStream> memory;
        memory.Attach(SHCreateMemStream(warm.data(), UINT(warm.size())));
        provider_thumbnail(dll, memory.Get(), nullptr, served);
    }
    Microsoft::WRL::ComPtr<IStream> memory;
    memory.Attach(SHCreateMemStream(archive.data(), UINT(archive.size())));
    const double before = peak_mib();
    const double start = now_ms();
    bool made = false;
    const HRESULT hr = provider_thumbnail(dll, memory.Get(), &made, served);
    const double elapsed = now_ms() - start;
    std::printf("%-13ls %8.1f ms  peak working set %6.1f MiB above rest (%.1f MiB)  0x%08lX%s\n", name.c_str(),
                elapsed, peak_mib() - before, before, static_cast<unsigned long>(hr), made ? "  bitmap" : "");
    memory.Reset();
    CoUninitialize();
    return 0;
}
