#pragma once

// An archive whose deflated member inflates to a flood of empty end
// records: a few megabytes that would keep a walk stepping records for
// as long as its memory lasts.

#include "tests/archive/zip_builder.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zip_testing {

// The raw deflate of `records` empty end records (22 bytes each), made in
// pieces so that even hundreds of megabytes never sit in memory at once.
inline bytes deflated_end_records(uint64_t records)
{
    bytes record;
    append32(record, 0x06054b50);
    record.resize(22, 0);
    bytes piece;
    for (int i = 0; i < 4096; ++i)
        piece.insert(piece.end(), record.begin(), record.end());
    const uint64_t per_piece = 4096;

    z_stream z = {};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    bytes out;
    unsigned char buffer[65536];
    for (uint64_t left = records;;) {
        const uint64_t now = left < per_piece ? left : per_piece;
        left -= now;
        z.next_in = piece.data();
        z.avail_in = uInt(now * 22);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd(&z);
    return out;
}

// A deflated member flood.zip holding `records` empty end records, then
// the members after.
inline bytes record_flood(uint64_t records, const std::vector<zip_member>& after = {})
{
    zip_member flood;
    flood.name = "flood.zip";
    flood.method = 8;
    flood.data = deflated_end_records(records);
    flood.compressed_size = uint32_t(flood.data.size());
    const uint64_t inflated = records * 22;
    flood.uncompressed_size = inflated < 0xFFFFFFFFu ? uint32_t(inflated) : 0xFFFFFFFEu;
    std::vector<zip_member> members{flood};
    members.insert(members.end(), after.begin(), after.end());
    return zip_of(members);
}

}  // namespace zip_testing
