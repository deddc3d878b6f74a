#pragma once

#include "archive/archive_entry.h"
#include "archive/work_account.h"
#include "archive/record_outcome.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>

namespace vek {

// An entry read as a ZIP archive: it walks the records of its own stream
// from the first byte in file order, never using the central directory.
// Every member with data becomes a zip_reader of its own, named after the
// member; a reader whose stream holds no ZIP record is a plain entry.
// A reader and every reader opened beneath it inflate from one account.
class zip_reader : public archive_entry {
public:
    // Ceiling on what one deflated member may inflate to, whatever its
    // header declares, and on what one walk inflates in all: the
    // decompressed bytes are held in memory.
    static constexpr uint64_t max_inflated_size = uint64_t(512) << 20;

    // How much a deflated member that declares the given uncompressed size
    // may inflate to.
    static constexpr uint64_t inflate_limit(uint64_t declared_size)
    {
        return declared_size < max_inflated_size ? declared_size : max_inflated_size;
    }

    // The reader of a member named name whose data lies at data_start in
    // archive, size bytes long: those bytes when stored; when
    // deflated, what they inflate to, kept in memory, up to
    // inflate_limit(declared_size) and within the account, which the member
    // shares and which pays for the memory kept. Its bytes are reached
    // directly when the archive's are and it is stored; its stored size is
    // size, at most the archive's; its bytes come from the file's at its
    // data when the archive's are reached directly, otherwise from where the
    // archive's come from (archive_entry::file_offset). Its place is its local header's offset in the
    // archive at archive_place.
    static linked_ptr<zip_reader> open_data(const linked_ptr<vek::stream>& archive, bool archive_reached_directly,
                                            uint64_t archive_stored_size, uint64_t archive_file_offset,
                                            uint64_t archive_file_extent,
                                            linked_array<char> name, uint64_t data_start, uint64_t size,
                                            bool deflated, uint64_t declared_size,
                                            const linked_ptr<work_account>& account,
                                            const linked_ptr<const member_place>& archive_place,
                                            uint64_t local_header_offset);

    // Why a member with these flags and method cannot be read (encrypted,
    // another compression method), in words; null when it can.
    static const char* unreadable(uint16_t flags, uint16_t method) noexcept;

    // A root reader with a fresh account of max_inflated_size.
    zip_reader(linked_ptr<vek::stream> data, linked_array<char> entry_name);
    // A reader inflating from the given account, which its members share.
    // Once the account is spent, deflated data ends there as if truncated.
    zip_reader(linked_ptr<vek::stream> data, linked_array<char> entry_name,
               linked_ptr<work_account> shared_account);
    ~zip_reader() override;

    // Reads the record at offset. A member that cannot be read (encrypted,
    // another method) is passed over by its size and told in the outcome.
    // Throws not_supported_exception (sizes after the data, zip64 sizes),
    // buffer_overflow_exception, invalid_data_exception or
    // read_fault_exception for records it cannot go on with, and passes on
    // whatever the streams beneath throw.
    record_outcome read_record();

    // Where the next record begins in this reader's stream; 0 until the
    // first record has been read.
    uint64_t offset;
    // What the walk this reader belongs to may still inflate.
    linked_ptr<work_account> account;

    // Why the last step refused to go on, for a walk that may read the
    // archive another way; every step sets it. A failure of the streams
    // beneath, or a record cut short, leaves no_refusal.
    enum refusal_kind {
        no_refusal,
        refused_data_descriptor,
        refused_zip64_sizes,
        refused_long_name,
        refused_unknown_record,  // past the first record
    };
    refusal_kind refusal = no_refusal;
    // Local headers walked past so far, members without data included; a
    // refused one is not among them, so it is member members_walked + 1.
    uint32_t members_walked = 0;

private:
    record_outcome open_member(uint32_t signature);
};

}  // namespace vek
