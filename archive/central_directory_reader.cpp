#include "archive/central_directory_reader.h"

#include "archive/central_file_header.h"
#include "archive/little_endian.h"
#include "archive/local_file_header.h"
#include "archive/member_name.h"
#include "archive/record_field.h"
#include "archive/zip64_end_locator.h"
#include "archive/zip64_end_of_central_directory.h"
#include "archive/zip64_extra_field.h"
#include "archive/zip_reader.h"
#include "stream/exception.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

namespace vek {

central_directory_reader::central_directory_reader(linked_ptr<vek::stream> stream, linked_array<char> archive_name,
                                                   linked_ptr<work_account> account, uint64_t resume_offset)
    : stream(stream), name(archive_name), account(account), resume_offset(resume_offset)
{
}

central_directory_reader::~central_directory_reader() = default;

// The four bytes at an offset as a signature; 0 where fewer are there.
uint32_t central_directory_reader::signature_at(uint64_t at)
{
    stream->position = int64_t(at);
    unsigned char bytes[4] = {};
    if (stream->read(bytes, sizeof bytes) != sizeof bytes)
        return 0;
    return little_endian_32(bytes);
}

bool central_directory_reader::locate()
{
    if (located)
        return found;
    const int64_t saved = stream->position;
    try {
        found = find_directory();
    } catch (...) {
        stream->position = saved;
        throw;
    }
    located = true;
    stream->position = saved;
    return found;
}

// Reads the stream's last `tail` bytes and looks for the end record in
// them, from the end backwards.
bool central_directory_reader::find_end_record(uint64_t tail, uint64_t& end_at)
{
    const uint64_t tail_start = stream_length - tail;
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size_t(tail)]);
    if (!bytes)
        throw out_of_memory_exception();
    stream->position = int64_t(tail_start);
    uint64_t got = 0;
    while (got < tail) {
        const uint64_t n = stream->read(bytes.get() + got, tail - got);
        if (n == 0)
            break;
        got += n;
    }
    searched += got;
    if (account)
        account->charge_record_bytes(got);
    if (got < end_of_central_directory::fixed_size)
        return false;
    for (uint64_t i = got - end_of_central_directory::fixed_size + 1; i-- > 0;) {
        if (little_endian_32(bytes.get() + i) != end_of_central_directory::signature_value)
            continue;
        const uint64_t comment = little_endian_16(bytes.get() + i + 20);
        if (tail_start + i + end_of_central_directory::fixed_size + comment <= stream_length) {
            end_at = tail_start + i;
            return true;
        }
    }
    return false;
}

bool central_directory_reader::find_directory()
{
    const int64_t length = stream->length;
    stream_length = length > 0 ? uint64_t(length) : 0;
    if (stream_length < end_of_central_directory::fixed_size)
        return false;

    // The end record is the last one whose comment still fits in the stream.
    // Most archives have no comment: the last KiB is looked at first.
    uint64_t end_at = 0;
    bool seen = false;
    for (const uint64_t window : {uint64_t(1024), end_search_size}) {
        const uint64_t tail = stream_length < window ? stream_length : window;
        if (tail <= searched)
            break;
        seen = find_end_record(tail, end_at);
        if (seen)
            break;
    }
    if (!seen)
        return false;

    stream->position = int64_t(end_at + 4);
    end_of_central_directory end;
    end.read(*stream, end_of_central_directory::signature_value);
    uint64_t total = end.total_entries;
    uint64_t size = end.directory_size;
    uint64_t offset = end.directory_offset;
    uint64_t records_start = end_at;  // the directory ends where the end records begin

    // Full fields send us to the zip64 end record, when a locator stands in
    // front of the end record; without one the fields mean what they say.
    const bool full = end.total_entries == end_of_central_directory::zip64_marker_16 ||
                      end.directory_size == end_of_central_directory::zip64_marker_32 ||
                      end.directory_offset == end_of_central_directory::zip64_marker_32;
    // The zip64 end records, when a locator stands in front of the end
    // record. Full fields take their values from them; either way the
    // directory ends where they begin. Without a locator the fields mean
    // what they say.
    if (end_at >= zip64_end_locator::fixed_size &&
        signature_at(end_at - zip64_end_locator::fixed_size) == zip64_end_locator::signature_value) {
        const uint64_t locator_at = end_at - zip64_end_locator::fixed_size;
        zip64_end_locator locator;
        locator.read(*stream, zip64_end_locator::signature_value);
        uint64_t zip64_at = locator.end_offset;
        const bool pointed = zip64_at <= locator_at &&
                             locator_at - zip64_at >= zip64_end_of_central_directory::fixed_size &&
                             signature_at(zip64_at) == zip64_end_of_central_directory::signature_value;
        // A program put in front without mending the offsets: the locator
        // counts from the archive's own start, and the record it means
        // stands right before it, further on than it says.
        const uint64_t before_locator = locator_at >= zip64_end_of_central_directory::fixed_size
                                            ? locator_at - zip64_end_of_central_directory::fixed_size
                                            : 0;
        const bool moved = !pointed && zip64_at < before_locator &&
                           signature_at(before_locator) == zip64_end_of_central_directory::signature_value;
        if (moved)
            zip64_at = before_locator;
        if (pointed || moved) {
            zip64_end_of_central_directory end64;
            end64.read(*stream, zip64_end_of_central_directory::signature_value);
            if (full) {
                total = end64.total_entries;
                size = end64.directory_size;
                offset = end64.directory_offset;
            }
            records_start = zip64_at;
        } else if (full) {
            throw invalid_data_exception();
        }
    }

    if (size > records_start)
        throw invalid_data_exception();
    // Where the offsets say, or right before the end records: a program put
    // in front of an archive without mending its offsets moves everything
    // by its length.
    const uint64_t directly_before = records_start - size;
    uint64_t start;
    if (offset <= records_start && size <= records_start - offset &&
        (total == 0 || signature_at(offset) == central_file_header::signature_value)) {
        start = offset;
        prefix = 0;
    } else if (offset < directly_before && total > 0 &&
               signature_at(directly_before) == central_file_header::signature_value) {
        start = directly_before;
        prefix = directly_before - offset;
    } else {
        throw invalid_data_exception();
    }
    // Every entry takes at least its fixed part.
    if (total > size / central_file_header::fixed_size)
        throw invalid_data_exception();

    entries = total;
    cursor = start;
    directory_end = start + size;
    return true;
}

