#pragma once

// What the Windows benchmarks share: a clock, the process's memory counters,
// a detailed picture's pixels, files beside the program, read, written out
// and opened as streams, a child process's output, and the provider route
// through a loaded copy of the DLL.

#include "shell/guids.h"
#include "shell/traceable_thumbnail.h"

#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

inline double now_ms()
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

inline PROCESS_MEMORY_COUNTERS memory_counters()
{
    PROCESS_MEMORY_COUNTERS c = {};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c;
}

// The process's peak working set so far.
inline double peak_mib()
{
    return double(memory_counters().PeakWorkingSetSize) / double(1 << 20);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Pixels of B, G, R with detail everywhere, so that codecs cannot cheat:
// the same picture in every benchmark.
inline std::vector<uint8_t> detailed_pixels(UINT width, UINT height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    uint32_t seed = 12345;
    for (UINT y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + size_t(y) * width * 3;
        for (UINT x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x * 3 + 0] = uint8_t((x * 255 / width + (seed >> 28)) & 0xFF);
            row[x * 3 + 1] = uint8_t((y * 255 / height + (seed >> 29)) & 0xFF);
            row[x * 3 + 2] = uint8_t(((x ^ y) & 0x3F) * 4);
        }
    }
    return pixels;
}

// The path of the file of this name in the program's own folder.
inline std::wstring beside_self(const wchar_t* name)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    PathRemoveFileSpecW(self);
    return std::wstring(self) + L"\\" + name;
}

// A file's bytes; none when it cannot be read.
inline std::vector<uint8_t> read_file(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    std::vector<uint8_t> data(size_t(size.QuadPart));
    DWORD got = 0;
    ReadFile(file, data.data(), DWORD(data.size()), &got, nullptr);
    CloseHandle(file);
    return data;
}

// Writes data to a new file at path, over any there; false when it cannot.
inline bool write_file(const std::wstring& path, const std::vector<uint8_t>& data)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const bool ok = WriteFile(file, data.data(), DWORD(data.size()), &n, nullptr) && n == data.size();
    CloseHandle(file);
    return ok;
}

// Runs the command line and collects what the program prints to its
// standard output, stderr passed through; false when it cannot start.
inline bool child_output(std::wstring command, std::string& output)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return false;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return false;
    }
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(read_end);
    return true;
}

// A new temporary file of the content, named from prefix and ending in
// extension.
inline std::wstring write_temp(const std::vector<uint8_t>& content, const wchar_t* prefix,
                               const wchar_t* extension = L"")
{
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, prefix, 0, name);
    DeleteFileW(name);
    const std::wstring path = std::wstring(name) + extension;
    write_file(path, content);
    return path;
}

// A stream on the file as Explorer opens one, shared with any other reader;
// null when it cannot be opened.
inline Microsoft::WRL::ComPtr<IStream> open_file_stream(const std::wstring& path)
{
    Microsoft::WRL::ComPtr<IStream> stream;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, 0, FALSE, nullptr,
                                      stream.GetAddressOf())))
        stream.Reset();
    return stream;
}

// Runs this program again as "--child ROUTE PATH DLL RUNS", each
// measurement in a fresh process, and collects what it prints.
inline bool child_output(const std::wstring& self, const std::wstring& route, const std::wstring& path,
                         const std::wstring& dll, int runs, std::string& output)
{
    return child_output(L"\"" + self + L"\" --child " + route + L" \"" + path + L"\" \"" + dll + L"\" " +
                            std::to_wstring(runs),
                        output);
}

using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The DLL's DllGetClassObject; null when the DLL does not load.
inline get_class_object_fn load_dll(const std::wstring& path)
{
    HMODULE dll = LoadLibraryW(path.c_str());
    if (dll == nullptr)
        return nullptr;
    return reinterpret_cast<get_class_object_fn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
}

// The provider route on a stream, as Explorer takes it: the HRESULT of the
// first step that fails, else GetThumbnail's. The bitmap is deleted; whether
// one came back goes to bitmap_made. served picks the class (the comic class
// for page order). A trace, when given, hears the job.
inline HRESULT provider_thumbnail(get_class_object_fn get_class_object, IStream* stream, bool* bitmap_made = nullptr,
                                  const CLSID& served = clsid_first_picture, job::thumbnail_trace* trace = nullptr)
{
    Microsoft::WRL::ComPtr<IClassFactory> factory;
    Microsoft::WRL::ComPtr<IThumbnailProvider> provider;
    Microsoft::WRL::ComPtr<IInitializeWithStream> init;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha;
    HRESULT hr = get_class_object(served, iid_class_factory, reinterpret_cast<void**>(factory.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, iid_thumbnail_provider,
                                     reinterpret_cast<void**>(provider.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = provider->QueryInterface(iid_initialize_with_stream, reinterpret_cast<void**>(init.GetAddressOf()));
    if (SUCCEEDED(hr) && trace != nullptr) {
        Microsoft::WRL::ComPtr<traceable_thumbnail> traceable;
        hr = provider->QueryInterface(iid_traceable_thumbnail, reinterpret_cast<void**>(traceable.GetAddressOf()));
        if (SUCCEEDED(hr))
            hr = traceable->SetTrace(trace);
    }
    if (SUCCEEDED(hr))
        hr = init->Initialize(stream, STGM_READ);
    if (SUCCEEDED(hr))
        hr = provider->GetThumbnail(256, &bitmap, &alpha);
    if (bitmap_made != nullptr)
        *bitmap_made = bitmap != nullptr;
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    return hr;
}

// One thumbnail through the DLL on the provider route, from opening the
// file on: its milliseconds, or -1 without a bitmap.
inline double file_thumbnail_ms(get_class_object_fn get_class_object, const std::wstring& path,
                                 const CLSID& served = clsid_first_picture)
{
    const double start = now_ms();
    const Microsoft::WRL::ComPtr<IStream> stream = open_file_stream(path);
    if (stream == nullptr)
        return -1;
    bool made = false;
    provider_thumbnail(get_class_object, stream.Get(), &made, served);
    const double took = now_ms() - start;
    return made ? took : -1;
}

// What the DLL tells its trace of the decode worker: its peak working set,
// and why a decode did not finish.
struct worker_watch : job::thumbnail_trace {
    uint64_t peak = 0;
    const char* unfinished = nullptr;
    void met(const vek::linked_ptr<vek::archive_entry>&, verdict, const char*) override {}
    void stopped(ending, int32_t) override {}
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void worker_peak(uint64_t bytes) override { peak = bytes > peak ? bytes : peak; }
    void decode_unfinished(const vek::linked_ptr<vek::archive_entry>&, unfinished_decode why, uint64_t) override
    {
        unfinished = why == unfinished_decode::deadline ? "deadline" : why == unfinished_decode::memory ? "memory" : "crash";
    }
};
