#pragma once

#include "stream/linked_ptr.h"

#include <cstdint>

namespace vek {

// Where a member lies: the offset of its local header in the archive that
// holds it, and that archive's own place, up to the outer stream, which has
// none. Entries that name the same local header (overlapping directory
// entries, a directory listed and then walked) have equal places, however
// they are named or reached, so a member can be told apart from a second
// naming of it.
class member_place {
public:
    member_place(linked_ptr<const member_place> archive, uint64_t local_header_offset) noexcept
        : archive(archive), local_header_offset(local_header_offset)
    {
    }

    // Whether two places are one; the outer stream (an empty place) is only
    // itself.
    static bool same(const linked_ptr<const member_place>& a, const linked_ptr<const member_place>& b) noexcept;

    // The place of the archive holding the member; empty at the top level.
    const linked_ptr<const member_place> archive;
    const uint64_t local_header_offset;
};

}  // namespace vek
