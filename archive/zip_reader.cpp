#include "archive/zip_reader.h"

#include "archive/central_file_header.h"
#include "archive/end_of_central_directory.h"
#include "archive/inflate_reader.h"
#include "archive/little_endian.h"
#include "archive/local_file_header.h"
#include "archive/member_name.h"
#include "stream/caching_stream.h"
#include "stream/exception.h"
#include "stream/window_stream.h"

#include <cstring>

namespace vek {

zip_reader::zip_reader(linked_ptr<vek::stream> data, linked_array<char> entry_name)
    : zip_reader(data, entry_name, linked_ptr<work_account>(new work_account(max_inflated_size)))
{
}

zip_reader::zip_reader(linked_ptr<vek::stream> data, linked_array<char> entry_name,
                       linked_ptr<work_account> shared_account)
    : archive_entry(data, entry_name), offset(0), account(shared_account)
{
}

zip_reader::~zip_reader() = default;

record_outcome zip_reader::read_record()
{
    refusal = no_refusal;
    // Every step repositions: the members' streams share the stream beneath
    // and move its position.
    stream->position = int64_t(offset);

    unsigned char bytes[4] = {};
    if (stream->read(bytes, sizeof bytes) == 0)
        return {record_outcome::stream_ended, {}};
    // A short read leaves the high bytes 0, which matches no signature.
    if (account)
        account->charge_record_bytes(sizeof bytes);
    const uint32_t signature = little_endian_32(bytes);

    switch (signature) {
    case local_file_header::signature_value:
        return open_member(signature);
    case central_file_header::signature_value: {
        central_file_header header;
        header.read(*stream, signature);
        if (account)
            account->charge_record_bytes(central_file_header::fixed_size - 4);
        stream->skip(header.variable_size());
        offset = uint64_t(stream->position.get());
        return {record_outcome::record_consumed, {}};
    }
    case end_of_central_directory::signature_value: {
        end_of_central_directory record;
        record.read(*stream, signature);
        if (account)
            account->charge_record_bytes(end_of_central_directory::fixed_size - 4);
        stream->skip(record.comment_length);
        offset = uint64_t(stream->position.get());
        return {record_outcome::record_consumed, {}};
    }
    default:
        break;
    }

    // Past the first record an unknown signature is damage; at the very
    // start it means the stream is no archive and is itself the entry.
    if (offset != 0) {
        refusal = refused_unknown_record;
        throw invalid_data_exception();
    }
    stream->rewind();
    return {record_outcome::not_an_archive, {}};
}

record_outcome zip_reader::open_member(uint32_t signature)
{
    const uint64_t header_at = offset;
    local_file_header header;
    header.read(*stream, signature);
    if (account)
        account->charge_record_bytes(local_file_header::fixed_size - 4 + header.name_length);

    // Sizes that are not where they should be: the walk cannot go on past
    // this member.
    if (header.flags & local_file_header::flag_data_descriptor) {
        refusal = refused_data_descriptor;
        throw not_supported_exception();
    }
    if (header.uncompressed_size == local_file_header::zip64_size_marker) {
        refusal = refused_zip64_sizes;
        throw not_supported_exception();
    }
    if (header.name_length > local_file_header::max_name_length) {
        refusal = refused_long_name;
        throw buffer_overflow_exception();
    }

    // The name ends at its first NUL, if any.
    char name_bytes[local_file_header::max_name_length + 1];
    std::memset(name_bytes, 0, size_t(header.name_length) + 1);
    if (header.name_length > 0 && stream->read(name_bytes, header.name_length) != header.name_length)
        throw read_fault_exception(read_fault_code);
    const linked_array<char> member_name(name_bytes);

    // The extra field is not interpreted; how far the skip got does not
    // matter, the data's start is wherever the stream now is.
    stream->skip(header.extra_length);
    const uint64_t data_start = uint64_t(stream->position.get());
    offset = data_start + header.compressed_size;
    ++members_walked;

    // Directories and empty files: nothing to open, whatever the method.
    if (header.compressed_size == 0)
        return {record_outcome::record_consumed, {}};

    // A member that cannot be read is passed over by its size, like one
    // without data: a readable one after it may be the picture.
    if (const char* why = unreadable(header.flags, header.method))
        return {record_outcome::record_consumed, {}, why, member_full_name(name, member_name)};
    return {record_outcome::member_opened,
            open_data(stream, reached_directly, stored_size, file_offset, file_extent, member_full_name(name, member_name),
                      data_start,
                      header.compressed_size, header.method == local_file_header::method_deflated,
                      header.uncompressed_size, account, place, header_at)};
}

const char* zip_reader::unreadable(uint16_t flags, uint16_t method) noexcept
{
    if (flags & (local_file_header::flag_encrypted | local_file_header::flag_strong_encryption))
        return "encrypted";
    if (method != local_file_header::method_stored && method != local_file_header::method_deflated)
        return "compressed by a method other than stored and deflate";
    return nullptr;
}

linked_ptr<zip_reader> zip_reader::open_data(const linked_ptr<vek::stream>& archive, bool archive_reached_directly,
                                             uint64_t archive_stored_size, uint64_t archive_file_offset,
                                             uint64_t archive_file_extent,
                                             linked_array<char> name, uint64_t data_start, uint64_t size,
                                             bool deflated, uint64_t declared_size,
                                             const linked_ptr<work_account>& account,
                                             const linked_ptr<const member_place>& archive_place,
                                             uint64_t local_header_offset)
{
    linked_ptr<vek::stream> data;
    if (!deflated) {
        data = linked_ptr<vek::stream>(new window_stream(archive, data_start, size));
    } else {
        linked_ptr<readable> window(new window_stream(archive, data_start, size));
        // What inflates is kept in memory: never more than the member
        // declares, never more than the ceiling, and never more than the
        // walk has left; the account says who pays for the memory.
        linked_ptr<readable> inflated(new inflate_reader(window, inflate_limit(declared_size), account));
        data = linked_ptr<vek::stream>(new caching_stream(inflated, linked_ptr<cache_allowance>(account)));
    }
    const linked_ptr<zip_reader> member(new zip_reader(data, name, account));
    member->reached_directly = archive_reached_directly && !deflated;
    member->stored_size = size < archive_stored_size ? size : archive_stored_size;
    if (archive_reached_directly) {
        member->file_offset = archive_file_offset + data_start;
        member->file_extent = member->stored_size;
    } else {
        member->file_offset = archive_file_offset;
        member->file_extent = archive_file_extent;
    }
    member->place = linked_ptr<const member_place>(new member_place(archive_place, local_header_offset));
    return member;
}

}  // namespace vek
