/*
 * Loops until exactly the requested byte count has crossed the pipe, since one call may move only
 * part.
 */
#include "worker/worker_pipe.h"

namespace worker {

bool worker_pipe::read(void* buffer, uint32_t count) noexcept
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        DWORD n = 0;
        // A successful read of zero bytes must also fail, or count would never fall and the loop
        // could spin forever.
        if (!ReadFile(pipe_, at, count, &n, nullptr) || n == 0)
            return false;
        at += n;
        count -= n;
    }
    return true;
}

bool worker_pipe::write(const void* buffer, uint32_t count) noexcept
{
    const auto* at = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        DWORD n = 0;
        if (!WriteFile(pipe_, at, count, &n, nullptr) || n == 0)
            return false;
        // After 60 of 100 bytes, the next pass sends the remaining 40.
        at += n;
        count -= n;
    }
    return true;
}

}  // namespace worker
