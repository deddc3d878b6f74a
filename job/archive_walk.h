#pragma once

#include "archive/archive_format.h"
#include "archive/archive_iterator.h"
#include "archive/libarchive_reader.h"
#include "job/member_tries.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

namespace job {

// The walk in stored order over the archive in the stream, by what its
// first bytes hold: RAR, 7z and tar through libarchive, everything else
// through the ZIP reader (which also hands out a stream that is no archive
// as a picture). Its readers charge the tries' accounts; the trace hears
// how the archive is read.
vek::linked_ptr<vek::archive_iterator> open_walk(const vek::linked_ptr<vek::stream>& archive, member_tries& tries);

// One pass of libarchive over an archive of that format, charging the
// tries' work account, what the library holds paid from their decode
// account.
vek::linked_ptr<vek::libarchive_reader> open_library_pass(const vek::linked_ptr<vek::stream>& archive,
                                                          const vek::archive_format& format, member_tries& tries);
// The same beginning at the member whose headers start at header_position
// (libarchive_reader's pass from a member).
vek::linked_ptr<vek::libarchive_reader> open_library_pass(const vek::linked_ptr<vek::stream>& archive,
                                                          const vek::archive_format& format, member_tries& tries,
                                                          uint64_t header_position, uint32_t ordinal);

// The archive's stored bytes: its length, 0 when unknown.
uint64_t stored_bytes_of(const vek::linked_ptr<vek::stream>& archive);

}  // namespace job
