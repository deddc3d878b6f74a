#pragma once

#include "worker/decode_record.h"

#include <windows.h>

#include <cstdint>

namespace worker {

// The worker's end of its pipe: blocking reads and writes of whole records.
// Any failure means the handler is gone or ended the request; the worker
// then has nothing left to do.
class worker_pipe {
public:
    explicit worker_pipe(HANDLE pipe) noexcept : pipe_(pipe) {}

    bool send(const decode_record& r) noexcept { return write(&r, sizeof r); }
    bool receive(decode_record& r) noexcept { return read(&r, sizeof r); }
    bool read(void* buffer, uint32_t count) noexcept;
    bool write(const void* buffer, uint32_t count) noexcept;

private:
    HANDLE pipe_;
};

}  // namespace worker
