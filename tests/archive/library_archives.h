#pragma once

// RAR, 7z and tar archives made byte by byte from the formats' public
// descriptions, for the tests of the archives read through libarchive.

#include "tests/archive/zip_builder.h"

#include <lzma.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace library_testing {

using zip_testing::bytes;
using zip_testing::crc_of;

inline void append_le(bytes& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// ---- tar -------------------------------------------------------------

struct tar_member {
    std::string name;
    bytes content;
    char type = '0';
    // pax records ("path" and the like) written in an 'x' header before it.
    std::vector<std::pair<std::string, std::string>> pax;
    bool gnu_long_name = false;  // the name in a ././@LongLink 'L' header
};

inline tar_member tar_file(const std::string& name, const bytes& content) { return {name, content, '0', {}, false}; }

inline void put_octal(bytes& header, size_t at, size_t width, uint64_t value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + (value & 7)));
        value >>= 3;
    } while (value != 0);
    while (digits.size() < width - 1)
        digits.insert(digits.begin(), '0');
    std::memcpy(&header[at], digits.data(), width - 1);
    header[at + width - 1] = 0;
}

inline void append_tar_header(bytes& out, const std::string& name, uint64_t size, char type, bool gnu)
{
    bytes header(512, 0);
    std::memcpy(&header[0], name.data(), name.size() < 100 ? name.size() : 100);
    put_octal(header, 100, 8, 0644);
    put_octal(header, 108, 8, 0);
    put_octal(header, 116, 8, 0);
    put_octal(header, 124, 12, size);
    put_octal(header, 136, 12, 0);
    header[156] = uint8_t(type);
    std::memcpy(&header[257], gnu ? "ustar  " : "ustar\0" "00", 8);
    std::memset(&header[148], ' ', 8);
    uint32_t sum = 0;
    for (uint8_t b : header)
        sum += b;
    put_octal(header, 148, 7, sum);
    header[155] = ' ';
    out.insert(out.end(), header.begin(), header.end());
}

inline void append_tar_data(bytes& out, const bytes& data)
{
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + (512 - data.size() % 512) % 512, 0);
}

inline bytes tar_of(const std::vector<tar_member>& members)
{
    bytes out;
    for (const tar_member& m : members) {
        if (!m.pax.empty()) {
            std::string records;
            for (const auto& r : m.pax) {
                const std::string body = " " + r.first + "=" + r.second + "\n";
                // The length counts its own digits.
                size_t length = body.size() + 1;
                while (std::to_string(length).size() + body.size() != length)
                    ++length;
                records += std::to_string(length) + body;
            }
            append_tar_header(out, "PaxHeader", records.size(), 'x', false);
            append_tar_data(out, bytes(records.begin(), records.end()));
        }
        if (m.gnu_long_name) {
            bytes name(m.name.begin(), m.name.end());
            name.push_back(0);
            append_tar_header(out, "././@LongLink", name.size(), 'L', true);
            append_tar_data(out, name);
        }
        append_tar_header(out, m.name, m.content.size(), m.type, m.gnu_long_name);
        append_tar_data(out, m.content);
    }
    out.resize(out.size() + 1024, 0);
    return out;
}

// ---- RAR 4, stored -----------------------------------------------------

struct rar_member {
    std::string name;
    bytes content;
    bool encrypted = false;
    // What the header states as the unpacked size, when not the content's.
    uint64_t stated_size = UINT64_MAX;
    uint32_t dictionary_bits = 0;  // RAR 5: 128 KiB << bits
};

inline rar_member rar_file(const std::string& name, const bytes& content) { return {name, content, false, UINT64_MAX, 0}; }

inline void append_rar4_block(bytes& out, bytes block)  // block from its type byte on
{
    const uint32_t crc = crc_of(block);
    append_le(out, crc & 0xffff, 2);
    out.insert(out.end(), block.begin(), block.end());
}

// main_flags: 0x0008 solid, 0x0080 headers encrypted.
inline bytes rar4_of(const std::vector<rar_member>& members, uint16_t main_flags = 0)
{
    bytes out = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x00};
    bytes main = {0x73};
    append_le(main, main_flags, 2);
    append_le(main, 13, 2);
    append_le(main, 0, 6);
    append_rar4_block(out, main);
    for (const rar_member& m : members) {
        bytes file = {0x74};
        const uint16_t flags = uint16_t(0x8000 | (m.encrypted ? 0x0004 : 0) | ((main_flags & 0x0008) && &m != &members[0] ? 0x0010 : 0));
        append_le(file, flags, 2);
        append_le(file, 32 + m.name.size(), 2);
        append_le(file, m.content.size(), 4);
        append_le(file, m.stated_size != UINT64_MAX ? m.stated_size : m.content.size(), 4);
        file.push_back(3);  // Unix
        append_le(file, crc_of(m.content), 4);
        append_le(file, 0x5a210000, 4);  // a DOS time
        file.push_back(20);
        file.push_back(0x30);  // stored
        append_le(file, m.name.size(), 2);
        append_le(file, 0100644u << 0, 4);
        file.insert(file.end(), m.name.begin(), m.name.end());
        append_rar4_block(out, file);
        out.insert(out.end(), m.content.begin(), m.content.end());
    }
    bytes end = {0x7b};
    append_le(end, 0x4000, 2);
    append_le(end, 7, 2);
    append_rar4_block(out, end);
    return out;
}

