#include "imaging/thumbnail_fit.h"

namespace vek {

thumbnail_fit fit_thumbnail(int32_t sw, int32_t sh, thumbnail_size box, int32_t depth)
{
    thumbnail_fit fit = {false, 0, 0, 0, 0};
    if (box.cx <= 0 || box.cy <= 0 || depth == 0)
        return fit;
    // An empty source would divide by zero below; there is nothing to reduce.
    if (sw <= 0 || sh <= 0)
        return fit;
    if (sw <= box.cx && sh <= box.cy)
        return fit;

    fit.new_bitmap = true;
    // 64-bit products: a side times a box side can exceed 32 bits.
    const int64_t w = int64_t(sw) * box.cy / sh;  // the width at the box's full height
    if (box.cx > w) {
        fit.dw = int32_t(w);
        fit.dh = box.cy;
    } else {
        fit.dw = box.cx;
        fit.dh = int32_t(int64_t(sh) * box.cx / sw);
    }
    // A picture far thinner than the box keeps a row or column: a blank
    // thumbnail would be cached as if it were the picture.
    if (fit.dw < 1)
        fit.dw = 1;
    if (fit.dh < 1)
        fit.dh = 1;
    // An odd margin leaves its extra column right of the picture and, rows
    // being bottom-up, its extra row above it.
    fit.dx = (box.cx - fit.dw) / 2;
    fit.dy = (box.cy - fit.dh) / 2;
    return fit;
}

}  // namespace vek
