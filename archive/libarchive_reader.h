#pragma once

#include "archive/archive_format.h"
#include "archive/library_memory.h"
#include "archive/rar5_file_headers.h"
#include "archive/work_account.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>

struct archive;

namespace vek {

// One pass over a RAR, 7z or tar archive through libarchive, members in
// stored order. libarchive reads the stream through callbacks, and every
// byte is paid for from the thumbnail's work account: what it reads to
// list members as record bytes, what it decompresses as inflated bytes
// (delivered data, and the members it must decompress to pass over inside
// a solid block, charged before it does so), and input that yields no data
// as idle input. What it allocates is asked of the payer first
// (library_memory): a dictionary, a PPMd model or a window that the
// allowance does not cover is refused, and the member or the archive ends
// there.
//
// Members come one at a time: only the current member's data can be read,
// once, in order; moving to the next member ends it.
class libarchive_reader {
public:
    // Headers read per archive at most, whatever it holds.
    static constexpr uint32_t max_members = 65536;
    // Input a member may read beyond what it delivers without paying as
    // idle input: its coder's headers and the library's read-ahead into the
    // next header.
    static constexpr uint64_t data_allowance = uint64_t(64) << 10;
    // What one pass may decompress to pass over members inside a solid
    // block, within what the account allows: LZMA decodes at about half
    // the speed of inflate, so the pass past 256 MiB costs what inflating
    // the first try's share does.
    static constexpr uint64_t max_passed_over = uint64_t(256) << 20;
    // Longer names are passed over, as the ZIP reader refuses them.
    static constexpr uint32_t max_name_length = 1024;

    struct member {
        linked_array<char> name;
        uint32_t ordinal = 0;         // 0 for the first header of the archive
        uint64_t declared_size = 0;   // as the header states it
        bool regular_file = false;    // not a folder or a link
        bool encrypted = false;
        bool name_too_long = false;
    };

    // Over the archive in data, of the given format, charging account and
    // asking payer (empty: nobody limits what the library holds), which the
    // reader shares. Throws out_of_memory_exception when libarchive cannot
    // be set up.
    libarchive_reader(linked_ptr<vek::stream> data, archive_format format, linked_ptr<work_account> account,
                      linked_ptr<held_memory> payer);
    // A pass that begins at the member whose headers start at
    // header_position (as an earlier pass told it) and whose ordinal is
    // ordinal: libarchive reads the archive's own front (format.front_size
    // bytes: its marker and main header) and then the archive from there
    // on, as if the members before it were not there. Only for archives
    // that are not solid, where a member needs nothing before it.
    libarchive_reader(linked_ptr<vek::stream> data, archive_format format, linked_ptr<work_account> account,
                      linked_ptr<held_memory> payer, uint64_t header_position, uint32_t ordinal);
    ~libarchive_reader();
    libarchive_reader(const libarchive_reader&) = delete;
    libarchive_reader& operator=(const libarchive_reader&) = delete;

    // The next header; false at the end of the archive, at a bound or on
    // damage, and from then on. Never throws for what the archive holds.
    bool next(member& m);

    // Data of the member with the given ordinal while it is the current
    // one: at most count bytes, within its declared size and the account;
    // 0 at its end, on damage, once another member is current, or when the
    // account or the allowance refused more.
    uint64_t read(uint32_t ordinal, void* buffer, uint64_t count);
    // At most how many more bytes read may deliver for that member.
    uint64_t remaining_bound(uint32_t ordinal) const noexcept;

    // Where the current member's headers begin in the archive, for a later
    // pass that begins there.
    uint64_t header_position() const noexcept { return current_header_position; }

    // Why the pass ended early, in libarchive's words; null at a plain end.
    const char* failure() const noexcept { return failure_text; }
    // Whether what the library would hold was refused.
    bool memory_refused() const noexcept { return memory.refused(); }
    const archive_format& format() const noexcept { return kind; }

private:
    // libarchive's callbacks, with its own types.
    struct callbacks;
    friend struct callbacks;

    long long fill(const void** buffer);
    bool pay_for_skipping() noexcept;
    bool pay_inflated(uint64_t count) noexcept;
    bool pay_passed_over(uint64_t count) noexcept;
    void end_pass(const char* why) noexcept;

    linked_ptr<vek::stream> data;
    archive_format kind;
    linked_ptr<work_account> account;
    linked_ptr<held_memory> payer;
    library_memory memory;
    struct archive* handle = nullptr;
    // What libarchive sees: the stream, or its front and then the stream
    // from resume_at on, positions counted as if the two were one.
    int64_t length = 0;  // of what libarchive sees
    int64_t at = 0;      // where the next callback read begins
    uint64_t front = 0;      // bytes of the front
    uint64_t resume_at = 0;  // where the stream goes on after the front; 0 for the whole stream
    uint32_t first_ordinal = 0;
    uint64_t current_header_position = 0;

    bool opened = false;
    bool ended = false;
    const char* failure_text = nullptr;
    char failure_buffer[160] = {};
    uint32_t headers = 0;

    // The current member.
    uint32_t current = 0;
    bool has_current = false;
    uint64_t current_size = 0;
    uint64_t delivered = 0;
    bool data_ended = false;

    // Input read while the library lists members that is free: what a solid
    // block's decompression of passed-over members was charged for.
    uint64_t header_credit = 0;
    // While data is read: input read and what paid for it.
    bool in_data = false;
    uint64_t data_input = 0;
    uint64_t data_paid = 0;
    uint64_t idle_charged = 0;
    uint64_t members_read = 0;
    rar5_file_headers rar5_files;
    // 7z decompresses nothing to pass over members until data is read:
    // those members' sizes are owed then.
    bool data_started = false;
    uint64_t owed = 0;
    uint64_t passed_over = 0;  // paid for by pay_passed_over in this pass

    // What one callback read asks of the stream: first_block after a skip
    // or a seek, doubling up to the buffer's size as reading goes on.
    static constexpr uint64_t first_block = 4096;
    uint64_t block = first_block;
    unsigned char buffer[65536];
};

}  // namespace vek
