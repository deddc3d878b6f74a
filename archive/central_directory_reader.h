#pragma once

#include "archive/end_of_central_directory.h"
#include "archive/work_account.h"
#include "archive/local_file_header.h"
#include "archive/member_place.h"
#include "archive/record_outcome.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>

namespace vek {

// Reads an archive through its central directory: finds the end record at
// the end of the stream (and the zip64 end record when the end record's
// fields are full), then takes the directory's entries in order, one per
// step, opening each member at its local header with the directory's
// sizes, method and flags. This reads what the walk from the first byte
// cannot: members written with a data descriptor, zip64 sizes, a program
// ahead of the archive. Every member with data becomes a zip_reader, named
// like the first-byte walk names it, so archives inside are walked the
// usual way. Every offset and size is checked against the stream's length
// before it is used.
class central_directory_reader {
public:
    // One directory entry as the directory states it, before its member is
    // looked at: enough to choose among entries and open the chosen later.
    struct entry {
        char name[local_file_header::max_name_length + 1];  // up to its first NUL
        uint32_t name_length;
        uint16_t flags;
        uint16_t method;
        uint64_t compressed_size;
        uint64_t uncompressed_size;
        uint64_t local_header_offset;
    };

    // The end record with the longest comment fits in this many bytes at
    // the end of the stream.
    static constexpr uint64_t end_search_size =
        end_of_central_directory::fixed_size + end_of_central_directory::max_comment_length;
    // Entries looked at in one archive, whatever its directory claims.
    static constexpr uint32_t max_entries = 65536;

    // Over the archive in stream, whose members are named after
    // archive_name and inflate from account. Members whose local header lies
    // before resume_offset are passed over: a walk from the first byte that
    // got that far has handed them out already.
    central_directory_reader(linked_ptr<vek::stream> stream, linked_array<char> archive_name,
                             linked_ptr<work_account> account, uint64_t resume_offset);
    ~central_directory_reader();
    central_directory_reader(const central_directory_reader&) = delete;
    central_directory_reader& operator=(const central_directory_reader&) = delete;

    // Looks for the end record and checks the directory it describes; done
    // once, later calls give the same answer. False when the stream has no
    // end record in its last end_search_size bytes. Throws
    // invalid_data_exception for a directory that cannot be right (outside
    // the stream, a zip64 record that is not there, more entries than its
    // size can hold) and passes on the stream's exceptions. The stream's
    // position is left as it was.
    bool locate();

    // One directory entry: member_opened with the reader of a member with
    // data, record_consumed for an entry passed over (no data, or before
    // resume_offset), stream_ended after the last entry, after
    // max_entries, or when there is no end record. A member that cannot be
    // read (encrypted, another method) is passed over, record_consumed with
    // the reason in the outcome. A damaged entry throws
    // invalid_data_exception (a name over 1024 bytes buffer_overflow_exception)
    // and is stepped again by a further call; a local header that is not
    // there or runs past the stream throws invalid_data_exception, and a
    // further call goes on with the next entry.
    record_outcome read_record();

    // The two halves of read_record, for a caller that picks members by
    // their directory entries. read_entry reads the next entry without
    // touching its member: false where read_record gives stream_ended, and
    // the same exceptions for a damaged entry. open gives what read_record
    // gives for that entry, and may be called for any entry this reader
    // read, in any order.
    bool read_entry(entry& e);
    record_outcome open(const entry& e);

    // Bytes locate read from the end of the stream looking for the end
    // record: the last KiB, and the whole search size only when the end
    // record is not in it.
    uint64_t bytes_searched() const noexcept { return searched; }
    // Bytes ahead of the archive that its offsets do not count (a program
    // in front, or whatever holds the archive at the stream's end); 0 until
    // located.
    uint64_t front_bytes() const noexcept { return prefix; }
    // Entries the directory claims; 0 until located.
    uint64_t total_entries() const noexcept { return entries; }

    // Whether the archive's own bytes are reached without inflating; its
    // stored members are then too (archive_entry::reached_directly).
    bool reached_directly = true;
    // The archive's own stored size, which bounds its members'
    // (archive_entry::stored_size).
    uint64_t stored_size = UINT64_MAX;
    // Where in the file the archive's bytes come from
    // (archive_entry::file_offset).
    uint64_t file_offset = 0;
    uint64_t file_extent = UINT64_MAX;
    // The archive's own place, which its members' places lie in.
    linked_ptr<const member_place> archive_place;

private:
    bool find_directory();
    bool find_end_record(uint64_t tail, uint64_t& end_at);
    uint32_t signature_at(uint64_t at);
    record_outcome open_member(const char* name_bytes, uint16_t flags, uint16_t method, uint64_t compressed,
                               uint64_t uncompressed, uint64_t local_offset);

    linked_ptr<vek::stream> stream;
    linked_array<char> name;
    linked_ptr<work_account> account;
    uint64_t resume_offset;

    bool located = false;
    bool found = false;
    uint64_t searched = 0;
    uint64_t stream_length = 0;
    uint64_t entries = 0;
    uint64_t directory_end = 0;  // where the directory's entries must end
    uint64_t prefix = 0;         // bytes ahead of the archive its offsets do not count
    uint64_t cursor = 0;         // next directory entry
    uint32_t entries_read = 0;
};

}  // namespace vek
