#pragma once

#include "archive/held_memory.h"
#include "imaging/decode_account.h"

#include <cstdint>

namespace job {

// What libarchive holds while it reads an archive (a dictionary, a PPMd
// model, a window), paid from the thumbnail's decode account as codecs pay
// for their frames: within max(floor, 64 x the stored bytes) with the
// archive's own bytes as the stored bytes of the pass that reads it.
class library_allowance : public vek::held_memory {
public:
    library_allowance(vek::decode_account& codecs, uint64_t archive_bytes) noexcept
        : codecs(codecs), stored(archive_bytes)
    {
    }

    bool admit(uint64_t bytes) noexcept override
    {
        if (!codecs.admit(stored, bytes))
            return false;
        stored = 0;  // counted once
        return true;
    }

private:
    vek::decode_account& codecs;
    uint64_t stored;
};

}  // namespace job
