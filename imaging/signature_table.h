#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek {

// The signatures by which a machine's decoders know their pictures, in the
// order the platform's probe tries the decoders, and what a member's first
// bytes and the most it can hold make of them. The probe stops at the first
// decoder that matches, but to test a pattern at a member's end, or far
// into it, it reads the member that far: for a deflated member that means
// inflating it. So a large member goes through the probe only when a
// decoder ahead of every such pattern claims its first bytes, is given
// straight to the first decoder that claims them otherwise, and is refused
// when none does.
class signature_table {
public:
    // Bytes that a decoder's pictures hold at a position counted from the
    // start or, at_end, back from the end. A byte matches when (byte & mask)
    // equals the pattern's byte.
    struct pattern {
        uint64_t position = 0;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> mask;
        bool at_end = false;
    };

    struct choice {
        enum kind_type { decoder, probe, refuse };
        kind_type kind;
        size_t index;  // the decoder, for kind decoder
    };

    // Start patterns that reach past this many bytes are never tested.
    static constexpr size_t max_head_size = 1024;
    // Members that can hold at most this many bytes always go through the
    // probe, which may read them whole.
    static constexpr uint64_t max_probe_size = uint64_t(16) << 20;

    // Adds the next decoder; patterns whose mask is not as long as their
    // bytes are dropped.
    void add_decoder(std::vector<pattern> patterns);
    size_t decoder_count() const { return decoders.size(); }

    // How many leading bytes the start patterns look at (at most
    // max_head_size).
    size_t head_size() const { return head; }

    // The first decoder with a pattern that the first bytes cannot decide
    // (at the end, or past max_head_size); decoder_count() when none has.
    size_t first_blind() const { return blind; }

    // Whether a start pattern of decoder index holds in the first size bytes
    // of a member.
    bool claims(size_t index, const uint8_t* first_bytes, size_t size) const;

    // The probe for a member of at most max_probe_size bytes. A larger one:
    // the probe when its first claimant comes before first_blind(), that
    // claimant when it comes later, refused when nothing claims it.
    choice choose(const uint8_t* first_bytes, size_t size, uint64_t size_bound) const;

private:
    std::vector<std::vector<pattern>> decoders;
    size_t head = 0;
    size_t blind = 0;
};

}  // namespace vek
