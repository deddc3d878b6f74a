/*
 * Builds an entry from its stream and name; other fields keep their defaults.
 */
#include "archive/archive_entry.h"

namespace vek {

archive_entry::archive_entry(linked_ptr<vek::stream> data, linked_array<char> entry_name)
    : stream(data), name(entry_name)
{
}

archive_entry::~archive_entry() = default;

}  // namespace vek
