#pragma once

// A ZIP archive whose one deflated member inflates to the archive itself, so
// it holds itself at every depth. The deflate data is a self-reproducing
// program of two instructions, each exactly 5 bytes: "literal n" (a stored
// block of n bytes, its data following) and "repeat n" (a fixed-Huffman
// block copying the last n bytes). With the member's local header as prefix
// P and the end record as suffix S, the program
//
//   literal P+1 [P, literal P+1]    repeat P+1
//   literal 1 [repeat P+1]          literal 1 [literal 1]
//   literal 4 [repeat P+1, literal 1, literal 1, literal 4]    repeat 4
//   literal 4 [repeat 4, literal 4, repeat 4, literal 4]       repeat 4
//   literal 4 [repeat 4, literal 0, literal 0, literal S+1]    repeat 4
//   literal 0    literal 0
//   literal S+1 [repeat S+1, S]     repeat S+1
//
// (counts in instructions; P and S in bytes) outputs P, itself, then S.
// The walk needs no central directory, so the archive has none; its CRC is
// left 0, which the reader never checks.

#include "tests/archive/zip_builder.h"

#include <cassert>
#include <initializer_list>
#include <string>

namespace zip_testing {

class deflate_bits {
public:
    // Plain values go least significant bit first.
    void put(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            push(int((value >> i) & 1));
    }

    // Huffman codes go most significant bit first.
    void code(uint32_t value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            push(int((value >> i) & 1));
    }

    bytes take()
    {
        assert(used == 0);
        bytes done;
        done.swap(out);
        return done;
    }

private:
    void push(int bit)
    {
        if (used == 0)
            out.push_back(0);
        out.back() = uint8_t(out.back() | (bit << used));
        used = (used + 1) % 8;
    }

    bytes out;
    int used = 0;
};

inline bytes quine_literal(uint16_t n)
{
    bytes op{0x00};  // stored block, not final; its header pads to the byte
    append16(op, n);
    append16(op, uint16_t(~n));
    return op;
}

// Copies the last 20 bytes (4 instructions) as two copies of 10 at distance
// 20: 3 + 2 * (7 + 5 + 3) + 7 = 40 bits.
inline bytes quine_repeat_20()
{
    deflate_bits b;
    b.put(0, 1);  // not final
    b.put(1, 2);  // fixed Huffman
    for (int i = 0; i < 2; ++i) {
        b.code(264 - 256, 7);  // length 10
        b.code(8, 5);          // distances 17..24
        b.put(20 - 17, 3);
    }
    b.code(0, 7);  // end of block
    return b.take();
}

// Copies the last n bytes, n = 65 or 66, in one copy (3 + 10 + 10 + 7
// bits), then an empty fixed block (10 bits) fills the 5 bytes.
inline bytes quine_repeat_long(uint32_t n, bool final)
{
    assert(n == 65 || n == 66);
    deflate_bits b;
    b.put(0, 1);
    b.put(1, 2);
    b.code(276 - 256, 7);  // lengths 59..66
    b.put(n - 59, 3);
    b.code(12, 5);  // distances 65..96
    b.put(n - 65, 5);
    b.code(0, 7);
    b.put(final ? 1 : 0, 1);
    b.put(1, 2);
    b.code(0, 7);
    return b.take();
}

inline bytes zip_quine(const std::string& name = "quine.zip")
{
    // Prefix and suffix must each be 60 or 61 bytes for the 5-byte repeats.
    const size_t prefix_size = 60;
    const size_t suffix_size = 60;
    assert(30 + name.size() + 4 <= prefix_size);
    const size_t program_size = prefix_size + suffix_size + 150;
    const size_t total = prefix_size + program_size + suffix_size;

    bytes prefix;
    append32(prefix, 0x04034b50);
    append16(prefix, 20);
    append16(prefix, 0);
    append16(prefix, 8);
    append32(prefix, 0);
    append32(prefix, 0);  // crc
    append32(prefix, uint32_t(program_size));
    append32(prefix, uint32_t(total));
    append16(prefix, uint16_t(name.size()));
    const uint16_t extra_size = uint16_t(prefix_size - 30 - name.size());
    append16(prefix, extra_size);
    prefix.insert(prefix.end(), name.begin(), name.end());
    append16(prefix, 0xCAFE);  // an extra field nobody reads
    append16(prefix, uint16_t(extra_size - 4));
    prefix.resize(prefix_size, 0);

    bytes suffix;
    append32(suffix, 0x06054b50);
    append16(suffix, 0);
    append16(suffix, 0);
    append16(suffix, 1);
    append16(suffix, 1);
    append32(suffix, 0);
    append32(suffix, uint32_t(prefix_size + program_size));
    append16(suffix, uint16_t(suffix_size - 22));
    const std::string comment = "this archive holds itself...";
    suffix.insert(suffix.end(), comment.begin(), comment.end());
    suffix.resize(suffix_size, '.');

    const bytes lp = quine_literal(uint16_t(prefix_size + 5));
    const bytes rp = quine_repeat_long(uint32_t(prefix_size + 5), false);
    const bytes ls = quine_literal(uint16_t(suffix_size + 5));
    const bytes rs = quine_repeat_long(uint32_t(suffix_size + 5), true);
    const bytes l0 = quine_literal(0), l1 = quine_literal(5), l4 = quine_literal(20);
    const bytes r4 = quine_repeat_20();

    bytes program;
    for (const bytes* part : std::initializer_list<const bytes*>{&lp, &prefix, &lp, &rp,       //
                              &l1, &rp, &l1, &l1,           //
                              &l4, &rp, &l1, &l1, &l4, &r4,  //
                              &l4, &r4, &l4, &r4, &l4, &r4,  //
                              &l4, &r4, &l0, &l0, &ls, &r4,  //
                              &l0, &l0,                      //
                              &ls, &rs, &suffix, &rs})
        program.insert(program.end(), part->begin(), part->end());
    assert(program.size() == program_size);

    return concat(concat(prefix, program), suffix);
}

}  // namespace zip_testing
