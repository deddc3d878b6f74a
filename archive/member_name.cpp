/*
 * Builds the path-like names of nested members: "a.zip" and "b.txt" give "a.zip/b.txt", 5 + 1 + 5
 * characters.
 */
#include "archive/member_name.h"

#include <cstring>

namespace vek {

linked_array<char> member_full_name(const linked_array<char>& archive_name, const linked_array<char>& member_name)
{
    // Members of an unnamed outer archive get no leading slash.
    if (archive_name.size() == 0)
        return member_name;
    linked_array<char> full(archive_name.size() + 1 + member_name.size());
    char* out = full.data();
    std::memcpy(out, archive_name.data(), size_t(archive_name.size()));
    out[archive_name.size()] = '/';
    // An empty name has no buffer to copy from; the result then ends in the slash.
    if (member_name.size() > 0)
        std::memcpy(out + archive_name.size() + 1, member_name.data(), size_t(member_name.size()));
    return full;
}

}  // namespace vek
