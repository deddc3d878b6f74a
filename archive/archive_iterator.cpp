/*
 * Supplies the default search by name, a linear scan that drives whatever walk next() implements.
 */
#include "archive/archive_iterator.h"

namespace vek {

linked_ptr<archive_entry> archive_iterator::find(linked_array<char> name)
{
    for (linked_ptr<archive_entry> entry = next(); entry; entry = next())
        if (entry->name == name)
            return entry;
    return linked_ptr<archive_entry>();
}

archive_iterator::~archive_iterator() = default;

}  // namespace vek