// ---- RAR 5, stored -----------------------------------------------------

inline void append_vint(bytes& out, uint64_t value)
{
    do {
        uint8_t b = uint8_t(value & 0x7f);
        value >>= 7;
        if (value != 0)
            b |= 0x80;
        out.push_back(b);
    } while (value != 0);
}

// A block from its type on; its size and CRC are put in front.
inline void append_rar5_block(bytes& out, const bytes& body)
{
    bytes sized;
    append_vint(sized, body.size());
    sized.insert(sized.end(), body.begin(), body.end());
    append_le(out, crc_of(sized), 4);
    out.insert(out.end(), sized.begin(), sized.end());
}

// archive_flags: 0x0004 solid. headers_encrypted writes an archive
// encryption header and nothing that could be listed.
inline bytes rar5_of(const std::vector<rar_member>& members, uint64_t archive_flags = 0, bool headers_encrypted = false)
{
    bytes out = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};
    if (headers_encrypted) {
        bytes crypt;
        append_vint(crypt, 4);  // type
        append_vint(crypt, 0);  // flags
        append_vint(crypt, 0);  // version
        append_vint(crypt, 0);  // encryption flags
        crypt.push_back(15);    // KDF count
        crypt.resize(crypt.size() + 16, 0x5a);  // salt
        append_rar5_block(out, crypt);
        out.resize(out.size() + 64, 0xa5);  // what would follow, encrypted
        return out;
    }
    bytes main;
    append_vint(main, 1);
    append_vint(main, 0);
    append_vint(main, archive_flags);
    append_rar5_block(out, main);
    bool first = true;
    for (const rar_member& m : members) {
        bytes extra;
        if (m.encrypted) {
            bytes record;
            append_vint(record, 1);  // encryption
            append_vint(record, 0);  // version
            append_vint(record, 0);  // flags
            record.push_back(15);
            record.resize(record.size() + 32, 0x5a);  // salt, IV
            append_vint(extra, record.size());
            extra.insert(extra.end(), record.begin(), record.end());
        }
        bytes file;
        append_vint(file, 2);  // type
        append_vint(file, 0x0002 | (extra.empty() ? 0 : 0x0001));
        if (!extra.empty())
            append_vint(file, extra.size());
        append_vint(file, m.content.size());
        append_vint(file, 0x0004);  // the data's CRC32 follows
        append_vint(file, m.stated_size != UINT64_MAX ? m.stated_size : m.content.size());
        append_vint(file, 0100644);
        append_le(file, crc_of(m.content), 4);
        const uint64_t solid = (archive_flags & 0x0004) && !first ? 0x40 : 0;
        append_vint(file, (uint64_t(m.dictionary_bits) << 10) | solid);  // stored
        append_vint(file, 1);  // Unix
        append_vint(file, m.name.size());
        file.insert(file.end(), m.name.begin(), m.name.end());
        file.insert(file.end(), extra.begin(), extra.end());
        append_rar5_block(out, file);
        out.insert(out.end(), m.content.begin(), m.content.end());
        first = false;
    }
    bytes end;
    append_vint(end, 5);
    append_vint(end, 0);
    append_vint(end, 0);
    append_rar5_block(out, end);
    return out;
}

// ---- 7z, one solid LZMA2 block ------------------------------------------

// A 7z NUMBER: the first byte's high bits count the bytes after it.
inline void append_7z_number(bytes& out, uint64_t value)
{
    int extra = 0;
    while (extra < 8 && value >= (uint64_t(1) << (7 * (extra + 1))))
        ++extra;
    if (extra == 8) {
        out.push_back(0xff);
        append_le(out, value, 8);
        return;
    }
    const uint8_t mask = uint8_t(0xff00 >> extra);
    out.push_back(uint8_t(mask | (value >> (8 * extra))));
    append_le(out, value, extra);
}

// LZMA2 chunks that give count zeros: one chunk of 2 MiB of zeros made
// once, which resets the dictionary and so can be repeated, and
// uncompressed chunks for the rest.
class lzma2_writer {
public:
    static constexpr uint64_t zeros_chunk = uint64_t(2) << 20;

    lzma2_writer()
    {
        lzma_options_lzma options;
        lzma_lzma_preset(&options, 1);
        options.dict_size = 1 << 20;
        lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        const bytes zeros(zeros_chunk, 0);
        bytes encoded(zeros_chunk, 0);
        size_t written = 0;
        if (lzma_raw_buffer_encode(filters, nullptr, zeros.data(), zeros.size(), encoded.data(), &written,
                                   encoded.size()) != LZMA_OK)
            throw std::runtime_error("lzma2 encoder");
        // One chunk and the end marker.
        if (written < 2 || encoded[0] < 0xe0 || encoded[written - 1] != 0)
            throw std::runtime_error("lzma2 chunk");
        chunk.assign(encoded.begin(), encoded.begin() + long(written - 1));
    }

