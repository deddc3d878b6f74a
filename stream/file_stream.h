#pragma once

#include "stream/stream.h"

#include <windows.h>

#include <cstdint>

namespace vek {

// A read-only stream over a file opened by path. The file stays shared for
// reading, writing and deletion, so others may keep it open, even for
// writing. The system's file pointer is the stream's position.
class file_stream : public stream {
public:
    // open_failed_exception with the system's error when the file cannot be
    // opened.
    explicit file_stream(const wchar_t* path);
    ~file_stream() override;

    uint64_t read(void* buffer, uint64_t count) override;
    // Always not_implemented_exception.
    uint64_t write(const void* buffer, uint64_t count) override;
    int64_t seek(int64_t offset, int32_t origin) override;
    // The one operation whose failure is a seek_exception; the others raise
    // read_fault_exception.
    int64_t tell() override;
    int64_t set_position(const int64_t& position) override;
    int64_t size() override;

private:
    HANDLE handle;
};

}  // namespace vek
