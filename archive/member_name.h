#pragma once

#include "stream/linked_array.h"

namespace vek {

// The full name of a member: "outer/inner" inside a named archive; the
// member's own name at the top (the root archive has the empty name).
linked_array<char> member_full_name(const linked_array<char>& archive_name, const linked_array<char>& member_name);

}  // namespace vek