    void zeros(uint64_t count)
    {
        for (; count >= zeros_chunk; count -= zeros_chunk)
            stream.insert(stream.end(), chunk.begin(), chunk.end());
        raw(bytes(size_t(count), 0));
    }

    void raw(const bytes& data)
    {
        for (size_t at = 0; at < data.size();) {
            const size_t n = data.size() - at < 65536 ? data.size() - at : 65536;
            stream.push_back(0x01);  // uncompressed, dictionary reset
            stream.push_back(uint8_t((n - 1) >> 8));
            stream.push_back(uint8_t(n - 1));
            stream.insert(stream.end(), data.begin() + long(at), data.begin() + long(at + n));
            at += n;
        }
    }

    bytes finish()
    {
        bytes out = stream;
        out.push_back(0);
        return out;
    }

private:
    bytes chunk;
    bytes stream;
};

struct seven_zip_file {
    std::string name;  // ASCII
    bytes content;
    uint64_t zeros = 0;  // or this many zeros, compressed
};

// One solid block holding every file in order, packed by the coder; the
// header is not compressed.
inline bytes seven_zip_block(const std::vector<seven_zip_file>& files, const bytes& packed, const bytes& coder)
{
    uint64_t total = 0;
    for (const seven_zip_file& f : files)
        total += f.zeros > 0 ? f.zeros : f.content.size();

    bytes header = {0x01, 0x04};  // header, main streams
    header.push_back(0x06);       // pack info
    append_7z_number(header, 0);
    append_7z_number(header, 1);
    header.push_back(0x09);
    append_7z_number(header, packed.size());
    header.push_back(0x00);
    header.push_back(0x07);  // unpack info
    header.push_back(0x0b);
    append_7z_number(header, 1);
    header.push_back(0x00);  // not external
    append_7z_number(header, 1);  // one coder
    header.insert(header.end(), coder.begin(), coder.end());
    header.push_back(0x0c);
    append_7z_number(header, total);
    header.push_back(0x00);
    header.push_back(0x08);  // substreams
    header.push_back(0x0d);
    append_7z_number(header, files.size());
    header.push_back(0x09);
    for (size_t i = 0; i + 1 < files.size(); ++i)
        append_7z_number(header, files[i].zeros > 0 ? files[i].zeros : files[i].content.size());
    header.push_back(0x00);
    header.push_back(0x00);  // end of main streams
    header.push_back(0x05);  // files
    append_7z_number(header, files.size());
    bytes names = {0x00};  // not external
    for (const seven_zip_file& f : files) {
        for (char c : f.name) {
            names.push_back(uint8_t(c));
            names.push_back(0);
        }
        names.push_back(0);
        names.push_back(0);
    }
    header.push_back(0x11);
    append_7z_number(header, names.size());
    header.insert(header.end(), names.begin(), names.end());
    header.push_back(0x00);  // end of files
    header.push_back(0x00);  // end of header

    bytes start;
    append_le(start, packed.size(), 8);
    append_le(start, header.size(), 8);
    append_le(start, crc_of(header), 4);
    bytes out = {'7', 'z', 0xbc, 0xaf, 0x27, 0x1c, 0, 4};
    append_le(out, crc_of(start), 4);
    out.insert(out.end(), start.begin(), start.end());
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), header.begin(), header.end());
    return out;
}

// LZMA2; dictionary_code is its property byte (37: 1.5 GiB).
inline bytes seven_zip_of(const std::vector<seven_zip_file>& files, uint8_t dictionary_code = 16)
{
    lzma2_writer writer;
    for (const seven_zip_file& f : files) {
        if (f.zeros > 0)
            writer.zeros(f.zeros);
        else
            writer.raw(f.content);
    }
    // Id size 1 with properties, LZMA2, one property byte.
    return seven_zip_block(files, writer.finish(), {0x21, 0x21, 0x01, dictionary_code});
}

// Deflate, its data behind empty_blocks empty stored blocks that inflate
// to nothing; cut, the data is left out and the stream ends in the blocks.
inline bytes seven_zip_deflated(const std::vector<seven_zip_file>& files, size_t empty_blocks, bool cut = false)
{
    bytes packed;
    for (size_t i = 0; i < empty_blocks; ++i)
        packed.insert(packed.end(), {0x00, 0x00, 0x00, 0xff, 0xff});
    bytes content;
    for (const seven_zip_file& f : files)
        content.insert(content.end(), f.content.begin(), f.content.end());
    const bytes deflated = zip_testing::raw_deflate(content);
    if (!cut)
        packed.insert(packed.end(), deflated.begin(), deflated.end());
    return seven_zip_block(files, packed, {0x03, 0x04, 0x01, 0x08});
}

}  // namespace library_testing
