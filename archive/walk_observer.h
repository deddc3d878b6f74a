#pragma once

#include "archive/work_account.h"
#include "stream/linked_array.h"

namespace vek {

// Told how a walk reads its archives, for tools that explain a walk. The
// walk works the same with or without one.
class walk_observer {
public:
    virtual ~walk_observer() = default;

    // The archive named archive (empty: the outer one) is read through its
    // central directory from here on; reason says in words why the walk
    // from the first byte could not go on ("member 3 uses a data
    // descriptor").
    virtual void central_directory_route(const linked_array<char>& archive, const char* reason) = 0;

    // The archive is no ZIP archive but one that libarchive reads (format:
    // "RAR 5", "7z", "tar"), in stored order.
    virtual void read_by_library(const char* format) { (void)format; }

    // A member with data that cannot be read (why: "encrypted", ...) was
    // passed over by its size.
    virtual void passed_over(const linked_array<char>& member, const char* why)
    {
        (void)member;
        (void)why;
    }

    // The walk of the archive named archive cannot go on from the first
    // byte, and no sound central directory takes over: the walk raises
    // next. reason says in words which member stopped it ("member 2 uses a
    // data descriptor").
    virtual void walk_refused(const linked_array<char>& archive, const char* reason)
    {
        (void)archive;
        (void)reason;
    }

    // A bound ended the walk, or (nesting) kept it from descending into the
    // member named where, which is handed out as a plain entry. For the
    // other bounds where names the archive being read when the walk ended
    // (empty: the outer one). inflated_bytes is told when the walk ends
    // after data was cut short by what one thumbnail may inflate.
    virtual void bound_reached(walk_bound which, const linked_array<char>& where)
    {
        (void)which;
        (void)where;
    }
};

}  // namespace vek
