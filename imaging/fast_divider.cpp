#include "imaging/fast_divider.h"

#include "stream/exception.h"

namespace vek {

// The multiplier is 2^(32 + shift) / d rounded up, with the shift grown
// until that is exact for every 32-bit numerator; a multiplier that needs
// 33 bits keeps its top bit as the add flag.
fast_divider::fast_divider(uint32_t divisor)
{
    const uint32_t d = divisor;
    if (d == 0)
        throw integer_division_by_zero_exception();
    uint32_t add = 0;
    uint32_t p = 31;
    uint32_t q = 2147483647u / d;
    uint32_t r = 2147483647u - q * d;
    uint32_t t = 0;
    do {
        ++p;
        t = p == 32 ? 1 : 2 * t;
        if (r + 1 >= d - r) {
            if (q >= 2147483647u)
                add = 1;
            q = 2 * q + 1;
            r = 2 * r + 1 - d;
        } else {
            if (q >= 2147483648u)
                add = 1;
            q = 2 * q;
            r = 2 * r + 1;
        }
    } while (p < 64 && t < d - 1 - r);
    multiplier_ = q + 1;
    add_ = add;
    shift_ = p - 32;
}

}  // namespace vek