record_outcome central_directory_reader::read_record()
{
    entry e;
    if (!read_entry(e))
        return {record_outcome::stream_ended, {}};
    return open(e);
}

record_outcome central_directory_reader::open(const entry& e)
{
    return open_member(e.name, e.flags, e.method, e.compressed_size, e.uncompressed_size, e.local_header_offset);
}

bool central_directory_reader::read_entry(entry& e)
{
    if (!located)
        locate();
    if (!found || entries_read >= entries || entries_read >= max_entries)
        return false;

    if (cursor > directory_end || directory_end - cursor < central_file_header::fixed_size)
        throw invalid_data_exception();
    stream->position = int64_t(cursor);
    const uint32_t signature = read_record_field<uint32_t>(*stream);
    if (signature != central_file_header::signature_value)
        throw invalid_data_exception();
    central_file_header header;
    header.read(*stream, signature);
    if (account)
        account->charge_record_bytes(central_file_header::fixed_size + header.name_length + header.extra_length);
    const uint64_t next = cursor + central_file_header::fixed_size + header.variable_size();
    if (next > directory_end)
        throw invalid_data_exception();
    if (header.name_length > local_file_header::max_name_length)
        throw buffer_overflow_exception();

    // The name ends at its first NUL, if any.
    std::memset(e.name, 0, size_t(header.name_length) + 1);
    if (header.name_length > 0 && stream->read(e.name, header.name_length) != header.name_length)
        throw read_fault_exception(read_fault_code);
    zip64_extra_field sizes;
    if (!sizes.read(*stream, header.extra_length, header.uncompressed_size, header.compressed_size,
                    header.local_header_offset))
        throw invalid_data_exception();

    cursor = next;
    ++entries_read;
    e.name_length = uint32_t(std::strlen(e.name));
    e.flags = header.flags;
    e.method = header.method;
    e.compressed_size = sizes.compressed_size;
    e.uncompressed_size = sizes.uncompressed_size;
    e.local_header_offset = sizes.local_header_offset;
    return true;
}

record_outcome central_directory_reader::open_member(const char* name_bytes, uint16_t flags, uint16_t method,
                                                     uint64_t compressed, uint64_t uncompressed,
                                                     uint64_t local_offset)
{
    // Directories and empty files: nothing to open, whatever else they say.
    if (compressed == 0)
        return {record_outcome::record_consumed, {}};
    if (local_offset > UINT64_MAX - prefix)
        throw invalid_data_exception();
    const uint64_t local_at = local_offset + prefix;
    if (local_at < resume_offset)
        return {record_outcome::record_consumed, {}};

    // A member that cannot be read is passed over: its size is known here.
    if (const char* why = zip_reader::unreadable(flags, method))
        return {record_outcome::record_consumed, {}, why, member_full_name(name, linked_array<char>(name_bytes))};

    if (local_at > stream_length || stream_length - local_at < local_file_header::fixed_size ||
        signature_at(local_at) != local_file_header::signature_value)
        throw invalid_data_exception();
    local_file_header local;
    local.read(*stream, local_file_header::signature_value);
    if (account)
        account->charge_record_bytes(local_file_header::fixed_size);
    if (const char* why = zip_reader::unreadable(local.flags, local_file_header::method_stored))
        return {record_outcome::record_consumed, {}, why, member_full_name(name, linked_array<char>(name_bytes))};
    const uint64_t data_start =
        local_at + local_file_header::fixed_size + local.name_length + uint64_t(local.extra_length);
    if (data_start > stream_length || compressed > stream_length - data_start)
        throw invalid_data_exception();

    return {record_outcome::member_opened,
            zip_reader::open_data(stream, reached_directly, stored_size, file_offset, file_extent,
                                  member_full_name(name, linked_array<char>(name_bytes)),
                                  data_start, compressed, method == local_file_header::method_deflated, uncompressed,
                                  account, archive_place, local_at)};
}

}  // namespace vek
