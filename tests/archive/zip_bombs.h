#pragma once

// Archives that hold huge runs of zeros in a few kilobytes, in the shapes
// hostile files take: one member declaring nearly 4 GiB, nested copies of
// it, overlapping directory entries, a large plain member first. They are
// built from a deflate block sequence that can be repeated as it stands,
// so nothing large is ever held while they are made.

#include "tests/archive/zip_builder.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zip_testing {

constexpr uint64_t mib = uint64_t(1) << 20;

// The largest uncompressed size a local header declares without meaning
// zip64 (0xFFFFFFFF).
constexpr uint32_t largest_declared_size = 0xFFFFFFFEu;

// Raw deflate of mebibytes * 1 MiB of zeros: one MiB ending in a full flush
// is a block sequence that can be repeated as it stands, and a final empty
// fixed block ends the stream.
inline bytes deflated_zeros(uint64_t mebibytes)
{
    static const bytes chunk = [] {
        z_stream z = {};
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
        const bytes zeros(mib);
        bytes out(deflateBound(&z, uLong(zeros.size())) + 64);
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(zeros.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int result = deflate(&z, Z_FULL_FLUSH);
        deflateEnd(&z);
        if (result != Z_OK)
            throw std::runtime_error("deflate");
        out.resize(z.total_out);
        return out;
    }();
    bytes out;
    out.reserve(size_t(chunk.size() * mebibytes + 2));
    for (uint64_t i = 0; i < mebibytes; ++i)
        out.insert(out.end(), chunk.begin(), chunk.end());
    out.push_back(0x03);  // final fixed block holding only its end code
    out.push_back(0x00);
    return out;
}

// A deflated member of zeros with a size of its own choosing in the header.
inline zip_member zeros_member(const std::string& name, uint64_t mebibytes, uint32_t declared)
{
    zip_member m;
    m.name = name;
    m.method = 8;
    m.data = deflated_zeros(mebibytes);
    m.compressed_size = uint32_t(m.data.size());
    m.uncompressed_size = declared;
    return m;
}

// 4095 MiB of zeros in one member that declares 0xFFFFFFFE bytes: about
// 4 MB of archive.
inline bytes huge_member_bomb()
{
    return zip_of({zeros_member("huge.bin", 4095, largest_declared_size)});
}

// A member holding an archive, deflated as writers do.
inline zip_member archive_member(const std::string& name, const bytes& archive)
{
    return deflated(name, archive, 9);
}

inline std::string hex_name(int i, const char* suffix)
{
    static const char digits[] = "0123456789abcdef";
    return std::string(1, digits[i & 15]) + suffix;
}

// A ZIP of 16 copies of a ZIP of 16 copies ... four levels around the
// archive of the 4 GiB member: 16^4 copies of it in tens of kilobytes, as
// every level's member is small enough for deflate to find the copy before.
inline bytes nested_bomb()
{
    bytes level = huge_member_bomb();
    for (int depth = 0; depth < 4; ++depth) {
        const zip_member inner = archive_member("0.zip", level);
        std::vector<zip_member> members;
        for (int i = 0; i < 16; ++i) {
            zip_member m = inner;
            m.name = hex_name(i, ".zip");
            members.push_back(m);
        }
        level = zip_of(members);
    }
    return level;
}

// One local header and its data named by `count` central directory entries
// at once: a reader of the directory meets count members sharing one data,
// a walk from the first byte meets one.
inline bytes overlapping_archive(const zip_member& member, int count)
{
    zip_builder b;
    b.add(member);
    bytes out = b.finish();
    // Rebuild the directory: every entry points at the one local header.
    const size_t directory_start = b.central_offsets.at(0);
    out.resize(directory_start);
    zip_member entry = member;
    entry.extra.clear();
    for (int i = 0; i < count; ++i) {
        entry.name = std::to_string(i) + "." + member.name;
        append_central_header(out, entry, 0);
    }
    const size_t end = out.size();
    append_end_record(out, uint16_t(count), uint32_t(end - directory_start), uint32_t(directory_start));
    return out;
}

// Three levels of overlapping archives, no data descriptors anywhere: 1000
// directory entries per level over one member, the innermost the 4 GiB
// member of zeros. A directory reader would see 10^9 members of 4 GiB.
inline bytes overlapping_bomb()
{
    bytes level = overlapping_archive(zeros_member("huge.bin", 4095, largest_declared_size), 1000);
    for (int depth = 0; depth < 2; ++depth)
        level = overlapping_archive(archive_member("level.zip", level), 1000);
    return level;
}

// A large member that is no picture ahead of a small one: 600 MiB of zeros
// declaring its true size, as a disk image or video would.
inline bytes large_plain_member_first()
{
    return zip_of({zeros_member("disk.img", 600, uint32_t(600 * mib)), stored("readme.txt", "read me")});
}

// 16 MiB of zeros declaring their true size: the most a member that no
// signature claims is read before it is refused.
inline bytes largest_probed_member()
{
    return zip_of({zeros_member("zeros.bin", 16, uint32_t(16 * mib))});
}

// Deflate data that inflates to nothing however long it is: empty stored
// blocks (5 bytes each: a block header, a length of 0 and its complement),
// then an empty final fixed block.
inline bytes empty_deflate_blocks(uint64_t size)
{
    bytes out;
    out.reserve(size_t(size + 2));
    while (out.size() + 5 <= size) {
        const uint8_t block[] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
        out.insert(out.end(), block, block + 5);
    }
    out.push_back(0x03);
    out.push_back(0x00);
    return out;
}

// The same in empty fixed-code blocks, 10 bits each: the most blocks a byte
// of input can hold, and the most inflate work per byte.
inline bytes empty_fixed_blocks(uint64_t size)
{
    bytes out;
    out.reserve(size_t(size + 2));
    uint32_t bits = 0;
    int held = 0;
    while (out.size() + 2 <= size) {
        bits |= uint32_t(0x2) << held;  // not final, fixed codes, then the 7-bit end code 0
        held += 10;
        while (held >= 8) {
            out.push_back(uint8_t(bits));
            bits >>= 8;
            held -= 8;
        }
    }
    bits |= uint32_t(0x3) << held;  // the final block, empty
    held += 10;
    while (held > 0) {
        out.push_back(uint8_t(bits));
        bits >>= 8;
        held -= 8;
    }
    return out;
}

// One deflated member of `size` bytes of empty blocks named `entries` times
// by the central directory; bit 3 on its local header sends the walk to the
// directory, whose entries all open the same data. No name ends in a
// picture's extension.
inline bytes empty_blocks_named_again(int entries, uint64_t size, bool fixed = false)
{
    zip_member m;
    m.name = "e.bin";
    m.method = 8;
    m.flags = 0x0008;
    m.data = fixed ? empty_fixed_blocks(size) : empty_deflate_blocks(size);
    m.compressed_size = uint32_t(m.data.size());
    m.uncompressed_size = largest_declared_size;
    return overlapping_archive(m, entries);
}

// 10,000 entries over 0.5 MiB of empty blocks: about 1 MB.
inline bytes empty_blocks_bomb() { return empty_blocks_named_again(10000, mib / 2); }

// The same in fixed-code blocks.
inline bytes empty_fixed_blocks_bomb() { return empty_blocks_named_again(10000, mib / 2, true); }

// 4,000 entries over 16 MiB of empty blocks, deflated inside an outer
// archive: tens of kilobytes.
inline bytes nested_empty_blocks_bomb()
{
    return zip_of({archive_member("inner.zip", empty_blocks_named_again(4000, 16 * mib))});
}

// A deflated archive whose directory entries each carry an extra field of
// 16,380 empty blocks of an unknown kind before their zip64 block, all over
// one stored member; bit 3 on its local header sends the walk to the
// directory. Each entry needs its zip64 block for its compressed size.
inline bytes extra_blocks_bomb(int entries = 512)
{
    zip_member m = stored("x.bin", "x");
    m.flags = 0x0008;
    zip_builder b;
    b.add(m);
    bytes inner = b.finish();
    const size_t directory_start = b.central_offsets.at(0);
    inner.resize(directory_start);
    zip_member entry = m;
    entry.compressed_size = 0xFFFFFFFFu;
    for (int i = 0; i < 16380; ++i) {
        append16(entry.extra, 0x9999);
        append16(entry.extra, 0);
    }
    append16(entry.extra, 0x0001);
    append16(entry.extra, 8);
    for (int i = 0; i < 8; ++i)
        entry.extra.push_back(i == 0 ? 1 : 0);
    for (int i = 0; i < entries; ++i) {
        entry.name = std::to_string(i) + ".bin";
        append_central_header(inner, entry, 0);
    }
    const size_t end = inner.size();
    append_end_record(inner, uint16_t(entries), uint32_t(end - directory_start), uint32_t(directory_start));
    return zip_of({archive_member("inner.zip", inner)});
}

// The bombs of zeros that hold no picture, for tests that run each alike.
struct zero_bomb {
    const char* what;
    bytes (*build)();
};

inline const zero_bomb zero_bombs[] = {
    {"one member declaring 4 GiB", huge_member_bomb},
    {"16^4 nested copies", nested_bomb},
    {"three levels of overlapping entries", overlapping_bomb},
    {"600 MiB plain member first", large_plain_member_first},
};

}  // namespace zip_testing
