#pragma once

#include "archive/archive_entry.h"
#include "archive/archive_iterator.h"
#include "archive/central_directory_reader.h"
#include "archive/walk_observer.h"
#include "archive/zip_reader.h"
#include "stream/linked_ptr.h"

#include <cstdint>

namespace vek {

// Walks ZIP archives depth-first with a stack of readers: the archive at
// the bottom, the member being looked at on top. Members that are archives
// are walked in place, so entries come out in the order of their local
// headers at every level.
//
// A level whose walk from the first byte cannot go on (a member written
// with a data descriptor or with zip64 sizes, an unknown record where a
// member should start) goes on through its central directory when it has
// one, from the member where the walk stopped. A bottom stream that holds
// no record at its start (a program in front of an archive) is handed out
// whole; the members of its central directory, if it has a valid one,
// follow it.
class zip_archive_iterator : public archive_iterator {
public:
    // Archives nested deeper than this below the bottom reader are not
    // walked: a member with data that would open another level is handed
    // out as a plain entry. This bounds what a self-containing archive can
    // hold.
    static constexpr uint32_t max_nesting = 16;
    // Records one walk may step, at every level and on both routes
    // together (a directory entry is a step, and so is each KiB searched
    // for an end record). Past it the walk ends as if the archive held
    // nothing more: a flood of empty records costs bounded time. The steps
    // are charged to the account of the bottom reader, with the rest of the
    // walk's work; any bound of that account that is spent ends the walk
    // the same way.
    static constexpr uint64_t max_steps = work_account::max_steps;

    zip_archive_iterator() noexcept;
    // A walk whose bottom reader already lies some levels below the file:
    // members may nest nesting_limit levels below it.
    explicit zip_archive_iterator(uint32_t nesting_limit) noexcept;
    ~zip_archive_iterator() override;

    linked_ptr<archive_entry> next() override;

    // Throws out_of_memory_exception, with the stack unchanged, when the
    // node cannot be allocated.
    void push(linked_ptr<zip_reader> reader);
    // Throws array_bounds_exceeded_exception on an empty stack.
    linked_ptr<zip_reader> pop();
    // Ends the walk: every reader goes, and no directory is looked for.
    void clear() noexcept;

    // Steps the walk may still take.
    uint64_t steps_left() const noexcept { return account ? account->steps_left() : max_steps; }
    // The account of the walk: the bottom reader's account; empty until a
    // reader is pushed.
    const linked_ptr<work_account>& work() const noexcept { return account; }

    // Who is told of route changes; null (the default) tells no one. The
    // observer must outlive the walk.
    void set_observer(walk_observer* observer) noexcept { observer_ = observer; }

private:
    struct reader_node {
        reader_node* next;
        linked_ptr<zip_reader> reader;
        // Set once the level reads through its central directory.
        linked_ptr<central_directory_reader> directory;
    };

    bool spend(uint64_t count) noexcept;
    bool open_directory(central_directory_reader& directory);
    bool take_directory_route(reader_node& node);
    bool resume_bottom();
    void tell_observer(const linked_array<char>& archive, const char* reason);
    void tell_bound(walk_bound which, const linked_array<char>& where);
    linked_ptr<archive_entry> end_walk(walk_bound which);

    reader_node* top;
    uint32_t depth;  // nodes on the stack
    uint32_t nesting_limit = max_nesting;
    linked_ptr<work_account> account;
    bool bound_told = false;
    // The bottom reader, handed out whole, whose directory is yet to be
    // looked for.
    linked_ptr<zip_reader> bottom_not_an_archive;
    walk_observer* observer_ = nullptr;
};

}  // namespace vek
