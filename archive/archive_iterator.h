#pragma once

#include "archive/archive_entry.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"

namespace vek {

// Hands out, one by one, the entries a walk over an archive finds.
class archive_iterator {
public:
    archive_iterator() = default;
    archive_iterator(const archive_iterator&) = delete;
    archive_iterator& operator=(const archive_iterator&) = delete;

    // The first entry from the current point of the walk on whose full name
    // equals name (case-sensitive), or the empty pointer. The entries before
    // it are consumed.
    virtual linked_ptr<archive_entry> find(linked_array<char> name);
    // The next entry, its stream at its first byte, or the empty pointer once
    // the walk is over.
    virtual linked_ptr<archive_entry> next() = 0;
    virtual ~archive_iterator();
};

}  // namespace vek
