/*
 * Turns stream calls into Win32 calls on one handle, which the constructor opens and the
 * destructor closes. No position is cached here: reads advance the system's file pointer, and
 * seek, tell and set_position all go through SetFilePointerEx, so each of them sees where the
 * previous call left it. When opening, reading, positioning or asking for the size fails, the last
 * error is turned into an exception at once, before another system call can replace it.
 */
#include "stream/file_stream.h"

#include "stream/exception.h"

namespace vek {

file_stream::file_stream(const wchar_t* path)
    : handle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
{
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. Throwing from the
    // constructor also means the destructor never runs, so CloseHandle never gets that value.
    if (handle == INVALID_HANDLE_VALUE)
        throw open_failed_exception(hresult_from_last_error());
}

file_stream::~file_stream()
{
    CloseHandle(handle);
}

uint64_t file_stream::read(void* buffer, uint64_t count)
{
    // ReadFile counts in 32 bits: a larger request goes in pieces, never as a
    // wrapped count, and ends short only at the end of the file. The pieces
    // stay small because Wine's ReadFile touches every page of the buffer it
    // is given, whatever the file holds.
    constexpr uint64_t piece = uint64_t(1) << 24;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint64_t total = 0;
    while (total < count) {
        const uint64_t left = count - total;
        // A request for 40 MiB is asked for as 16, 16 and 8 MiB.
        const DWORD asked = DWORD(left < piece ? left : piece);
        DWORD got = 0;
        if (!ReadFile(handle, out + total, asked, &got, nullptr))
            throw read_fault_exception(hresult_from_last_error());
        total += got;
        // At the end of the file ReadFile succeeds with fewer bytes, or none, so the end shows up
        // here and not as an error.
        if (got < asked)
            break;
    }
    return total;
}

uint64_t file_stream::write(const void*, uint64_t)
{
    throw not_implemented_exception();
}

int64_t file_stream::seek(int64_t offset, int32_t origin)
{
    DWORD method = FILE_BEGIN;
    if (origin == seek_origin::current)
        method = FILE_CURRENT;
    else if (origin == seek_origin::end)
        method = FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER reached;
    reached.QuadPart = 0;
    // The system accepts a target past the end without lengthening the file; a later read there
    // returns 0. A target before the start fails.
    if (!SetFilePointerEx(handle, distance, &reached, method))
        throw read_fault_exception(hresult_from_last_error());
    return reached.QuadPart;
}

int64_t file_stream::tell()
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER reached;
    reached.QuadPart = 0;
    // Moving by zero from the current place reports the file pointer without changing it.
    if (!SetFilePointerEx(handle, zero, &reached, FILE_CURRENT))
        throw seek_exception(hresult_from_last_error());
    return reached.QuadPart;
}

int64_t file_stream::set_position(const int64_t& position)
{
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    LARGE_INTEGER reached;
    reached.QuadPart = 0;
    if (!SetFilePointerEx(handle, distance, &reached, FILE_BEGIN))
        throw read_fault_exception(hresult_from_last_error());
    return reached.QuadPart;
}

int64_t file_stream::size()
{
    LARGE_INTEGER length;
    length.QuadPart = 0;
    // This query leaves the file pointer alone, so no position has to be saved and restored as in
    // seekable::size.
    if (!GetFileSizeEx(handle, &length))
        throw read_fault_exception(hresult_from_last_error());
    return length.QuadPart;
}

}  // namespace vek
