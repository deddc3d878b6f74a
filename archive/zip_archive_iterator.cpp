#include "archive/zip_archive_iterator.h"

#include "archive/local_file_header.h"
#include "stream/exception.h"

#include <cstdio>

namespace vek {

namespace {

// Whether a member's stream holds at least one byte; it is left at its
// start either way.
bool holds_data(vek::stream& member)
{
    unsigned char byte;
    const uint64_t n = member.read(&byte, 1);
    member.rewind();
    return n > 0;
}

// The central directory of the archive the reader reads, from resume_offset
// on: its members are reached, bounded and placed as the reader's own are.
linked_ptr<central_directory_reader> directory_of(const zip_reader& reader, uint64_t resume_offset)
{
    const linked_ptr<central_directory_reader> directory(
        new central_directory_reader(reader.stream, reader.name, reader.account, resume_offset));
    directory->reached_directly = reader.reached_directly;
    directory->stored_size = reader.stored_size;
    directory->file_offset = reader.file_offset;
    directory->file_extent = reader.file_extent;
    directory->archive_place = reader.place;
    return directory;
}

}  // namespace

zip_archive_iterator::zip_archive_iterator() noexcept : top(nullptr), depth(0) {}

zip_archive_iterator::zip_archive_iterator(uint32_t limit) noexcept : top(nullptr), depth(0), nesting_limit(limit) {}

zip_archive_iterator::~zip_archive_iterator() { clear(); }

void zip_archive_iterator::push(linked_ptr<zip_reader> reader)
{
    reader_node* node;
    try {
        if (!account)
            account = reader->account ? reader->account : linked_ptr<work_account>(new work_account());
        node = new reader_node{top, reader, linked_ptr<central_directory_reader>()};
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
    node->directory.reset();
    top = node->next;
    delete node;
    --depth;
    return reader;
}

void zip_archive_iterator::clear() noexcept
{
    while (top != nullptr) {
        reader_node* node = top;
        node->directory.reset();
        node->reader.reset();
        top = node->next;
        delete node;
        --depth;
    }
    bottom_not_an_archive.reset();
}

bool zip_archive_iterator::spend(uint64_t count) noexcept
{
    return !account || account->charge_steps(count);
}

// The walk's end is told once; every descent the nesting bound stops is
// told.
void zip_archive_iterator::tell_bound(walk_bound which, const linked_array<char>& where)
{
    if (observer_ == nullptr || bound_told)
        return;
    if (which != walk_bound::nesting)
        bound_told = true;
    observer_->bound_reached(which, where);
}

// The account has a bound spent: the walk ends as if the archive held
// nothing more.
linked_ptr<archive_entry> zip_archive_iterator::end_walk(walk_bound which)
{
    const linked_array<char> where = top != nullptr ? top->reader->name : linked_array<char>();
    clear();
    tell_bound(which, where);
    return linked_ptr<archive_entry>();
}

void zip_archive_iterator::tell_observer(const linked_array<char>& archive, const char* reason)
{
    if (observer_ != nullptr)
        observer_->central_directory_route(archive, reason);
}

// Whether the directory is there and sound. Searching for its end record
// costs a step per KiB read; a directory that cannot be right counts as
// none, so the walk fails as it would have without it.
bool zip_archive_iterator::open_directory(central_directory_reader& directory)
{
    bool found = false;
    try {
        found = directory.locate();
    } catch (const exception&) {
        found = false;
    }
    spend(directory.bytes_searched() / 1024);
    return found;
}

bool zip_archive_iterator::take_directory_route(reader_node& node)
{
    const zip_reader& reader = *node.reader;
    const unsigned long member = (unsigned long)reader.members_walked + 1;
    char reason[96];
    bool directory_may_help = true;
    switch (reader.refusal) {
    case zip_reader::refused_data_descriptor:
        std::snprintf(reason, sizeof reason, "member %lu uses a data descriptor", member);
        break;
    case zip_reader::refused_zip64_sizes:
        std::snprintf(reason, sizeof reason, "member %lu has zip64 sizes", member);
        break;
    case zip_reader::refused_unknown_record:
        std::snprintf(reason, sizeof reason, "an unknown record where member %lu should start", member);
        break;
    case zip_reader::refused_long_name:
        // The directory names it just as long.
        std::snprintf(reason, sizeof reason, "member %lu has a name longer than %lu bytes", member,
                      (unsigned long)local_file_header::max_name_length);
        directory_may_help = false;
        break;
    default:
        return false;
    }
    if (directory_may_help) {
        // Members before the one refused were handed out already.
        const linked_ptr<central_directory_reader> directory = directory_of(reader, reader.offset);
        if (open_directory(*directory)) {
            node.directory = directory;
            tell_observer(reader.name, reason);
            return true;
        }
    }
    if (observer_ != nullptr)
        observer_->walk_refused(reader.name, reason);
    return false;
}

// The bottom stream held no record at its start and was handed out whole;
// a program in front of an archive still leaves the directory at the end.
bool zip_archive_iterator::resume_bottom()
{
    if (bottom_not_an_archive.empty())
        return false;
    const linked_ptr<zip_reader> bottom(bottom_not_an_archive);
    bottom_not_an_archive.reset();
    if (!spend(1))
        return false;
    const linked_ptr<central_directory_reader> directory = directory_of(*bottom, 0);
    if (!open_directory(*directory))
        return false;
    push(bottom);
    top->directory = directory;
    tell_observer(bottom->name, "the archive's first bytes are not a ZIP record");
    return true;
}

linked_ptr<archive_entry> zip_archive_iterator::next()
{
    for (;;) {
        if (account && account->ended() != walk_bound::none)
            return end_walk(account->ended());
        if (top == nullptr) {
            if (resume_bottom())
                continue;
            if (account && account->ended() != walk_bound::none)
                return end_walk(account->ended());
            if (account && account->inflate_cut())
                tell_bound(walk_bound::inflated_bytes, linked_array<char>());
            return linked_ptr<archive_entry>();
        }
        if (!spend(1))
            return end_walk(walk_bound::records);
        reader_node& node = *top;
        const linked_ptr<zip_reader> reader(node.reader);
        record_outcome outcome;
        if (node.directory) {
            const linked_ptr<central_directory_reader> directory(node.directory);
            outcome = directory->read_record();
        } else {
            try {
                outcome = reader->read_record();
            } catch (const exception&) {
                if (!take_directory_route(node))
                    throw;
                continue;
            }
        }
        switch (outcome.kind) {
        case record_outcome::record_consumed:
            if (outcome.passed_over != nullptr && observer_ != nullptr)
                observer_->passed_over(outcome.passed_name, outcome.passed_over);
            break;
        case record_outcome::member_opened:
            // The member would sit depth levels below the bottom reader. An
            // empty one is passed over here as at every other level.
            if (depth > nesting_limit) {
                if (holds_data(*outcome.member->stream)) {
                    tell_bound(walk_bound::nesting, outcome.member->name);
                    return outcome.member;
                }
                break;
            }
            push(outcome.member);
            break;
        case record_outcome::stream_ended:
            pop();
            break;
        case record_outcome::not_an_archive: {
            linked_ptr<zip_reader> entry = pop();
            if (top == nullptr)
                bottom_not_an_archive = entry;
            return entry;
        }
        }
    }
}

}  // namespace vek
