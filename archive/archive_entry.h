#pragma once

#include "archive/member_place.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <cstdint>

namespace vek {

// A named stream of bytes: a member found in an archive, or a whole stream
// that turned out to be no archive.
class archive_entry {
public:
    archive_entry(linked_ptr<vek::stream> data, linked_array<char> entry_name);
    archive_entry(const archive_entry&) = delete;
    archive_entry& operator=(const archive_entry&) = delete;
    virtual ~archive_entry();

    // Shared: a member's stream is built on the stream of the archive that
    // holds it.
    linked_ptr<vek::stream> stream;
    // The full name, members of nested archives joined with "/"; the empty
    // name has no buffer.
    linked_array<char> name;
    // Whether the stream's bytes are read where they lie, stored at every
    // level down to the file: reaching far into it then costs no more than
    // reading near its start. False for a deflated member and everything
    // inside one, whose far bytes cost inflating all before them.
    bool reached_directly = true;
    // How many of the stream's bytes really lie in the file: a member's
    // compressed size, never more than that of the member holding it, so a
    // member cannot claim more by declaring sizes. The bottom stream's owner
    // sets it to the file's length; unknown until then.
    uint64_t stored_size = UINT64_MAX;
    // Where in the file the stream's bytes come from: from file_offset,
    // file_extent bytes. For a member reached directly its own stored
    // bytes; inside a deflated member, that member's. Of the bottom stream,
    // all of the file (its owner sets stored_size).
    uint64_t file_offset = 0;
    uint64_t file_extent = UINT64_MAX;
    // Where the member's local header lies; empty for the outer stream
    // itself.
    linked_ptr<const member_place> place;
};

}  // namespace vek
