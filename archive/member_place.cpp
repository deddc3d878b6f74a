#include "archive/member_place.h"

namespace vek {

bool member_place::same(const linked_ptr<const member_place>& a, const linked_ptr<const member_place>& b) noexcept
{
    // A chain is as deep as the archives nest: a walk descends a bounded
    // number of levels.
    const member_place* x = a.get();
    const member_place* y = b.get();
    while (x != y) {
        if (x == nullptr || y == nullptr || x->local_header_offset != y->local_header_offset)
            return false;
        x = x->archive.get();
        y = y->archive.get();
    }
    return true;
}

}  // namespace vek
