#pragma once

#include <cstddef>
#include <string>

namespace job {

// The member an href in an e-book names, as a reader resolves it: relative
// to the member that holds it (a leading "/" starts from the top of the
// archive), the fragment and query dropped, percent escapes decoded, "." and
// empty segments dropped and ".." taking back one segment (never above the
// top, as in a URL). False when it names no member: an empty or absolute
// URL (one with a scheme), a folder, a NUL byte, or a name longer than a
// member's name can be.
bool resolve_book_href(const char* document, size_t document_length, const char* href, size_t href_length,
                       std::string& member);

// How a member's name matches a name looked for: the same bytes, or the
// same ignoring ASCII case only.
enum class name_match { none, ignoring_case, exact };
name_match match_member_name(const char* wanted, size_t wanted_length, const char* name, size_t name_length) noexcept;

// Whether the text, a file name, holds the word ignoring ASCII case.
bool contains_nocase(const char* text, size_t length, const char* word) noexcept;

// Blanks a DOCTYPE declaration without an internal subset at the start of
// a UTF-8 document, so that a reader that refuses DTDs reads the rest (an
// XHTML page declares one it never needs). A declaration with an internal
// subset ("[") is left for the reader to refuse. True when one was blanked.
bool blank_external_doctype(char* text, size_t length) noexcept;

// The longest stretch from a comment's start ("<!--") to its end ("-->", or
// the end of the text) in UTF-8 or in either UTF-16, counted in bytes with
// both marks; wherever the marks lie, so never shorter than a reader finds.
// 0 without a comment.
size_t longest_comment(const char* text, size_t length) noexcept;

}  // namespace job
