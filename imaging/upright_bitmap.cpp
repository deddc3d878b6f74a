/*
 * Makes a second DIB section, its sides exchanged where the orientation calls for it, and has
 * orient_pixels write the source's pixels into it.
 */
#include "imaging/upright_bitmap.h"

#include "imaging/dib_section.h"
#include "imaging/orientation.h"
#include "imaging/pixel_view.h"

#include <cstdint>
#include <cstring>

namespace {

int32_t bgr_stride(int32_t width)
{
    // Rounds three bytes a pixel up to a multiple of four: width 5 gives 15, and 18 & ~3 is 16.
    return int32_t((3 * uint32_t(width) + 3) & ~uint32_t(3));
}

}  // namespace

HBITMAP upright_bitmap(HBITMAP source, int orientation)
{
    DIBSECTION section;
    // Zeroed first because GetObjectW fills in less than the whole structure for a bitmap that is
    // no DIB section.
    std::memset(&section, 0, sizeof section);
    if (GetObjectW(source, sizeof section, &section) == 0 || section.dsBm.bmBits == nullptr)
        return nullptr;
    const int32_t w = section.dsBmih.biWidth;
    const int32_t h = section.dsBmih.biHeight;
    const WORD bit_count = section.dsBmih.biBitCount == 32 ? 32 : 24;
    if (w <= 0 || h <= 0)
        return nullptr;
    const bool swap = vek::orientation_swaps_sides(orientation);
    const int32_t uw = swap ? h : w;
    const int32_t uh = swap ? w : h;

    void* pixels = nullptr;
    HBITMAP result = create_dib_section(uw, uh, bit_count, &pixels);
    if (result == nullptr)
        return nullptr;
    const vek::pixel_view from = {static_cast<uint8_t*>(section.dsBm.bmBits), w, h, bgr_stride(w)};
    const vek::pixel_view to = {static_cast<uint8_t*>(pixels), uw, uh, bgr_stride(uw)};
    vek::orient_pixels(from, to, uint32_t(w), uint32_t(h), bit_count / 8, orientation);
    return result;
}
