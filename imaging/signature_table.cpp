#include "imaging/signature_table.h"

#include <utility>

namespace vek {

void signature_table::add_decoder(std::vector<pattern> patterns)
{
    std::vector<pattern> kept;
    for (pattern& p : patterns) {
        if (p.mask.size() != p.bytes.size())
            continue;
        if (!p.at_end && p.position <= max_head_size && p.bytes.size() <= max_head_size - p.position &&
            p.position + p.bytes.size() > head)
            head = size_t(p.position + p.bytes.size());
        kept.push_back(std::move(p));
    }
    decoders.push_back(std::move(kept));
}

bool signature_table::claims(size_t index, const uint8_t* first_bytes, size_t size) const
{
    for (const pattern& p : decoders.at(index)) {
        if (p.at_end || p.position > size || p.bytes.size() > size - p.position)
            continue;
        const uint8_t* at = first_bytes + p.position;
        size_t i = 0;
        while (i < p.bytes.size() && uint8_t(at[i] & p.mask[i]) == p.bytes[i])
            ++i;
        if (i == p.bytes.size())
            return true;
    }
    return false;
}

signature_table::choice signature_table::choose(const uint8_t* first_bytes, size_t size, uint64_t size_bound) const
{
    // Only the head is ever read, whatever the caller passes.
    if (size > head)
        size = head;
    const bool small = size_bound <= max_probe_size;
    size_t claimants = 0;
    size_t first = 0;
    for (size_t i = 0; i < decoders.size(); ++i) {
        if (!claims(i, first_bytes, size))
            continue;
        if (claimants++ == 0)
            first = i;
    }
    if (claimants == 1 || (claimants > 1 && !small))
        return {choice::decoder, first};
    return {small ? choice::probe : choice::refuse, 0};
}

}  // namespace vek
