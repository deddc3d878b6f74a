#include "archive/zip_archive_iterator.h"

#include "stream/exception.h"

namespace vek {

zip_archive_iterator::zip_archive_iterator() noexcept : top(nullptr), depth(0) {}

zip_archive_iterator::~zip_archive_iterator() { clear(); }

void zip_archive_iterator::push(linked_ptr<zip_reader> reader)
{
    reader_node* node;
    try {
        node = new reader_node{top, reader};
    } catch (...) {
        throw out_of_memory_exception();
    }
    top = node;
    ++depth;
}

linked_ptr<zip_reader> zip_archive_iterator::pop()
{
    if (top == nullptr)
        throw array_bounds_exceeded_exception();
    reader_node* node = top;
    linked_ptr<zip_reader> reader(node->reader);
    node->reader.reset();
    top = node->next;
    delete node;
    --depth;
    return reader;
}

void zip_archive_iterator::clear() noexcept
{
    while (top != nullptr) {
        reader_node* node = top;
        node->reader.reset();
        top = node->next;
        delete node;
        --depth;
    }
}

linked_ptr<archive_entry> zip_archive_iterator::next()
{
    while (top != nullptr) {
        const linked_ptr<zip_reader> reader(top->reader);
        record_outcome outcome = reader->read_record();
        switch (outcome.kind) {
        case record_outcome::record_consumed:
            break;
        case record_outcome::member_opened:
            // The member would sit depth levels below the bottom reader.
            if (depth > max_nesting)
                return outcome.member;
            push(outcome.member);
            break;
        case record_outcome::stream_ended:
            pop();
            break;
        case record_outcome::not_an_archive:
            return pop();
        }
    }
    return linked_ptr<archive_entry>();
}

}  // namespace vek
