#pragma once

#include <cstddef>

namespace job {

// The order comic readers, and Explorer for a folder, show pages in: whole
// paths compared run by run. A run of ASCII digits compares as a number of
// any length, and of two runs of equal value the one with fewer leading zeros
// comes first ("2" < "02" < "10"). Other bytes compare one by one, ASCII
// letters ignoring case, in the classes Explorer sorts by: punctuation and
// spaces, then digits, then letters, then everything beyond ASCII (by byte,
// which for UTF-8 is by code point). A name that is the start of another
// comes first.
//
// Returns less than 0, 0 or more than 0 as a comes before, with or after b.
// Names that differ only in letter case compare equal.
int page_order_compare(const char* a, size_t a_length, const char* b, size_t b_length) noexcept;

}  // namespace job
