#pragma once

#include "stream/stream.h"

#include <cstdint>

namespace vek {

// What a stream holds, told by its first bytes, never by a name: a comic
// labelled .cbr is often a ZIP archive, and a .cbz sometimes a RAR one.
struct archive_format {
    enum kind_type {
        zip_or_other,  // a ZIP record at the start, or nothing known: the ZIP reader's
        rar4,
        rar5,
        seven_zip,
        tar,  // ustar, pax or GNU: "ustar" at byte 257
    };

    kind_type kind = zip_or_other;
    // Read from the RAR main header where there is one.
    bool solid = false;              // members share one decompression window
    bool headers_encrypted = false;  // nothing can be listed without a password
    // The bytes before the first member's headers that a pass beginning at
    // a later member needs: a RAR archive's marker and main header; 0 for
    // tar, and where they are not known.
    uint64_t front_size = 0;

    // Looks at the first bytes (and, for RAR, its main header) and leaves
    // the stream at its start. Reading faults pass through.
    static archive_format of(vek::stream& data);

    // The format in words, for whoever explains a walk.
    const char* name() const noexcept;

    // The bytes a look at the format reads at most.
    static constexpr uint32_t bytes_looked_at = 512;
};

}  // namespace vek
