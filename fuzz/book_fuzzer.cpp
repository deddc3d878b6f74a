// Reads the input as the fields an e-book's package document hands in
// (NUL-separated: the document's name, then records of a kind byte and its
// fields) and chooses the cover and the spine's documents, resolving every
// href; the DOCTYPE blanking
// runs over the whole input. A member named that could not be a member's
// name (empty, "." or ".." segments, a leading or doubled "/", a fragment
// cut short, longer than a name can be), a sanitizer report or a hang is a
// finding.

#include "archive/local_file_header.h"
#include "job/book_href.h"
#include "job/package_cover.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check_member(const std::string& member)
{
    if (member.empty() || member.size() > vek::local_file_header::max_name_length)
        std::abort();
    if (member.front() == '/' || member.back() == '/' || member.find("//") != std::string::npos)
        std::abort();
    size_t at = 0;
    for (;;) {
        const size_t end = member.find('/', at);
        const std::string segment = member.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (segment == "." || segment == "..")
            std::abort();
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (member.find('\0') != std::string::npos)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string whole(reinterpret_cast<const char*>(data), size);
    job::blank_external_doctype(&whole[0], whole.size());
    if (whole.size() != size)
        std::abort();

    std::vector<std::string> fields;
    size_t at = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    while (at <= text.size()) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const std::string document = fields[0];
    job::package_cover cover;
    for (size_t i = 1; i < fields.size();) {
        const char kind = fields[i].empty() ? 'i' : fields[i][0];
        auto field = [&](size_t k) { return i + k < fields.size() ? fields[i + k] : std::string(); };
        if (kind == 'm') {
            cover.meta(field(1), field(2));
            i += 3;
        } else if (kind == 'r') {
            cover.reference(field(1), field(2));
            i += 3;
        } else if (kind == 's') {
            cover.itemref(field(1));
            i += 2;
        } else {
            cover.item(field(1), field(2), field(3), field(4));
            std::string member;
            if (job::resolve_book_href(document.data(), document.size(), field(2).data(), field(2).size(), member))
                check_member(member);
            i += 5;
        }
    }
    for (int from = int(job::package_cover::way::cover_image); from <= int(job::package_cover::way::manifest_name); ++from) {
        const job::package_cover::choice c = cover.choose(document, job::package_cover::way(from));
        if (c.how == job::package_cover::way::none ? !c.member.empty() : int(c.how) < from)
            std::abort();
        if (c.how != job::package_cover::way::none)
            check_member(c.member);
    }
    const std::vector<std::string> spine = cover.spine_documents(document);
    if (spine.size() > job::package_cover::max_spine)
        std::abort();
    for (const std::string& member : spine)
        check_member(member);
    return 0;
}
