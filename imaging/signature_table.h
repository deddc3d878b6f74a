#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek {

// The signatures by which a machine's decoders know their pictures, in the
// order the platform tries the decoders, and what a member's first bytes
// and the most it can hold make of them: which decoder to make, whether the
// platform's own probe may read the member whole, or that nothing will
// decode it.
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

    // Start patterns that reach past this many bytes are never tested: the
    // decoders that have only such patterns claim nothing.
    static constexpr size_t max_head_size = 1024;
    // The probe tries every decoder, patterns at the end included, and so
    // reads a member to its end: only members up to this size get it.
    static constexpr uint64_t max_probe_size = uint64_t(16) << 20;

    // Adds the next decoder; patterns whose mask is not as long as their
    // bytes are dropped.
    void add_decoder(std::vector<pattern> patterns);
    size_t decoder_count() const { return decoders.size(); }

    // How many leading bytes the start patterns look at (at most
    // max_head_size).
    size_t head_size() const { return head; }

    // Whether a start pattern of decoder index holds in the first size bytes
    // of a member.
    bool claims(size_t index, const uint8_t* first_bytes, size_t size) const;

    // One decoder claims the member's first bytes: that one. Several: the
    // probe when the member can hold at most max_probe_size bytes (the
    // platform breaks such ties its own way), else the first. None: the
    // probe for such a small member, else refuse.
    choice choose(const uint8_t* first_bytes, size_t size, uint64_t size_bound) const;

private:
    std::vector<std::vector<pattern>> decoders;
    size_t head = 0;
};

}  // namespace vek
