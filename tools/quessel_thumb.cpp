// quessel-thumb: makes a thumbnail of an archive the way the shell does,
// through quessel.dll beside this program, and writes it as a PNG. The
// handler's job reports to a trace in the same run, so that --explain, and
// the reason when there is no thumbnail, say what that job decided.
//
//   quessel-thumb ARCHIVE OUT.png [--size N] [--cover first|pages|book]
//   quessel-thumb ARCHIVE OUT.png --route extract [--width W --height H --depth D] [--cover first|pages|book]
//   quessel-thumb --explain ARCHIVE [--cover first|pages|book]
//
// A script that runs it names itself in QUESSEL_THUMB_COMMAND, so that
// messages name what the user typed.

#include "tools/activation.h"
#include "tools/command_line.h"
#include "tools/counted_istream.h"
#include "tools/explain_trace.h"
#include "tools/explanation.h"
#include "tools/messages.h"
#include "tools/png_writer.h"

#include <windows.h>
#include <psapi.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;

std::wstring full_path(const std::wstring& path)
{
    wchar_t buffer[32768];
    const DWORD n = GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : path;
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

ComPtr<counted_istream> open_archive(const command_line& c, const std::wstring& path)
{
    ComPtr<counted_istream> archive;
    const HRESULT hr = counted_istream::open(path, archive.GetAddressOf());
    if (FAILED(hr))
        std::fprintf(stderr, "%s: cannot open %s: %s\n", command_name().c_str(), narrow(c.archive).c_str(),
                     words_of(hr).c_str());
    return archive;
}

std::string bytes_read(counted_istream& archive)
{
    return "read " + std::to_string(archive.bytes_read()) + " of the archive's " + std::to_string(archive.size()) +
           " bytes";
}

// One traced run of the provider route, then what the trace heard of it.
int explain(const command_line& c, const activation& handler)
{
    const std::wstring path = full_path(c.archive);
    if (!check_archive(c.archive, path))
        return 2;
    const ComPtr<counted_istream> archive = open_archive(c, path);
    if (!archive)
        return 2;
    explain_trace trace;
    const activation::answer answer = handler.provider_thumbnail(c.rule(), archive.Get(), 256, &trace);
    if (answer.bitmap != nullptr)
        DeleteObject(answer.bitmap);
    if (!answer.traced) {
        std::fprintf(stderr, "%s: this quessel.dll cannot report its job (0x%08lX)\n", command_name().c_str(),
                     (unsigned long)uint32_t(answer.hr));
        return 2;
    }
    for (const std::string& line : explanation(trace))
        std::printf("%s\n", line.c_str());
    std::printf("the job %s\n", bytes_read(*archive.Get()).c_str());
    if (trace.in_process())
        std::printf("decoded in the handler's own process: no decode worker could start (%s)\n",
                    words_of(HRESULT(trace.in_process_code())).c_str());
    if (trace.worker_peak() > 0) {
        PROCESS_MEMORY_COUNTERS own = {};
        own.cb = sizeof own;
        K32GetProcessMemoryInfo(GetCurrentProcess(), &own, sizeof own);
        std::printf("peak memory: %.1f MiB in this process, %.1f MiB in the decode worker\n",
                    double(own.PeakWorkingSetSize) / double(1 << 20), double(trace.worker_peak()) / double(1 << 20));
    }
    return answer.bitmap != nullptr ? 0 : 1;
}

int make(const command_line& c, const activation& handler)
{
    const std::wstring path = full_path(c.archive);
    if (!check_archive(c.archive, path))
        return 2;
    explain_trace trace;
    activation::answer answer;
    ComPtr<counted_istream> archive;
    if (c.extract) {
        answer = handler.extracted_thumbnail(c.rule(), path, SIZE{c.width, c.height}, DWORD(c.depth), &trace);
    } else {
        archive = open_archive(c, path);
        if (!archive)
            return 2;
        answer = handler.provider_thumbnail(c.rule(), archive.Get(), UINT(c.size), &trace);
    }

    if (answer.bitmap == nullptr) {
        // The handler says only E_FAIL; its job told the trace why.
        const std::string why = !answer.traced ? "this quessel.dll cannot report its job"
                                : trace.made()  ? "the job chose a member, but no bitmap came back"
                                                : why_none(trace);
        std::printf("no thumbnail: %s (the handler answered 0x%08lX after %.1f ms%s); "
                    "run with --explain for the walk\n",
                    why.c_str(), (unsigned long)uint32_t(answer.hr), answer.ms,
                    archive ? (" and " + bytes_read(*archive.Get())).c_str() : "");
        return 1;
    }
    int status = 0;
    BITMAP info = {};
    GetObjectW(answer.bitmap, sizeof info, &info);
    std::string why;
    if (write_png(answer.bitmap, full_path(c.output), c.output, why)) {
        std::printf("made a %ldx%ld %d-bit thumbnail in %.1f ms: %s\n", info.bmWidth, info.bmHeight,
                    int(info.bmBitsPixel), answer.ms, narrow(c.output).c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", command_name().c_str(), why.c_str());
        status = 2;
    }
    DeleteObject(answer.bitmap);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    command_line c;
    const int refused = c.parse(argc, argv);
    if (refused >= 0)
        return refused;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return usage("cannot initialise COM");
    int status = 2;
    activation handler;
    if (handler.load())
        status = c.explain ? explain(c, handler) : make(c, handler);
    CoUninitialize();
    return status;
}
