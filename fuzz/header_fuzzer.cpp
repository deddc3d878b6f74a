// Reads the input as a whole picture of any format read here (PNG, BMP,
// ICO, GIF, JPEG, TIFF, TGA, DDS, JPEG XR, AVIF, HEIF, JPEG XL): the size,
// orientation, what its codec would hold and the passes it would make
// (every GIF block, every JPEG scan), walked through windows of two sizes and with a TIFF directory
// followed at any distance, then admitted to a decode account. An
// orientation outside 1..8, readings that disagree, a picture of a format
// read here admitted without a charge, an admission the account does not
// show, a sanitizer report or a hang is a finding.

#include "imaging/admit_picture.h"
#include "imaging/exif_orientation.h"
#include "imaging/memory_byte_source.h"
#include "imaging/picture_header.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

namespace {

bool same(const vek::picture_header& a, const vek::picture_header& b)
{
    return a.format == b.format && a.size.width == b.size.width && a.size.height == b.size.height &&
           a.orientation == b.orientation && a.unreadable == b.unreadable && a.beyond_limits == b.beyond_limits &&
           a.held_bytes == b.held_bytes && a.passes == b.passes && a.band_rows == b.band_rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vek::memory_byte_source bytes(data, size);
    const vek::picture_header header = vek::read_picture_header(bytes);
    if (header.orientation < 1 || header.orientation > 8)
        std::abort();
    // A window of a few bytes moves at nearly every read; it must see what
    // the default one sees.
    const vek::picture_header small = vek::read_picture_header(bytes, 1 + (size > 0 ? data[size / 2] % 7 : 0));
    if (!same(small, header))
        std::abort();
    if (header.unreadable && (header.size.width != 0 || header.size.height != 0))
        std::abort();
    // Inputs here lie within the walk's bound: a TIFF directory followed
    // through a window of its own must read as it does through the first.
    if (size <= vek::max_header_walk) {
        const vek::picture_header far =
            vek::read_picture_header(bytes, vek::source_window::default_chunk, vek::any_directory_reach);
        if (!same(far, header))
            std::abort();
    }
    // Every format read here has a name for what the tool says of it.
    if ((header.format == vek::picture_format::other) != (vek::picture_format_name(header.format) == nullptr))
        std::abort();
    // Bands of whole rows of tiles are charged: a tiled TIFF holds at least one.
    if (header.band_rows != 0 && !header.refused() && header.size.width != 0 &&
        header.held_bytes < uint64_t(header.size.width) * header.band_rows * 4)
        std::abort();
    // Every picture of a format read here that goes to a codec is charged.
    if (header.format != vek::picture_format::other && !header.refused() && header.size.width != 0 &&
        header.size.height != 0 &&
        (header.held_bytes == 0 || (header.passes == 0 && header.format != vek::picture_format::jpeg)))
        std::abort();
    // The account admits exactly what fits, and shows it.
    vek::decode_account account;
    vek::picture_header admitted;
    const uint64_t stored = size > 0 ? uint64_t(data[0]) << (data[size - 1] % 24) : 0;
    const uint64_t grown = stored > UINT64_MAX / 64 ? UINT64_MAX : stored * 64;
    const bool fits = !header.refused() && header.held_bytes <= std::max(grown, vek::decode_account::floor);
    if (vek::admit_picture(account, bytes, stored, vek::max_header_walk, admitted) != fits || !same(admitted, header) ||
        account.held() != (fits ? header.held_bytes : 0))
        std::abort();
    if (vek::exif_orientation(data, size) != header.orientation)
        std::abort();
    return 0;
}
