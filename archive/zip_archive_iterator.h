#pragma once

#include "archive/archive_entry.h"
#include "archive/archive_iterator.h"
#include "archive/walk_observer.h"
#include "archive/zip_reader.h"
#include "stream/linked_ptr.h"

#include <cstdint>

namespace vek {

// Walks ZIP archives depth-first with a stack of readers: the archive at
// the bottom, the member being looked at on top. Members that are archives
// are walked in place, so entries come out in the order of their local
// headers at every level.
class zip_archive_iterator : public archive_iterator {
public:
    // Archives nested deeper than this below the bottom reader are not
    // walked: a member that would open another level is handed out as a
    // plain entry. This bounds what a self-containing archive can hold.
    static constexpr uint32_t max_nesting = 16;

    zip_archive_iterator() noexcept;
    ~zip_archive_iterator() override;

    linked_ptr<archive_entry> next() override;

    // Throws out_of_memory_exception, with the stack unchanged, when the
    // node cannot be allocated.
    void push(linked_ptr<zip_reader> reader);
    // Throws array_bounds_exceeded_exception on an empty stack.
    linked_ptr<zip_reader> pop();
    void clear() noexcept;

    // Who is told of route changes; null (the default) tells no one. The
    // observer must outlive the walk.
    void set_observer(walk_observer* observer) noexcept { observer_ = observer; }

private:
    struct reader_node {
        reader_node* next;
        linked_ptr<zip_reader> reader;
    };

    reader_node* top;
    uint32_t depth;  // nodes on the stack
    walk_observer* observer_ = nullptr;
};

}  // namespace vek
