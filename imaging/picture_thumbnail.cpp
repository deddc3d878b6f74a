#include "imaging/picture_thumbnail.h"

#include "imaging/decode_bitmap.h"
#include "imaging/scale_bitmap.h"

HBITMAP picture_thumbnail(IWICImagingFactory* factory, IStream* stream, thumbnail_size size, int32_t depth)
{
    HBITMAP decoded = decode_bitmap(factory, stream);
    if (decoded == nullptr)
        return nullptr;

    if (depth == 0) {
        DIBSECTION section = {};
        depth = GetObjectW(decoded, sizeof section, &section) != 0 ? section.dsBmih.biBitCount : 24;
    }
    HBITMAP result;
    try {
        result = scale_bitmap(decoded, size, depth);
    } catch (...) {
        DeleteObject(decoded);
        throw;
    }
    if (result != decoded)
        DeleteObject(decoded);
    return result;
}
