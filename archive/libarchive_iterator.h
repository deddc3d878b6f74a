#pragma once

#include "archive/archive_entry.h"
#include "archive/archive_iterator.h"
#include "archive/libarchive_reader.h"
#include "archive/walk_observer.h"
#include "archive/zip_archive_iterator.h"
#include "stream/linked_ptr.h"

#include <cstdint>

namespace vek {

// Walks a RAR, 7z or tar archive in stored order through one pass of a
// libarchive_reader: each member with data is an entry, named as stored and
// placed by its ordinal, so that a second pass names the same member by
// the same place. A member that is a ZIP archive is walked in place, as
// inside a ZIP archive, within the same nesting bound; RAR, 7z and tar
// archives inside are entries like any other member. Folders, links and
// empty members are passed over silently; encrypted members and names too
// long are passed over and told.
class libarchive_iterator : public archive_iterator {
public:
    // The pass over archive_stream, whose stored bytes are stored_size.
    libarchive_iterator(linked_ptr<libarchive_reader> reader, const linked_ptr<work_account>& account,
                        uint64_t stored_size) noexcept;
    ~libarchive_iterator() override;

    // Raises invalid_data_exception where the archive is damaged (and the
    // walk cannot go on), out_of_memory_exception when what the library
    // would hold was refused, and what a ZIP walk inside raises. A bound of
    // the account ends the walk as if the archive held nothing more.
    linked_ptr<archive_entry> next() override;

    void set_observer(walk_observer* observer) noexcept { observer_ = observer; }

    // The entry of the current member of a pass: its data read through the
    // reader and kept as read, so that it can be sought back in. Its stored
    // bytes are at most the archive's.
    static linked_ptr<archive_entry> entry_of(const linked_ptr<libarchive_reader>& reader,
                                              const libarchive_reader::member& m, uint64_t archive_stored_size);

private:
    linked_ptr<libarchive_reader> reader;
    linked_ptr<work_account> account;
    uint64_t stored_size;
    linked_ptr<zip_archive_iterator> inner;
    walk_observer* observer_ = nullptr;
    bool bound_told = false;
};

}  // namespace vek
