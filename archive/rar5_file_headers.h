#pragma once

#include "archive/work_account.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>
#include <memory>

namespace vek {

// Walks the blocks of a RAR 5 archive by their sizes, file header after
// file header, to tell which members are encrypted: libarchive passes over
// a file's encryption record without a word, and would hand out the
// encrypted bytes as the member's data. The headers read are charged as
// record bytes.
class rar5_file_headers {
public:
    // From the block at offset on: the first after the marker, or the
    // headers of a member a pass begins at.
    rar5_file_headers(linked_ptr<vek::stream> data, linked_ptr<work_account> account, uint64_t offset = 8) noexcept
        : data(data), account(account), offset(offset)
    {
    }

    // Whether the walk stopped at a block that cannot be right, or short
    // of the end-of-archive block.
    bool damaged() const noexcept { return ended && !end_found; }

    // Header bytes looked at per block at most; an encryption record
    // further in is not seen.
    static constexpr uint32_t max_header_read = 65536;
    static constexpr uint32_t max_name_length = 1024;

    // What a file header says, as far as listing members goes.
    struct file {
        uint64_t block_offset = 0;   // where its block begins
        uint64_t unpacked_size = 0;
        bool folder = false;
        bool encrypted = false;
        bool size_unknown = false;
        // The name as stored (UTF-8, "/" between folders), when it fits.
        uint32_t name_length = 0;
        bool name_too_long = false;
        char name[max_name_length + 1] = {};
    };

    // The next file header: true, with what it says; false at the end of
    // the archive or where a block cannot be right (damaged() then says
    // which).
    bool next(file& f);
    bool next(bool& encrypted);

private:
    linked_ptr<vek::stream> data;
    linked_ptr<work_account> account;
    uint64_t offset;
    bool ended = false;
    bool end_found = false;
    std::unique_ptr<unsigned char[]> header;  // max_header_read bytes, made at the first call
};

}  // namespace vek
