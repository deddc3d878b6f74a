#include "imaging/scale_bitmap.h"

#include "imaging/dib_section.h"

#include "imaging/pixel_view.h"
#include "imaging/reduce.h"
#include "imaging/thumbnail_fit.h"

#include <cstring>

namespace {

// Bytes in a 24-bit row: whole pixels, padded to a multiple of 4.
uint64_t bgr_stride(int32_t width)
{
    return (3 * uint64_t(uint32_t(width)) + 3) & ~uint64_t(3);
}

}  // namespace

HBITMAP scale_bitmap(HBITMAP source, thumbnail_size size, int32_t depth)
{
    DIBSECTION section;
    std::memset(&section, 0, sizeof section);
    if (GetObjectW(source, sizeof section, &section) == 0)
        return source;
    const int32_t sw = section.dsBmih.biWidth;
    const int32_t sh = section.dsBmih.biHeight;
    const bool source_bgra = section.dsBmih.biBitCount == 32;

    const vek::thumbnail_fit fit = vek::fit_thumbnail(sw, sh, size, depth);
    if (!fit.new_bitmap)
        return source;

    const bool result_bgra = depth == 32;
    const uint64_t result_stride = result_bgra ? 4 * uint64_t(uint32_t(size.cx)) : bgr_stride(size.cx);
    // The kernels take a 24-bit row length as a 32-bit signed value.
    if ((!result_bgra && result_stride > 0x7FFFFFFFu) || (!source_bgra && bgr_stride(sw) > 0x7FFFFFFFu))
        return source;

    void* pixels = nullptr;
    HBITMAP result = create_dib_section(size.cx, size.cy, result_bgra ? 32 : 24, &pixels);
    if (result == nullptr)
        return source;

    // Transparent black under a 32-bit picture, white (padding included)
    // under a 24-bit one.
    std::memset(pixels, result_bgra ? 0x00 : 0xFF, size_t(result_stride * uint64_t(uint32_t(size.cy))));

    const vek::pixel_view to = {static_cast<uint8_t*>(pixels), size.cx, size.cy, int32_t(result_stride)};
    // The source's 24-bit row length follows from its width; the bitmap's
    // own record of it is not used.
    const vek::pixel_view from = {static_cast<uint8_t*>(section.dsBm.bmBits), sw, sh, int32_t(bgr_stride(sw))};
    const uint32_t w = uint32_t(sw);
    const uint32_t h = uint32_t(sh);
    try {
        if (source_bgra && result_bgra)
            vek::reduce_bgra_to_bgra(to, fit.dx, fit.dy, fit.dw, fit.dh, from, w, h);
        else if (result_bgra)
            vek::reduce_bgr_to_bgra(to, fit.dx, fit.dy, fit.dw, fit.dh, from, w, h);
        else if (source_bgra)
            vek::reduce_bgra_to_bgr(to, fit.dx, fit.dy, fit.dw, fit.dh, from, w, h);
        else
            vek::reduce_bgr_to_bgr(to, fit.dx, fit.dy, fit.dw, fit.dh, from, w, h);
    } catch (...) {
        DeleteObject(result);
        throw;
    }
    return result;
}
