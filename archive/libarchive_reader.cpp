/*
 * Runs one libarchive pass over a stream and charges its cost to an account. next() pays for what
 * the library will decompress to get past the current member, then reads a header and makes its
 * member current; read() delivers that member's data. During both, libarchive calls back into
 * fill, skip and seek, which share the position and the block size, and in_data tells fill whether
 * its bytes serve member data or listing. Once end_pass has run, next() returns false.
 */
#include "archive/libarchive_reader.h"

#include "stream/exception.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>

namespace vek {

struct libarchive_reader::callbacks {
    static la_ssize_t read(struct archive*, void* self, const void** out)
    {
        return la_ssize_t(static_cast<libarchive_reader*>(self)->fill(out));
    }

    // Passing over the file's own bytes is a seek and costs nothing.
    static la_int64_t skip(struct archive*, void* self, la_int64_t request)
    {
        libarchive_reader& reader = *static_cast<libarchive_reader*>(self);
        if (request <= 0)
            return 0;
        const int64_t left = reader.length > reader.at ? reader.length - reader.at : 0;
        const int64_t step = request < left ? request : left;
        reader.at += step;
        reader.block = reader.first_block;
        return step;
    }

    static la_int64_t seek(struct archive*, void* self, la_int64_t offset, int whence)
    {
        libarchive_reader& reader = *static_cast<libarchive_reader*>(self);
        int64_t base = 0;
        switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = reader.at;
            break;
        case SEEK_END:
            base = reader.length;
            break;
        default:
            return ARCHIVE_FATAL;
        }
        // A target before the start or past the end is refused, while the end itself is allowed.
        // With length 1000, SEEK_END and an offset of -22 give 978.
        if ((offset < 0 && -offset > base) || offset > reader.length - base)
            return ARCHIVE_FATAL;
        reader.at = base + offset;
        reader.block = reader.first_block;
        return reader.at;
    }
};

libarchive_reader::libarchive_reader(linked_ptr<vek::stream> stream, archive_format format,
                                     linked_ptr<work_account> shared_account, linked_ptr<held_memory> library_payer)
    : libarchive_reader(stream, format, shared_account, library_payer, 0, 0)
{
}

libarchive_reader::libarchive_reader(linked_ptr<vek::stream> stream, archive_format format,
                                     linked_ptr<work_account> shared_account, linked_ptr<held_memory> library_payer,
                                     uint64_t header_position, uint32_t ordinal)
    : data(stream), kind(format), account(shared_account), payer(library_payer), memory(library_payer.get()),
      rar5_files(stream, shared_account, header_position > format.front_size ? header_position : 8)
{
    first_ordinal = ordinal;
    const int64_t size = data->length;
    length = size > 0 ? size : 0;
    // Positions from front on stand for the stream from resume_at on. With a front of 20 bytes, a
    // stream of 10000 and a header position of 6000, the library sees 4020 bytes, and its position
    // 20 is byte 6000 of the stream.
    if (header_position > format.front_size && uint64_t(length) > header_position) {
        front = format.front_size;
        resume_at = header_position;
        length = int64_t(front + (uint64_t(length) - resume_at));
    }
    library_memory::scope paying(memory);
    handle = archive_read_new();
    if (handle == nullptr)
        throw out_of_memory_exception();
    // Only the format the content showed: nothing else is parsed.
    switch (kind.kind) {
    case archive_format::rar4:
        archive_read_support_format_rar(handle);
        break;
    case archive_format::rar5:
        archive_read_support_format_rar5(handle);
        break;
    case archive_format::seven_zip:
        archive_read_support_format_7zip(handle);
        break;
    case archive_format::tar:
        archive_read_support_format_tar(handle);
        break;
    case archive_format::zip_or_other:
        break;
    }
    archive_read_set_read_callback(handle, &callbacks::read);
    archive_read_set_skip_callback(handle, &callbacks::skip);
    archive_read_set_seek_callback(handle, &callbacks::seek);
    archive_read_set_callback_data(handle, this);
    if (kind.kind == archive_format::zip_or_other) {
        end_pass(nullptr);
        return;
    }
    // Encrypted headers: there is nothing to list without the password.
    if (kind.headers_encrypted) {
        end_pass("the archive's headers are encrypted");
        return;
    }
    // The library may already read through fill here. in_data is false, so those bytes are charged
    // as record bytes.
    if (archive_read_open1(handle) != ARCHIVE_OK) {
        end_pass(archive_error_string(handle));
        return;
    }
    opened = true;
}

libarchive_reader::~libarchive_reader()
{
    // Freed in the body, while memory still exists: the library's blocks give their bytes back to
    // it.
    library_memory::scope paying(memory);
    archive_read_free(handle);
}

