/*
 * Turns the headers of one libarchive_reader pass into archive entries. next() first drains inner,
 * the walk of a ZIP archive met earlier, then takes headers from the reader until one gives an
 * entry or another ZIP to walk. Entries draw their data from that same pass, so what has not been
 * read when next() moves the reader on can no longer be had. At the end of the pass next() returns
 * an empty pointer or throws, and tells the observer the reason at most once.
 */
#include "archive/libarchive_iterator.h"

#include "archive/libarchive_member.h"
#include "archive/little_endian.h"
#include "archive/local_file_header.h"
#include "archive/zip_reader.h"
#include "stream/caching_stream.h"
#include "stream/exception.h"

namespace vek {

namespace {

// Whether the entry's data begins with a ZIP local header; it is left at
// its start either way.
bool holds_zip(vek::stream& data)
{
    unsigned char bytes[4] = {};
    // Fewer than four bytes, from a short member or a refused read, count as no ZIP. The caching
    // stream keeps what was read, so the rewind asks nothing more of the pass.
    const uint64_t n = data.read(bytes, sizeof bytes);
    data.rewind();
    return n == sizeof bytes && little_endian_32(bytes) == local_file_header::signature_value;
}

}  // namespace

libarchive_iterator::libarchive_iterator(linked_ptr<libarchive_reader> pass, const linked_ptr<work_account>& work,
                                         uint64_t archive_stored_size) noexcept
    : reader(pass), account(work), stored_size(archive_stored_size)
{
}

libarchive_iterator::~libarchive_iterator() = default;

linked_ptr<archive_entry> libarchive_iterator::entry_of(const linked_ptr<libarchive_reader>& reader,
                                                        const libarchive_reader::member& m,
                                                        uint64_t archive_stored_size)
{
    const linked_ptr<readable> source(new libarchive_member(reader, m.ordinal));
    const linked_ptr<vek::stream> data(new caching_stream(source));
    const linked_ptr<archive_entry> entry(new archive_entry(data, m.name));
    // Far bytes cost reading everything before them.
    entry->reached_directly = false;
    // The declared size is only the header's word: 10 MB declared in a 2 MB archive gives 2 MB.
    entry->stored_size = m.declared_size < archive_stored_size ? m.declared_size : archive_stored_size;
    entry->place = linked_ptr<const member_place>(new member_place(linked_ptr<const member_place>(), m.ordinal));
    return entry;
}

linked_ptr<archive_entry> libarchive_iterator::next()
{
    for (;;) {
        if (!inner.empty()) {
            const linked_ptr<archive_entry> entry = inner->next();
            if (!entry.empty())
                return entry;
            inner.reset();
        }
        // Asked before the next header is read, since the inner walk draws on the same account and
        // may have spent it.
        if (account && account->ended() != walk_bound::none)
            break;
        libarchive_reader::member m;
        if (!reader->next(m))
            break;
        // The reader gives 0 for a size the header leaves out, so such a member is passed over
        // too.
        if (!m.regular_file || m.declared_size == 0)
            continue;
        if (m.encrypted || m.name_too_long) {
            if (observer_ != nullptr)
                observer_->passed_over(m.name, m.encrypted ? "encrypted" : "its name is longer than 1024 bytes");
            continue;
        }
        const linked_ptr<archive_entry> entry = entry_of(reader, m, stored_size);
        if (!holds_zip(*entry->stream))
            return entry;
        // The member sits one level below the file: its own members may nest
        // one level less deep.
        zip_archive_iterator* walk = new zip_archive_iterator(zip_archive_iterator::max_nesting - 1);
        inner = linked_ptr<zip_archive_iterator>(walk);
        walk->set_observer(observer_);
        const linked_ptr<zip_reader> zip(new zip_reader(entry->stream, entry->name, account));
        zip->reached_directly = false;
        zip->stored_size = entry->stored_size;
        zip->place = entry->place;
        walk->push(zip);
    }

    // The end: a bound spent, a refusal of memory, damage, or the last member.
    if (account && account->ended() != walk_bound::none) {
        if (observer_ != nullptr && !bound_told)
            observer_->bound_reached(account->ended(), linked_array<char>());
        bound_told = true;
        return linked_ptr<archive_entry>();
    }
    // A refused allocation can leave a failure text as well, so it is asked about before damage.
    // Later calls throw again but tell the observer nothing.
    if (reader->memory_refused()) {
        if (observer_ != nullptr && !bound_told)
            observer_->walk_refused(linked_array<char>(), "libarchive would hold more memory than the thumbnail allows");
        bound_told = true;
        throw out_of_memory_exception();
    }
    if (reader->failure() != nullptr) {
        if (observer_ != nullptr && !bound_told)
            observer_->walk_refused(linked_array<char>(), reader->failure());
        bound_told = true;
        throw invalid_data_exception();
    }
    // The pass ended plainly, but decompression was cut somewhere: the observer hears of it, while
    // the caller sees a normal end.
    if (account && account->inflate_cut() && observer_ != nullptr && !bound_told) {
        bound_told = true;
        observer_->bound_reached(walk_bound::inflated_bytes, linked_array<char>());
    }
    return linked_ptr<archive_entry>();
}

}  // namespace vek
