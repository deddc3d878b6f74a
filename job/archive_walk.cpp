/*
 * Chooses how an archive is read from its format and builds the iterator that walks it. Both kinds
 * of reader charge the same work account from the tries and are told the archive's stored length,
 * which bounds what they may spend. The iterator owns its reader, and the trace observes it.
 */
#include "job/archive_walk.h"

#include "archive/libarchive_iterator.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "job/library_allowance.h"

namespace job {

uint64_t stored_bytes_of(const vek::linked_ptr<vek::stream>& archive)
{
    // A negative length must not reach the cast, where -1 would become the largest uint64_t and
    // lift the bound.
    const int64_t length = archive->length;
    return length > 0 ? uint64_t(length) : 0;
}

vek::linked_ptr<vek::libarchive_reader> open_library_pass(const vek::linked_ptr<vek::stream>& archive,
                                                          const vek::archive_format& format, member_tries& tries)
{
    return open_library_pass(archive, format, tries, 0, 0);
}

vek::linked_ptr<vek::libarchive_reader> open_library_pass(const vek::linked_ptr<vek::stream>& archive,
                                                          const vek::archive_format& format, member_tries& tries,
                                                          uint64_t header_position, uint32_t ordinal)
{
    // Each pass gets an allowance of its own, drawn on the tries' codecs account and sized by the
    // stored bytes.
    const vek::linked_ptr<vek::held_memory> payer(new library_allowance(tries.codecs(), stored_bytes_of(archive)));
    return vek::linked_ptr<vek::libarchive_reader>(
        new vek::libarchive_reader(archive, format, tries.work(), payer, header_position, ordinal));
}

vek::linked_ptr<vek::archive_iterator> open_walk(const vek::linked_ptr<vek::stream>& archive, member_tries& tries)
{
    const vek::archive_format format = vek::archive_format::of(*archive);
    vek::linked_ptr<vek::archive_iterator> iterator;
    if (format.kind != vek::archive_format::zip_or_other) {
        if (tries.trace() != nullptr)
            tries.trace()->read_by_library(format.name());
        vek::libarchive_iterator* walk =
            new vek::libarchive_iterator(open_library_pass(archive, format, tries), tries.work(), stored_bytes_of(archive));
        // The iterator owns the walk from here; the raw pointer stays only to reach set_observer
        // on the derived type.
        iterator = vek::linked_ptr<vek::archive_iterator>(walk);
        walk->set_observer(tries.trace());
    } else {
        vek::zip_archive_iterator* walk = new vek::zip_archive_iterator();
        iterator = vek::linked_ptr<vek::archive_iterator>(walk);
        walk->set_observer(tries.trace());
        vek::zip_reader* file = new vek::zip_reader(archive, vek::linked_array<char>(), tries.work());
        // The walk must keep the reader pushed, as file is still used below.
        walk->push(vek::linked_ptr<vek::zip_reader>(file));
        // What the file holds bounds what its members may be charged for.
        file->stored_size = stored_bytes_of(archive);
    }
    return iterator;
}

}  // namespace job
