/*
 * Has GDI make an uncompressed bitmap and hands back both its handle and its pixel pointer, or
 * neither.
 */
#include "imaging/dib_section.h"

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
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, pixels, nullptr, 0);
    // The caller sees only null and could not free the handle, so it is deleted here.
    if (bitmap != nullptr && *pixels == nullptr) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return bitmap;
}
