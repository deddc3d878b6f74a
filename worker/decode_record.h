#pragma once

#include <cstdint>

namespace worker {

// What travels on the pipe between the handler and a decode worker: fixed
// records, each naming its kind first. The bytes a data record answers with,
// and the rows of a result, are in the section the two share (a pipe under
// Wine moves bytes at a fraction of a memory copy's speed). The handler
// answers every read and size record before the worker goes on, so at most
// one request is open on a pipe and the section is never used twice at once.
struct decode_record {
    enum kind : uint32_t {
        ready = 1,  // worker: started, its section mapped
        decode,     // handler: decode the member served through reads
        read,       // worker: count bytes of the member from offset
        size,       // worker: the member's size
        data,       // handler: the answer to read (count bytes in the section) or size (value)
        result,     // worker: the decode's end
        section,    // handler: a section of value bytes for a result too large for the shared one
    };

    // The codecs a request is for; another decoder gets a value of its own.
    enum decoder_kind : uint32_t { wic = 1 };

    // The result's status beyond S_OK (the rows are in the section) and
    // S_FALSE (no picture).
    static constexpr int32_t needs_section = 2;

    uint32_t what = 0;
    uint32_t count = 0;    // read: bytes wanted; data: bytes in the section
    int32_t status = 0;    // data: the member stream's HRESULT; result: see above
    uint32_t decoder = 0;  // decode: decoder_kind
    int32_t cx = 0;        // decode: the box; result: the thumbnail's width
    int32_t cy = 0;        // decode: the box; result: the thumbnail's height
    int32_t depth = 0;     // decode: the depth asked for; result: its bit count
    uint32_t reserved = 0;
    uint64_t offset = 0;  // read: where in the member
    uint64_t value = 0;   // decode: a TIFF directory's reach; size: the size;
                          // result: bytes of rows; section: the handle in the worker
    uint64_t bound = 0;   // decode: the member's size bound
};

// A decode record's bound when the member's stream could not give one.
constexpr uint64_t no_size_bound = UINT64_MAX;

// The largest read a worker asks for in one record.
constexpr uint32_t max_transfer = 1u << 20;

// The size of the section every worker is given at start; larger results
// get one of their own.
constexpr uint64_t shared_section_bytes = uint64_t(4) << 20;

}  // namespace worker
