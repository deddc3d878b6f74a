/*
 * Works on the text of e-book documents before and after they are parsed: it turns references into
 * member names, compares those names with an archive's, and prepares markup for a strict XML
 * reader. Everything runs on pointer and length, so the text needs no terminating NUL. Case
 * folding is ASCII only, and bytes outside A to Z compare as they are.
 */
#include "job/book_href.h"

#include "archive/local_file_header.h"

#include <cstring>

namespace job {

namespace {

// Gives -1 for a character that is no hex digit, which leaves the escape undecoded.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A scheme is letters, digits, "+", "-" and "." from a letter up to the
// first ":", before any "/".
bool has_scheme(const char* href, size_t length)
{
    if (length == 0 || !is_alpha(href[0]))
        return false;
    for (size_t i = 1; i < length; ++i) {
        const char c = href[i];
        if (c == ':')
            return true;
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// Appends one segment of a path to the member's name, "." and ".." taken
// as paths take them.
void append_segment(std::string& path, const char* segment, size_t length)
{
    if (length == 0 || (length == 1 && segment[0] == '.'))
        return;
    // Takes back the last segment with its slash: "a/b" becomes "a", and "a" or an empty path
    // becomes empty, so a surplus ".." stays at the top.
    if (length == 2 && segment[0] == '.' && segment[1] == '.') {
        const size_t slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash);
        return;
    }
    if (!path.empty())
        path += '/';
    path.append(segment, length);
}

}  // namespace

bool resolve_book_href(const char* document, size_t document_length, const char* href, size_t href_length,
                       std::string& member)
{
    // Cleared first so that a false return leaves no earlier name behind; document and href must
    // therefore not point into member.
    member.clear();
    // The reference itself: up to its fragment or query.
    size_t end = 0;
    while (end < href_length && href[end] != '#' && href[end] != '?')
        ++end;
    if (end == 0 || has_scheme(href, end))
        return false;
    // Longer than any member name even before decoding shortens it by at
    // most two thirds.
    constexpr size_t max_name = vek::local_file_header::max_name_length;
    if (end > 3 * max_name + 3 || document_length > max_name)
        return false;

    std::string decoded;
    decoded.reserve(end);
    for (size_t i = 0; i < end; ++i) {
        int high, low;
        // "%41" gives 4 << 4 | 1, an "A". A broken or cut escape, as in "100%", stays as written.
        // Decoding is one pass, so "%2541" gives "%41", and it comes before the split into
        // segments, so "%2F" separates them and "%2E%2E" steps back.
        if (href[i] == '%' && i + 2 < end &&
            (high = hex_value(href[i + 1])) >= 0 && (low = hex_value(href[i + 2])) >= 0) {
            decoded += char(high << 4 | low);
            i += 2;
        } else {
            decoded += href[i];
        }
    }
    // end is above 0 here, so decoded has at least one character for back() and for the test of
    // its first below.
    if (decoded.find('\0') != std::string::npos || decoded.back() == '/')
        return false;

    std::string path;
    if (decoded[0] != '/') {
        // The folder of the document: everything up to its last "/".
        size_t folder = document_length;
        while (folder > 0 && document[folder - 1] != '/')
            --folder;
        // The folder part ends in "/", so memchr finds one from any position inside it and slash
        // is never null.
        for (size_t at = 0; at < folder;) {
            const char* slash = static_cast<const char*>(std::memchr(document + at, '/', folder - at));
            const size_t next = size_t(slash - document);
            append_segment(path, document + at, next - at);
            at = next + 1;
        }
    }
    // From "OEBPS/text/p1.xhtml", the href "../images/c%20d.jpg#x" starts with the path
    // "OEBPS/text", steps back to "OEBPS" and ends as "OEBPS/images/c d.jpg". The last segment
    // sets at past the size, which ends the loop.
    for (size_t at = 0; at <= decoded.size();) {
        size_t next = decoded.find('/', at);
        if (next == std::string::npos)
            next = decoded.size();
        append_segment(path, decoded.data() + at, next - at);
        at = next + 1;
    }
    if (path.empty() || path.size() > max_name)
        return false;
    member.swap(path);
    return true;
}

name_match match_member_name(const char* wanted, size_t wanted_length, const char* name, size_t name_length) noexcept
{
    if (wanted_length != name_length)
        return name_match::none;
    if (std::memcmp(wanted, name, name_length) == 0)
        return name_match::exact;
    for (size_t i = 0; i < name_length; ++i)
        if (lower(wanted[i]) != lower(name[i]))
            return name_match::none;
    return name_match::ignoring_case;
}

bool contains_nocase(const char* text, size_t length, const char* word) noexcept
{
    const size_t word_length = std::strlen(word);
    // The sum is compared rather than length - word_length, which would wrap for a word longer
    // than the text. An empty word is found at once.
    for (size_t at = 0; at + word_length <= length; ++at) {
        size_t i = 0;
        while (i < word_length && lower(text[at + i]) == lower(word[i]))
            ++i;
        if (i == word_length)
            return true;
    }
    return false;
}

namespace {

bool starts_at(const char* text, size_t length, size_t at, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return at + n <= length && std::memcmp(text + at, prefix, n) == 0;
}

// Where the first occurrence of the marker ends, or length.
size_t past(const char* text, size_t length, size_t at, const char* marker)
{
    const size_t n = std::strlen(marker);
    for (; at + n <= length; ++at)
        if (std::memcmp(text + at, marker, n) == 0)
            return at + n;
    return length;
}

}  // namespace

bool blank_external_doctype(char* text, size_t length) noexcept
{
    // The UTF-8 byte order mark is three bytes and may stand only at the very start.
    size_t at = starts_at(text, length, 0, "\xEF\xBB\xBF") ? 3 : 0;
    // Only the XML declaration, processing instructions, comments and
    // white space may come first.
    for (;;) {
        while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        // An unclosed instruction or comment moves at to length, where no DOCTYPE can match, so
        // the text is left as it is.
        if (starts_at(text, length, at, "<?"))
            at = past(text, length, at, "?>");
        else if (starts_at(text, length, at, "<!--"))
            at = past(text, length, at, "-->");
        else
            break;
    }
    if (!starts_at(text, length, at, "<!DOCTYPE"))
        return false;
    // Inside a quoted identifier ">" and "[" are plain characters; only the same kind of quote
    // closes it.
    char quote = 0;
    for (size_t end = at + 9; end < length; ++end) {
        const char c = text[end];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            return false;
        } else if (c == '>') {
            // Spaces take the declaration's place byte for byte, so the length and the offsets of
            // all that follows stay the same.
            std::memset(text + at, ' ', end + 1 - at);
            return true;
        }
    }
    return false;
}

size_t longest_comment(const char* text, size_t length) noexcept
{
    // The sizes are stored because the UTF-16 marks hold NUL bytes, at which strlen would stop.
    struct marks {
        const char* start;
        size_t start_size;
        const char* end;
        size_t end_size;
    };
    static const marks encodings[] = {
        {"<!--", 4, "-->", 3},
        {"<\0!\0-\0-\0", 8, "-\0-\0>\0", 6},
        {"\0<\0!\0-\0-", 8, "\0-\0-\0>", 6},
    };
    size_t longest = 0;
    for (const marks& m : encodings) {
        const char* start = m.start;
        const char* end = m.end;
        const size_t start_size = m.start_size, end_size = m.end_size;
        size_t at = 0;
        // Each encoding gets its own scan, one byte at a time, so marks are found at odd offsets
        // too. In "a<!--xy-->" the start is at 1 and the end mark at 7, so stop is 10 and the
        // stretch 9 bytes.
        while (at + start_size <= length) {
            if (std::memcmp(text + at, start, start_size) != 0) {
                ++at;
                continue;
            }
            // The end is sought only after the whole start mark, so the dashes of "<!-->" do not
            // close it.
            size_t close = at + start_size;
            while (close + end_size <= length && std::memcmp(text + close, end, end_size) != 0)
                ++close;
            const size_t stop = close + end_size <= length ? close + end_size : length;
            if (stop - at > longest)
                longest = stop - at;
            // Going on from the end keeps a start mark inside a comment from being measured again;
            // an unclosed comment reaches length and ends the scan.
            at = stop;
        }
    }
    return longest;
}

}  // namespace job
