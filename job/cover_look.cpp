/*
 * Tests the size a member's picture header states, taking an empty stream, a refused header or a
 * failed rewind as no cover.
 */
#include "job/cover_look.h"

#include "imaging/stream_byte_source.h"
#include "stream/exception.h"

namespace job {

bool looks_like_cover(vek::picture_size size) noexcept
{
    const uint32_t shorter = size.width < size.height ? size.width : size.height;
    const uint32_t longer = size.width < size.height ? size.height : size.width;
    // 300x70 passes the first test but fails the second, as 300 exceeds 70 * 4 = 280; the 64-bit
    // product cannot wrap for huge sides.
    return shorter >= min_cover_side && uint64_t(longer) <= uint64_t(shorter) * max_cover_aspect;
}

bool member_looks_like_cover(const vek::archive_entry& entry)
{
    if (entry.stream.empty())
        return false;
    vek::stream_byte_source bytes(*entry.stream);
    const uint64_t reach = entry.reached_directly ? vek::any_directory_reach : vek::max_header_walk;
    const vek::picture_header header = vek::read_picture_header(bytes, vek::source_window::default_chunk, reach);
    try {
        // Rewound before the verdict, since a later decode must start at the first byte.
        entry.stream->position = 0;
    } catch (const vek::exception&) {
        return false;
    }
    return !header.refused() && looks_like_cover(header.size);
}

}  // namespace job
