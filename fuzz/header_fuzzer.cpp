// Reads the input as a whole picture: the size and orientation its header
// gives, walked through windows of two sizes and with a TIFF directory
// followed at any distance. An orientation outside 1..8, readings that
// disagree, a sanitizer report or a hang is a finding.

#include "imaging/exif_orientation.h"
#include "imaging/picture_header.h"
#include "imaging/memory_byte_source.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vek::memory_byte_source bytes(data, size);
    const vek::picture_header header = vek::read_picture_header(bytes);
    if (header.orientation < 1 || header.orientation > 8)
        std::abort();
    // A window of a few bytes moves at nearly every read; it must see what
    // the default one sees.
    const vek::picture_header small = vek::read_picture_header(bytes, 1 + (size > 0 ? data[size / 2] % 7 : 0));
    if (small.size.width != header.size.width || small.size.height != header.size.height ||
        small.orientation != header.orientation || small.unreadable != header.unreadable)
        std::abort();
    if (header.unreadable && (header.size.width != 0 || header.size.height != 0))
        std::abort();
    // Inputs here lie within the walk's bound: a TIFF directory followed
    // through a window of its own must read as it does through the first.
    if (size <= vek::max_header_walk) {
        const vek::picture_header far =
            vek::read_picture_header(bytes, vek::source_window::default_chunk, vek::any_directory_reach);
        if (far.size.width != header.size.width || far.size.height != header.size.height ||
            far.orientation != header.orientation || far.unreadable != header.unreadable)
            std::abort();
    }
    if (vek::exif_orientation(data, size) != header.orientation)
        std::abort();
    return 0;
}
