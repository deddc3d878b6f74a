/*
 * Builds the ordered signature list and keeps head and blind in step with it, so that choose can
 * route a large member from its first head bytes alone.
 */
#include "imaging/signature_table.h"

#include <utility>

namespace vek {

void signature_table::add_decoder(std::vector<pattern> patterns)
{
    // Taken before the push: blind equals decoders.size() until a blind decoder comes. After two
    // plain decoders it is 2, and it stays 2, the new index, when a blind third is added.
    const bool seen_blind = blind < decoders.size();
    bool is_blind = false;
    std::vector<pattern> kept;
    for (pattern& p : patterns) {
        if (p.mask.size() != p.bytes.size())
            continue;
        // The position is compared first so that the subtraction cannot wrap. Four bytes at 1020
        // end at 1024 and still count; five make the decoder blind.
        const bool in_head = !p.at_end && p.position <= max_head_size && p.bytes.size() <= max_head_size - p.position;
        if (in_head && p.position + p.bytes.size() > head)
            head = size_t(p.position + p.bytes.size());
        is_blind = is_blind || !in_head;
        kept.push_back(std::move(p));
    }
    decoders.push_back(std::move(kept));
    if (!seen_blind && !is_blind)
        blind = decoders.size();
}

bool signature_table::claims(size_t index, const uint8_t* first_bytes, size_t size) const
{
    for (const pattern& p : decoders.at(index)) {
        // Testing the position first keeps size - p.position from wrapping.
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
    if (size_bound <= max_probe_size)
        return {choice::probe, 0};
    // Only the head is ever read, whatever the caller passes.
    if (size > head)
        size = head;
    for (size_t i = 0; i < decoders.size(); ++i) {
        if (claims(i, first_bytes, size))
            return i < blind ? choice{choice::probe, 0} : choice{choice::decoder, i};
    }
    return {choice::refuse, 0};
}

}  // namespace vek
