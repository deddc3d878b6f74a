/*
 * Creates GDI bitmaps whose pixels the caller writes directly, with create_cleared_box taking its
 * row length from dib_row_stride and its memory from create_dib_section.
 */
#include "imaging/dib_section.h"

#include <cstring>

HBITMAP create_dib_section(LONG width, LONG height, WORD bit_count, void** pixels)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // positive: rows bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bit_count;
    info.bmiHeader.biCompression = BI_RGB;
    *pixels = nullptr;
    // With no file mapping given, GDI allocates the pixels itself, and DeleteObject on the bitmap
    // frees them.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, pixels, nullptr, 0);
    // A non-null result thus guarantees a pixel pointer, which the memset in create_cleared_box
    // relies on.
    if (bitmap != nullptr && *pixels == nullptr) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return bitmap;
}

uint32_t dib_row_stride(unsigned bit_count, uint32_t width)
{
    // Five pixels at 24 bits: (120 + 31) >> 3 is 18, masked down to 16 for 15 bytes of pixels.
    return uint32_t(((uint64_t(bit_count) * width + 31) >> 3) & ~uint64_t(3));
}

HBITMAP create_cleared_box(LONG width, LONG height, bool bgra, void** pixels, uint64_t& stride)
{
    stride = dib_row_stride(bgra ? 32 : 24, uint32_t(width));
    *pixels = nullptr;
    if (!bgra && stride > 0x7FFFFFFFu)
        return nullptr;
    HBITMAP box = create_dib_section(width, height, bgra ? 32 : 24, pixels);
    if (box != nullptr)
        std::memset(*pixels, bgra ? 0x00 : 0xFF, size_t(stride * uint64_t(uint32_t(height))));
    return box;
}
