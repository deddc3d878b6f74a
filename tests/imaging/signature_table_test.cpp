/*
 * Checks how a signature table turns the first bytes of a file and a bound on its size into one of
 * three answers: probe, a particular decoder, or refuse. One test runs a list of heads and bounds
 * through choose on a shared sample table. The others grow a table step by step, watching how far
 * head_size asks to read, or give it a malformed pattern. Decoders are identified by the order in
 * which they were added.
 */
#include "imaging/signature_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using table = vek::signature_table;
using choice = table::choice;

// An empty mask stands for one in which every bit counts. Bytes and mask are copied by length, so
// zeros inside them survive.
table::pattern at(uint64_t position, const std::string& bytes, const std::string& mask = std::string(),
                  bool at_end = false)
{
    table::pattern p;
    p.position = position;
    p.bytes.assign(bytes.begin(), bytes.end());
    if (mask.empty())
        p.mask.assign(bytes.size(), 0xFF);
    else
        p.mask.assign(mask.begin(), mask.end());
    p.at_end = at_end;
    return p;
}

std::vector<uint8_t> head_of(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Decoders in the order a platform lists them, shaped like the ones
// measured here: plain signatures, two decoders that can claim the same
// bytes, one with a footer the first bytes cannot decide, and decoders
// after it.
table sample_table()
{
    // The indices expected further down are these positions, so a decoder inserted ahead of others
    // shifts them.
    table t;
    t.add_decoder({at(0, "GIF87a"), at(0, "GIF89a")});  // 0
    t.add_decoder({at(0, "\x89PNG\r\n\x1A\n")});        // 1
    t.add_decoder({at(0, "BM")});                       // 2
    t.add_decoder({at(0, "BMx")});                      // 3: ties with 2
    // A footer, and a header whose second byte must be 1 and whose third
    // has bit 3 free.
    t.add_decoder({at(18, "FOOTER", "", true), at(0, std::string("\0\x01\x01", 3), std::string("\0\xFF\xF7", 3))});  // 4
    t.add_decoder({at(0, std::string("II*\0", 4)), at(0, std::string("MM\0*", 4))});  // 5
    t.add_decoder({at(0, std::string("\0\0\x01\0", 4))});                           // 6
    t.add_decoder({at(0, std::string("II*\0X", 5))});                                // 7: ties with 5
    return t;
}

TEST(signature_table, chooses_by_the_size_and_the_first_bytes)
{
    const table t = sample_table();
    // Decoder 4 is the first with a pattern at the end. With a large bound, a claim by decoders 0
    // to 3 gives probe, and one found only from 4 on names its decoder.
    ASSERT_EQ(t.first_blind(), 4u);
    const uint64_t small = table::max_probe_size;
    const uint64_t large = table::max_probe_size + 1;
    struct row {
        const char* what;
        std::string head;
        uint64_t bound;
        choice::kind_type kind;
        size_t index;
    };
    // The two mask rows turn on the third byte: 0x09 & 0xF7 is 0x01, which matches, while 0x03 &
    // 0xF7 stays 0x03, which does not. The leading 0x07 is masked out.
    const row rows[] = {
        {"small: always the probe", std::string(18, '\0'), small, choice::probe, 0},
        {"small and claimed late", std::string("II*\0xyz", 7), small, choice::probe, 0},
        {"empty", "", 0, choice::probe, 0},
        {"claimed ahead of the footer: the probe stops there", "\x89PNG\r\n\x1A\n....", large, choice::probe, 0},
        {"second pattern of a decoder", "GIF89a...", large, choice::probe, 0},
        {"two claimants ahead of the footer", "BMx.....", large, choice::probe, 0},
        {"claimed after the footer: that decoder", std::string("MM\0*xyz", 7), large, choice::decoder, 5},
        {"two claimants after it: the first", std::string("II*\0X..", 8), large, choice::decoder, 5},
        {"claimed after it, alone", std::string("\0\0\x01\0....", 8), large, choice::decoder, 6},
        {"the footer's decoder, by its header", std::string("\x07\x01\x09rest", 7), large, choice::decoder, 4},
        {"a masked bit that counts", std::string("\x07\x01\x03rest", 7), large, choice::refuse, 0},
        {"nothing claims", std::string(18, '\0'), large, choice::refuse, 0},
        {"nothing claims, unknown size", std::string(18, '\0'), UINT64_MAX, choice::refuse, 0},
        {"shorter than the signature", "\x89PNG", large, choice::refuse, 0},
        {"a footer alone claims nothing", "xxxxxxxxxxxxxxxxxxFOOTER", large, choice::refuse, 0},
    };
    for (const row& r : rows) {
        const std::vector<uint8_t> head = head_of(r.head);
        const choice c = t.choose(head.data(), head.size(), r.bound);
        EXPECT_EQ(c.kind, r.kind) << r.what;
        // Rows expecting probe or refuse hold 0 as a filler, so their index is not compared.
        if (r.kind == choice::decoder) {
            EXPECT_EQ(c.index, r.index) << r.what;
        }
    }
}

TEST(signature_table, reads_only_as_far_as_start_patterns_reach)
{
    table t;
    EXPECT_EQ(t.head_size(), 0u);
    t.add_decoder({at(0, "ab")});
    EXPECT_EQ(t.head_size(), 2u);
    EXPECT_EQ(t.first_blind(), 1u);  // none: the count
    // Three bytes at 6 reach to 9. first_blind stays 1, but now as this decoder's index instead of
    // the count.
    t.add_decoder({at(6, "xyz"), at(1000, "far", "", true)});  // ends are never read
    EXPECT_EQ(t.head_size(), 9u);
    EXPECT_EQ(t.first_blind(), 1u);
    // A signature reaching past the head's bound is never tested.
    t.add_decoder({at(table::max_head_size - 1, "zz")});
    EXPECT_EQ(t.head_size(), 9u);
    // Two bytes from max_head_size - 2 end exactly on the bound, so they still count.
    t.add_decoder({at(table::max_head_size - 2, "zz")});
    EXPECT_EQ(t.head_size(), table::max_head_size);
    // The decoder whose only pattern is out of reach keeps its place, index 2.
    EXPECT_EQ(t.decoder_count(), 4u);
    EXPECT_EQ(t.first_blind(), 1u);

    // Bytes past the head are not looked at even when the caller has them.
    std::vector<uint8_t> head(table::max_head_size + 2, 'q');
    // These are the very bytes decoder 2 wants; decoder 3, starting one byte earlier, sees "qz"
    // and does not match either.
    head[table::max_head_size - 1] = 'z';
    head[table::max_head_size] = 'z';
    EXPECT_FALSE(t.claims(2, head.data(), table::max_head_size));
    EXPECT_EQ(t.choose(head.data(), head.size(), UINT64_MAX).kind, choice::refuse);
}

TEST(signature_table, drops_patterns_whose_mask_does_not_fit)
{
    table t;
    table::pattern broken = at(0, "PK");
    // One mask byte is left for two pattern bytes.
    broken.mask.pop_back();
    t.add_decoder({broken});
    EXPECT_EQ(t.head_size(), 0u);
    EXPECT_FALSE(t.claims(0, reinterpret_cast<const uint8_t*>("PK"), 2));
}

}  // namespace
