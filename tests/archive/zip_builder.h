#pragma once

// Writes ZIP archives byte by byte for tests: local headers, data, central
// directory and end record, with every field open to tampering. Members can
// be stored or really deflated by zlib.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zip_testing {

using bytes = std::vector<uint8_t>;

inline bytes to_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

inline bytes concat(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Little-endian field writers, also the corrupter's tools.
inline void put16(bytes& out, size_t at, uint16_t value)
{
    out.at(at) = uint8_t(value);
    out.at(at + 1) = uint8_t(value >> 8);
}

inline void put32(bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.at(at + i) = uint8_t(value >> (8 * i));
}

inline void append16(bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void append32(bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Raw deflate (no zlib or gzip wrapper), as ZIP method 8 holds it. flush
// decides how the data ends: Z_FINISH for a complete stream, Z_SYNC_FLUSH for
// a byte-aligned cut that a further block can follow.
inline bytes raw_deflate(const bytes& content, int level = Z_DEFAULT_COMPRESSION, int flush = Z_FINISH)
{
    z_stream z = {};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    bytes out(deflateBound(&z, uLong(content.size())) + 16);
    z.next_in = const_cast<Bytef*>(content.data());
    z.avail_in = uInt(content.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, flush);
    deflateEnd(&z);
    if (result != (flush == Z_FINISH ? Z_STREAM_END : Z_OK))
        throw std::runtime_error("deflate");
    out.resize(z.total_out);
    return out;
}

inline uint32_t crc_of(const bytes& content)
{
    return uint32_t(crc32(0, content.data(), uInt(content.size())));
}

// Offsets of the fields in a local file header, for corrupting them.
namespace local_field {
constexpr size_t signature = 0, version = 4, flags = 6, method = 8, time_date = 10, crc = 14,
                 compressed_size = 18, uncompressed_size = 22, name_length = 26, extra_length = 28,
                 name = 30;
}

// One member as it will be written. The sizes follow the data unless a test
// sets them itself.
struct zip_member {
    std::string name;  // the name bytes, NULs included
    bytes data;        // what follows the header: the compressed data
    uint16_t version_needed = 20;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t time_date = 0x5A215C00;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    bytes extra;
};

inline zip_member stored(const std::string& name, const bytes& content)
{
    zip_member m;
    m.name = name;
    m.data = content;
    m.version_needed = 10;
    m.method = 0;
    m.crc = crc_of(content);
    m.compressed_size = uint32_t(content.size());
    m.uncompressed_size = uint32_t(content.size());
    return m;
}

inline zip_member stored(const std::string& name, const std::string& content)
{
    return stored(name, to_bytes(content));
}

inline zip_member deflated(const std::string& name, const bytes& content, int level = Z_DEFAULT_COMPRESSION)
{
    zip_member m;
    m.name = name;
    m.data = raw_deflate(content, level);
    m.method = 8;
    m.crc = crc_of(content);
    m.compressed_size = uint32_t(m.data.size());
    m.uncompressed_size = uint32_t(content.size());
    return m;
}

inline zip_member deflated(const std::string& name, const std::string& content)
{
    return deflated(name, to_bytes(content));
}

// A member's local header: the fixed fields, its name and its extra field;
// its data is the caller's to follow.
inline void append_local_header(bytes& out, const zip_member& m)
{
    append32(out, 0x04034b50);
    append16(out, m.version_needed);
    append16(out, m.flags);
    append16(out, m.method);
    append32(out, m.time_date);
    append32(out, m.crc);
    append32(out, m.compressed_size);
    append32(out, m.uncompressed_size);
    append16(out, uint16_t(m.name.size()));
    append16(out, uint16_t(m.extra.size()));
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), m.extra.begin(), m.extra.end());
}

// A member's central directory header, pointing at local_offset. By default
// made by Unix 3.0 for a regular file with mode 0644.
inline void append_central_header(bytes& out, const zip_member& m, uint32_t local_offset, uint16_t made_by = 0x031E,
                                  uint32_t external_attributes = 0x81A40000u)
{
    append32(out, 0x02014b50);
    append16(out, made_by);
    append16(out, m.version_needed);
    append16(out, m.flags);
    append16(out, m.method);
    append32(out, m.time_date);
    append32(out, m.crc);
    append32(out, m.compressed_size);
    append32(out, m.uncompressed_size);
    append16(out, uint16_t(m.name.size()));
    append16(out, uint16_t(m.extra.size()));
    append16(out, 0);  // comment
    append16(out, 0);  // disk
    append16(out, 0);  // internal attributes
    append32(out, external_attributes);
    append32(out, local_offset);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), m.extra.begin(), m.extra.end());
}

// The end of central directory record; disk goes into both disk numbers.
inline void append_end_record(bytes& out, uint16_t entries, uint32_t directory_size, uint32_t directory_offset,
                              const std::string& comment = std::string(), uint16_t disk = 0)
{
    append32(out, 0x06054b50);
    append16(out, disk);
    append16(out, disk);
    append16(out, entries);
    append16(out, entries);
    append32(out, directory_size);
    append32(out, directory_offset);
    append16(out, uint16_t(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
}

class zip_builder {
public:
    // Arbitrary bytes at this point: a stub ahead of the archive, junk
    // between records.
    zip_builder& raw(const bytes& data)
    {
        out.insert(out.end(), data.begin(), data.end());
        return *this;
    }

    zip_builder& add(const zip_member& m)
    {
        local_offsets.push_back(out.size());
        members.push_back(m);
        append_local_header(out, m);
        out.insert(out.end(), m.data.begin(), m.data.end());
        return *this;
    }

    // The central directory for every member added, then the end record.
    bytes finish(const std::string& comment = std::string())
    {
        const size_t directory_start = out.size();
        for (size_t i = 0; i < members.size(); ++i) {
            central_offsets.push_back(out.size());
            append_central_header(out, members[i], uint32_t(local_offsets[i]));
        }
        end_offset = out.size();
        append_end_record(out, uint16_t(members.size()), uint32_t(end_offset - directory_start),
                          uint32_t(directory_start), comment);
        return out;
    }

    // Where each local header, each central header and the end record begin.
    std::vector<size_t> local_offsets;
    std::vector<size_t> central_offsets;
    size_t end_offset = 0;

private:
    std::vector<zip_member> members;
    bytes out;
};

// An archive of the given members, with central directory and end record.
inline bytes zip_of(const std::vector<zip_member>& members)
{
    zip_builder b;
    for (const zip_member& m : members)
        b.add(m);
    return b.finish();
}

}  // namespace zip_testing