// The reason is copied because libarchive's text belongs to the handle, and it is cut to 159
// characters. The first reason stays, so a fault stored by read() is not overwritten.
void libarchive_reader::end_pass(const char* why) noexcept
{
    ended = true;
    data_ended = true;
    if (why != nullptr && failure_text == nullptr) {
        std::snprintf(failure_buffer, sizeof failure_buffer, "%s", why);
        failure_text = failure_buffer;
    }
}

bool libarchive_reader::pay_inflated(uint64_t count) noexcept
{
    if (count == 0)
        return true;
    if (!account)
        return true;
    if (account->ended() != walk_bound::none)
        return false;
    if (account->inflated_left() < count) {
        account->spend_inflated(count);
        account->inflate_refused();
        return false;
    }
    account->spend_inflated(count);
    return true;
}

// Decompressed only to be passed over: within the pass's own bound too.
bool libarchive_reader::pay_passed_over(uint64_t count) noexcept
{
    // passed_over never exceeds the maximum, so the subtraction cannot wrap. With 200 MiB already
    // passed over, a request for 100 MiB is refused, as only 56 MiB are left.
    if (count > max_passed_over - passed_over) {
        if (account) {
            account->spend_inflated(account->inflated_left());
            account->inflate_refused();
        }
        passed_over = max_passed_over;
        return false;
    }
    passed_over += count;
    return pay_inflated(count);
}

// The rest of the current member that the library decompresses to pass
// over it, paid before it does: every member of a solid RAR archive, and a
// 7z member once data has been read (before that, it decompresses the
// members passed over only when a later member of their block is read).
bool libarchive_reader::pay_for_skipping() noexcept
{
    if (!has_current || data_ended || current_size <= delivered)
        return true;
    const uint64_t rest = current_size - delivered;
    switch (kind.kind) {
    case archive_format::rar4:
    case archive_format::rar5:
        if (!kind.solid)
            return true;
        break;
    case archive_format::seven_zip:
        if (!data_started) {
            // The sum stops at the maximum instead of wrapping. Three members of 10 MiB passed
            // over before any data is read leave 30 MiB owed, which read() pays.
            owed = owed + rest < owed ? UINT64_MAX : owed + rest;
            return true;
        }
        break;
    default:
        return true;
    }
    if (!pay_passed_over(rest))
        return false;
    // The library reads packed input for this decompression during the header read; the credit
    // keeps fill from charging it again as record bytes.
    header_credit += rest;
    return true;
}

bool libarchive_reader::next(member& m)
{
    if (ended || !opened)
        return false;
    if (headers >= max_members) {
        end_pass(nullptr);
        return false;
    }
    if (account && !account->charge_steps(1)) {
        end_pass(nullptr);
        return false;
    }
    // Has to come before the state below is reset, as it needs the current member's size and
    // delivered count.
    if (!pay_for_skipping()) {
        end_pass(nullptr);
        return false;
    }
    // Cleared before the header is read, so that a failed read leaves no member current.
    has_current = false;
    data_ended = true;

    library_memory::scope paying(memory);
    struct archive_entry* entry = nullptr;
    const int result = archive_read_next_header(handle, &entry);
    if (result == ARCHIVE_EOF) {
        end_pass(nullptr);
        return false;
    }
    if (result < ARCHIVE_WARN || entry == nullptr) {
        end_pass(archive_error_string(handle));
        return false;
    }

    current = first_ordinal + headers++;
    current_header_position = uint64_t(archive_read_header_position(handle));
    // Back to the stream's own positions: with front 20 and resume_at 6000, 520 becomes 6500.
    if (resume_at > 0 && current_header_position >= front)
        current_header_position = current_header_position - front + resume_at;
    has_current = true;
    delivered = 0;
    current_size = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                       ? uint64_t(archive_entry_size(entry))
                       : 0;
    data_ended = false;

    m.ordinal = current;
    m.declared_size = current_size;
    // A type the header leaves unknown is a file, as a ZIP member is.
    const unsigned type = archive_entry_filetype(entry);
    m.regular_file = type != AE_IFDIR && type != AE_IFLNK;
    m.encrypted = archive_entry_is_data_encrypted(entry) != 0;
    bool rar5_encrypted = false;
    try {
        // Asked once for each RAR5 header, even one libarchive already calls encrypted, so that
        // both walks stay on the same member.
        if (kind.kind == archive_format::rar5 && rar5_files.next(rar5_encrypted) && rar5_encrypted)
            m.encrypted = true;
    } catch (const exception&) {
        // The stream failed: libarchive will find it so too.
    }
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr)
        name = archive_entry_pathname(entry);
    const size_t name_length = name != nullptr ? std::strlen(name) : 0;
    m.name_too_long = name_length > max_name_length;
    m.name = m.name_too_long ? linked_array<char>() : linked_array<char>(name);
    return true;
}

