// Decodes the input as a WebP as the handler does: its header read and
// admitted to a decode account, then libwebp (instrumented too) decoding its
// first frame onto the canvas at a size of a box the input's last byte
// picks. libwebp holding more at once (its mallocs, counted) than the
// account was charged besides the file's bytes, rows that are not the size
// asked for, an account past its allowance, a sanitizer report or a hang
// is a finding.

#include "imaging/admit_picture.h"
#include "imaging/memory_byte_source.h"
#include "imaging/thumbnail_fit.h"
#include "imaging/webp_frame.h"
#include "tests/support/malloc_peak.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vek::memory_byte_source bytes(data, size);
    vek::decode_account account;
    vek::picture_header header;
    if (!vek::admit_picture(account, bytes, size, vek::max_header_walk, header) ||
        header.format != vek::picture_format::webp)
        return 0;
    // As far as the RIFF goes, which the header found whole.
    const size_t riff = size_t(uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                               uint32_t(data[7]) << 24) + 8;
    if (riff > size)
        std::abort();
    malloc_peak::start();
    vek::webp_frame frame;
    if (!frame.open(data, riff)) {
        if (malloc_peak::stop() > header.held_bytes - riff)
            std::abort();
        return 0;
    }
    if (frame.canvas_width() != header.size.width || frame.canvas_height() != header.size.height)
        std::abort();
    const int32_t edge = 1 + data[size - 1] % 96;
    const vek::thumbnail_fit fit =
        vek::fit_thumbnail(int32_t(frame.canvas_width()), int32_t(frame.canvas_height()), {edge, edge}, 32);
    const vek::picture_size at =
        fit.new_bitmap ? vek::webp_decode_size(frame.canvas_width(), frame.canvas_height(), uint32_t(fit.dw),
                                               uint32_t(fit.dh))
                       : vek::picture_size{frame.canvas_width(), frame.canvas_height()};
    if (frame.decode(at.width, at.height, account) &&
        (frame.width() != at.width || frame.height() != at.height || frame.rows() == nullptr))
        std::abort();
    if (malloc_peak::stop() > account.held() - riff)
        std::abort();
    if (account.held() > account.allowance())
        std::abort();
    return 0;
}
