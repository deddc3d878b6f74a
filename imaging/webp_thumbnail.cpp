/*
 * Turns a WebP stream into a bitmap: the file is read whole into memory, its frame decoded, and
 * the rows either copied as they are or reduced into a cleared box. The fit is worked out from the
 * canvas size before anything is decoded, since it decides both the decode size and which of the
 * two ways is taken. The caller owns the bitmap returned.
 */
#include "imaging/webp_thumbnail.h"

#include "archive/little_endian.h"
#include "imaging/dib_section.h"
#include "imaging/row_reducer.h"
#include "imaging/thumbnail_fit.h"
#include "imaging/webp_frame.h"

#include <cstring>
#include <vector>

namespace {

// The file as far as its RIFF says, which its header found there.
bool read_file(IStream* stream, std::vector<uint8_t>& file)
{
    LARGE_INTEGER start = {};
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
        return false;
    uint8_t head[8];
    ULONG got = 0;
    if (FAILED(stream->Read(head, sizeof head, &got)) || got != sizeof head)
        return false;
    // RIFF counts the bytes after its first eight, so a field of 100 means a file of 108. The sum
    // is at least 8, so head fits when copied back, and it is taken in 64 bits because it can pass
    // 32.
    const uint64_t size = uint64_t(vek::little_endian_32(head + 4)) + 8;
    file.resize(size_t(size));
    std::memcpy(file.data(), head, sizeof head);
    for (uint64_t at = sizeof head; at < size;) {
        // Read takes a 32-bit count, so a long file comes in pieces of at most 1 GiB.
        const ULONG want = size - at < (ULONG(1) << 30) ? ULONG(size - at) : ULONG(1) << 30;
        ULONG n = 0;
        if (FAILED(stream->Read(file.data() + at, want, &n)) || n == 0)
            return false;
        at += n;
    }
    return true;
}

// The decoded rows as a bitmap of their own: the picture that fits.
HBITMAP whole_picture(const vek::webp_frame& frame)
{
    const unsigned bits = frame.bytes_per_pixel() * 8;
    void* pixels = nullptr;
    HBITMAP bitmap = create_dib_section(LONG(frame.width()), LONG(frame.height()), WORD(bits), &pixels);
    if (bitmap == nullptr)
        return nullptr;
    const uint32_t stride = dib_row_stride(bits, frame.width());
    // Rows go in bottom first, and each starts on a four-byte boundary: five pixels at 24 bits
    // fill 15 bytes of a 16-byte stride.
    for (uint32_t y = 0; y < frame.height(); ++y)
        std::memcpy(static_cast<uint8_t*>(pixels) + uint64_t(frame.height() - 1 - y) * stride,
                    frame.rows() + y * frame.stride(), frame.stride());
    return bitmap;
}

}  // namespace

HBITMAP webp_thumbnail(IStream* stream, const vek::picture_header& header, thumbnail_size size, int32_t depth,
                       vek::decode_account& account)
{
    std::vector<uint8_t> file;
    if (header.format != vek::picture_format::webp || !read_file(stream, file))
        return nullptr;
    vek::webp_frame frame;
    if (!frame.open(file.data(), file.size()))
        return nullptr;
    const uint32_t width = frame.canvas_width();
    const uint32_t height = frame.canvas_height();
    if (depth == 0)
        depth = int32_t(frame.bytes_per_pixel() * 8);
    const vek::thumbnail_fit fit = vek::fit_thumbnail(int32_t(width), int32_t(height), size, depth);
    if (!fit.new_bitmap)
        return frame.decode(width, height, account) ? whole_picture(frame) : nullptr;

    const vek::picture_size at = vek::webp_decode_size(width, height, uint32_t(fit.dw), uint32_t(fit.dh));
    if (!frame.decode(at.width, at.height, account))
        return nullptr;
    const bool result_bgra = depth == 32;
    uint64_t result_stride = 0;
    void* pixels = nullptr;
    HBITMAP result = create_cleared_box(size.cx, size.cy, result_bgra, &pixels, result_stride);
    if (result == nullptr)
        return whole_picture(frame);
    // The bitmap is a bare handle that nothing frees on unwinding, so it is deleted here before
    // the exception goes on.
    try {
        const vek::pixel_view to = {static_cast<uint8_t*>(pixels), size.cx, size.cy, int32_t(result_stride)};
        vek::row_reducer reducer(to, result_bgra ? 4 : 3, fit.dx, fit.dy, fit.dw, fit.dh,
                                 int(frame.bytes_per_pixel()), frame.width(), frame.height());
        reducer.add_rows(frame.rows(), ptrdiff_t(frame.stride()), frame.height());
    } catch (...) {
        DeleteObject(result);
        throw;
    }
    return result;
}