uint64_t libarchive_reader::remaining_bound(uint32_t ordinal) const noexcept
{
    if (!has_current || ordinal != current || data_ended)
        return 0;
    // With 1000 bytes declared, 300 delivered and 500 left in the account, the bound is 500. Owed
    // bytes are not taken off, so read() may give less.
    uint64_t bound = current_size > delivered ? current_size - delivered : 0;
    if (account && account->inflated_left() < bound)
        bound = account->inflated_left();
    return bound;
}

uint64_t libarchive_reader::read(uint32_t ordinal, void* out, uint64_t count)
{
    if (!has_current || ordinal != current || data_ended || count == 0)
        return 0;
    if (account && account->ended() != walk_bound::none)
        return 0;
    uint64_t wanted = count;
    // delivered never passes current_size, since each read asks for at most the rest, so the
    // subtraction cannot wrap.
    if (current_size - delivered < wanted)
        wanted = current_size - delivered;
    if (wanted == 0) {
        data_ended = true;
        return 0;
    }
    if (account && account->inflated_left() < wanted) {
        if (account->inflated_left() == 0) {
            account->inflate_refused();
            return 0;
        }
        wanted = account->inflated_left();
    }
    // Caps one call at 1 GiB, so that wanted fits size_t and the count fits the signed result
    // where these are 32 bits wide. The caller then gets a short read.
    if (wanted > (uint64_t(1) << 30))
        wanted = uint64_t(1) << 30;
    // The members the block holds before this one are decompressed first.
    if (owed > 0) {
        // The debt is cleared before it is paid, so it is charged once. Counting it in data_paid
        // keeps the input behind it from being taken for idle.
        const uint64_t due = owed;
        owed = 0;
        if (!pay_passed_over(due)) {
            data_ended = true;
            return 0;
        }
        data_paid += due;
    }
    data_started = true;
    if (delivered == 0)
        ++members_read;

    library_memory::scope paying(memory);
    in_data = true;
    const la_ssize_t n = archive_read_data(handle, out, size_t(wanted));
    in_data = false;
    if (n > 0) {
        delivered += uint64_t(n);
        data_paid += uint64_t(n);
        if (account)
            account->spend_inflated(uint64_t(n));
    }
    // Input that yields no data is paid for, or it would be free however
    // long it runs: a read that ends in a fault or at the member's end too.
    if (account) {
        // With one member read and 100 KiB paid, 164 KiB of input are free. At 200 KiB of input 36
        // KiB are charged; idle_charged remembers them, so that at 210 KiB only 10 KiB more are.
        const uint64_t free_input = data_paid + data_allowance * members_read;
        if (data_input > free_input + idle_charged) {
            const uint64_t idle = data_input - free_input - idle_charged;
            idle_charged += idle;
            // A refused charge stops later reads of this member, but bytes already obtained by
            // this one are still returned.
            if (!account->charge_idle_input(idle))
                data_ended = true;
        }
    }
    if (n <= 0) {
        data_ended = true;
        // A fault ends this member, not the pass: next() may still go on, while failure() keeps
        // the text.
        if (n < 0 && failure_text == nullptr) {
            std::snprintf(failure_buffer, sizeof failure_buffer, "%s", archive_error_string(handle));
            failure_text = failure_buffer;
        }
        return 0;
    }
    return uint64_t(n);
}

long long libarchive_reader::fill(const void** out)
{
    *out = buffer;
    if (account && account->ended() != walk_bound::none)
        return ARCHIVE_FATAL;
    // No exception may pass through libarchive's C code, so each one becomes a fatal result.
    try {
        // The front, then the stream from resume_at on.
        uint64_t wanted = block;
        uint64_t from = uint64_t(at);
        if (resume_at > 0) {
            // A read stops at the edge of the front: with front 20, the first read gives at most
            // 20 bytes, and the read at position 20 begins at resume_at.
            if (from < front)
                wanted = front - from < wanted ? front - from : wanted;
            else
                from = from - front + resume_at;
        }
        // Set before every read, because rar5_files is given the same stream and may move its
        // position.
        data->position = int64_t(from);
        // Small reads where the library has just passed over data: a header
        // follows, and a member's data after it is read in growing blocks.
        const uint64_t n = data->read(buffer, wanted);
        at += int64_t(n);
        block = block * 2 < sizeof buffer ? block * 2 : sizeof buffer;
        if (!account || n == 0)
            return (long long)n;
        if (in_data) {
            data_input += n;
        } else {
            // Listing reads headers, except what a solid block's
            // decompression of passed-over members was paid for.
            const uint64_t free_now = n < header_credit ? n : header_credit;
            header_credit -= free_now;
            if (n > free_now && !account->charge_record_bytes(n - free_now))
                return ARCHIVE_FATAL;
        }
        return (long long)n;
    } catch (const exception&) {
        return ARCHIVE_FATAL;
    } catch (...) {
        return ARCHIVE_FATAL;
    }
}


}  // namespace vek
