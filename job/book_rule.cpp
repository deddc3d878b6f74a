#include "job/book_rule.h"

#include "archive/central_directory_reader.h"
#include "archive/zip_reader.h"
#include "job/book_href.h"
#include "job/cover_look.h"
#include "job/package_cover.h"
#include "job/xml_reader.h"
#include "stream/exception.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace job {

namespace {

using fallback = thumbnail_trace::book_fallback;
using entry = vek::central_directory_reader::entry;
using way = package_cover::way;
using attributes = xml_reader::attributes;

// A step that gives no cover says why.
struct gave_way {
    fallback why;
    int32_t code;
};

// What a document the reader refused is told as: no XML, a DTD, past a bound.
int32_t refusal_code(const xml_reader::outcome& read)
{
    switch (read.how) {
    case xml_reader::ending::whole:
    case xml_reader::ending::stopped: return 0;
    case xml_reader::ending::malformed: return vek::invalid_data_exception().hresult;
    case xml_reader::ending::doctype: return vek::not_supported_exception().hresult;
    case xml_reader::ending::bound: return vek::buffer_overflow_exception().hresult;
    }
    return 0;
}

// A member found in the directory, kept without the entry's name buffer.
struct found_member {
    name_match match = name_match::none;
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t local_header_offset = 0;
};

void keep(const entry& e, name_match m, found_member& f)
{
    f.match = m;
    f.name.assign(e.name, e.name_length);
    f.flags = e.flags;
    f.method = e.method;
    f.compressed_size = e.compressed_size;
    f.uncompressed_size = e.uncompressed_size;
    f.local_header_offset = e.local_header_offset;
}

// What the rule leaves of the share in force: half the first try's, or
// half the search's once its cover was tried.
uint64_t record_bytes_kept(const vek::work_account& account)
{
    return account.searching() ? vek::work_account::search_record_bytes / 2 : book_record_bytes_kept;
}

// Finds members by name in one listing of their own: for each name, the
// first entry of that exact name, else the first equal ignoring ASCII case.
// False when the directory cannot be listed or the account stops it.
bool find_members(vek::central_directory_reader& directory, const vek::work_account& account,
                  const std::vector<std::string>& names, std::vector<found_member>& found, gave_way& why)
{
    found.assign(names.size(), found_member());
    std::unique_ptr<entry> e(new entry);
    try {
        if (!directory.locate()) {
            why = {fallback::no_directory, 0};
            return false;
        }
        while (directory.read_entry(*e)) {
            if (account.ended() != vek::walk_bound::none || account.record_bytes_left() < record_bytes_kept(account)) {
                why = {fallback::bound_reached, 0};
                return false;
            }
            for (size_t i = 0; i < names.size(); ++i) {
                if (found[i].match == name_match::exact)
                    continue;
                const name_match m = match_member_name(names[i].data(), names[i].size(), e->name, e->name_length);
                if (m == name_match::exact || (m == name_match::ignoring_case && found[i].match == name_match::none))
                    keep(*e, m, found[i]);
            }
        }
    } catch (const vek::exception& error) {
        why = {fallback::no_directory, error.hresult};
        return false;
    }
    return true;
}

// A member's reader, or null when it cannot be read (code).
vek::linked_ptr<vek::zip_reader> open_member(vek::central_directory_reader& directory, const found_member& f,
                                             int32_t& code)
{
    std::unique_ptr<entry> e(new entry);
    std::memcpy(e->name, f.name.data(), f.name.size());
    e->name[f.name.size()] = '\0';
    e->name_length = uint32_t(f.name.size());
    e->flags = f.flags;
    e->method = f.method;
    e->compressed_size = f.compressed_size;
    e->uncompressed_size = f.uncompressed_size;
    e->local_header_offset = f.local_header_offset;
    try {
        const vek::record_outcome opened = directory.open(*e);
        if (opened.kind == vek::record_outcome::member_opened)
            return opened.member;
    } catch (const vek::exception& error) {
        code = error.hresult;
    }
    return vek::linked_ptr<vek::zip_reader>();
}

// A document's bytes, at most `bound` of them, charged to the account.
// False when it is larger, cannot be read, or the account is spent.
bool read_document(vek::central_directory_reader& directory, vek::work_account& account, const found_member& f,
                   uint64_t bound, std::vector<char>& bytes, int32_t& code)
{
    bytes.clear();
    if (f.uncompressed_size > bound)
        return false;
    const vek::linked_ptr<vek::zip_reader> member = open_member(directory, f, code);
    if (member.empty())
        return false;
    try {
        // One byte past the bound tells a directory that understates.
        bytes.resize(size_t(f.uncompressed_size) + 1);
        uint64_t have = 0;
        for (;;) {
            if (have == bytes.size()) {
                if (have > bound)
                    return false;
                bytes.resize(size_t(bound) + 1);
            }
            const uint64_t n = member->stream->read(bytes.data() + have, bytes.size() - have);
            if (n == 0)
                break;
            have += n;
            if (!account.charge_record_bytes(n))
                return false;
        }
        if (have > bound)
            return false;
        bytes.resize(size_t(have));
    } catch (const vek::exception& error) {
        code = error.hresult;
        return false;
    }
    return account.ended() == vek::walk_bound::none;
}

// Reads a document found, within its bound, ready for the reader.
bool load_found(vek::central_directory_reader& directory, const vek::linked_ptr<vek::work_account>& account,
                const found_member& f, uint64_t bound, std::vector<char>& bytes, fallback unread, gave_way& why)
{
    int32_t code = 0;
    if (!read_document(directory, *account, f, bound, bytes, code)) {
        why = {account->ended() != vek::walk_bound::none ? fallback::bound_reached : unread, code};
        return false;
    }
    if (longest_comment(bytes.data(), bytes.size()) > max_comment_bytes) {
        why = {unread, 0};
        return false;
    }
    // An XHTML page declares a DTD it never needs; the reader refuses any
    // that is left.
    blank_external_doctype(bytes.data(), bytes.size());
    return true;
}

// Finds and reads one document: the member's exact name in `document`.
bool load(const vek::linked_ptr<vek::stream>& archive, const vek::linked_ptr<vek::work_account>& account,
          std::string& document, uint64_t bound, std::vector<char>& bytes, fallback missing, fallback unread,
          gave_way& why)
{
    vek::central_directory_reader directory(archive, vek::linked_array<char>(), account, 0);
    std::vector<found_member> found;
    if (!find_members(directory, *account, {document}, found, why))
        return false;
    if (found[0].match == name_match::none) {
        why = {missing, 0};
        return false;
    }
    document = found[0].name;
    return load_found(directory, account, found[0], bound, bytes, unread, why);
}

// The package document container.xml names, resolved.
bool package_document(const vek::linked_ptr<vek::stream>& archive, const vek::linked_ptr<vek::work_account>& account,
                      std::string& document, gave_way& why)
{
    std::string container = "META-INF/container.xml";
    std::vector<char> bytes;
    if (!load(archive, account, container, max_container_bytes, bytes, fallback::no_container,
              fallback::container_unread, why))
        return false;
    attributes wanted;
    wanted.names[0] = "full-path";
    std::string full_path;
    bool named = false;
    const xml_reader::outcome read =
        xml_reader::read(bytes.data(), bytes.size(), wanted, [&](const char* name, size_t length, attributes& a) {
            if (!xml_reader::is(name, length, "rootfile"))
                return true;
            named = true;
            full_path = a.values[0];
            return false;
        });
    if (!named && !read.read()) {
        why = {fallback::container_unread, refusal_code(read)};
        return false;
    }
    // full-path is relative to the top of the archive.
    if (!named || !resolve_book_href("", 0, full_path.data(), full_path.size(), document)) {
        why = {fallback::no_package_named, 0};
        return false;
    }
    return true;
}

// The pictures a page shows, in order, at most `most`: an HTML img's src,
// or an SVG image's (xlink:)href, resolved against the page. A page cut
// short by an entity it does not declare still gives the pictures before
// it.
std::vector<std::string> pictures_of(const std::string& page, const std::vector<char>& bytes, size_t most)
{
    attributes wanted;
    wanted.names[0] = "src";
    wanted.names[1] = "href";
    std::vector<std::string> pictures;
    std::string member;
    xml_reader::read(bytes.data(), bytes.size(), wanted, [&](const char* name, size_t length, attributes& a) {
        const std::string* href = nullptr;
        if (xml_reader::is(name, length, "img") && !a.values[0].empty())
            href = &a.values[0];
        else if (xml_reader::is(name, length, "image") && !a.values[1].empty())
            href = &a.values[1];
        if (href != nullptr && resolve_book_href(page.data(), page.size(), href->data(), href->size(), member))
            pictures.push_back(member);
        return pictures.size() < most;
    });
    return pictures;
}

// The package document read into the choice of its cover.
bool read_package(const vek::linked_ptr<vek::stream>& archive, const vek::linked_ptr<vek::work_account>& account,
                  std::string& document, package_cover& package, thumbnail_trace* trace, gave_way& why)
{
    if (!package_document(archive, account, document, why))
        return false;
    std::vector<char> bytes;
    if (!load(archive, account, document, max_package_bytes, bytes, fallback::no_package, fallback::package_unread,
              why))
        return false;
    if (trace != nullptr)
        trace->book_package_found(document.c_str());

    attributes wanted;
    const char* const names[] = {"id", "href", "media-type", "properties", "name", "content", "type", "idref"};
    for (int i = 0; i < attributes::count; ++i)
        wanted.names[i] = names[i];
    const xml_reader::outcome read =
        xml_reader::read(bytes.data(), bytes.size(), wanted, [&](const char* name, size_t length, attributes& a) {
            if (xml_reader::is(name, length, "item"))
                package.item(a.values[0], a.values[1], a.values[2], a.values[3]);
            else if (xml_reader::is(name, length, "meta"))
                package.meta(a.values[4], a.values[5]);
            else if (xml_reader::is(name, length, "reference"))
                package.reference(a.values[6], a.values[1]);
            else if (xml_reader::is(name, length, "itemref"))
                package.itemref(a.values[7]);
            return true;
        });
    if (!read.read()) {
        why = {fallback::package_unread, refusal_code(read)};
        return false;
    }
    return true;
}

bool account_spent(const vek::linked_ptr<vek::work_account>& account, gave_way& why)
{
    if (account->ended() == vek::walk_bound::none)
        return false;
    why = {fallback::bound_reached, 0};
    return true;
}

// The picture the package document names as the cover, and the way: a
// way that names a page gives the page's first picture, or gives way to
// the next.
bool named_cover(const vek::linked_ptr<vek::stream>& archive, const vek::linked_ptr<vek::work_account>& account,
                 const std::string& document, const package_cover& package, package_cover::choice& cover,
                 thumbnail_trace* trace, gave_way& why)
{
    way from = way::cover_image;
    for (;;) {
        cover = package.choose(document, from);
        if (cover.how == way::none) {
            why = {fallback::no_cover_declared, 0};
            return false;
        }
        if (!cover.page)
            break;
        std::string page = cover.member;
        std::vector<char> bytes;
        gave_way unused;
        std::vector<std::string> shown;
        if (load(archive, account, page, max_page_bytes, bytes, fallback::no_cover_declared,
                 fallback::no_cover_declared, unused))
            shown = pictures_of(page, bytes, 1);
        if (account_spent(account, why))
            return false;
        if (trace != nullptr)
            trace->book_cover_page(cover.how, page.c_str(), !shown.empty());
        if (!shown.empty()) {
            cover.member = shown[0];
            cover.page = false;
            break;
        }
        from = way(int(cover.how) + 1);
    }
    if (trace != nullptr)
        trace->book_cover_named(cover.how, cover.member.c_str());
    return true;
}

// Decodes the member of that name: whether it gave the thumbnail.
bool decode_member(const vek::linked_ptr<vek::stream>& archive, member_tries& tries, const std::string& name,
                   gave_way& why)
{
    const vek::linked_ptr<vek::work_account>& account = tries.work();
    vek::central_directory_reader directory(archive, vek::linked_array<char>(), account, 0);
    std::vector<found_member> found;
    if (!find_members(directory, *account, {name}, found, why))
        return false;
    if (found[0].match == name_match::none) {
        why = {fallback::cover_missing, 0};
        return false;
    }
    int32_t code = 0;
    const vek::linked_ptr<vek::zip_reader> member = open_member(directory, found[0], code);
    if (member.empty()) {
        why = {fallback::cover_missing, code};
        return false;
    }
    const vek::linked_ptr<vek::archive_entry> picture(member);
    if (tries.decode(picture) == member_tries::outcome::thumbnail)
        return true;
    if (!account_spent(account, why))
        why = {fallback::cover_no_picture, 0};
    return false;
}

// The first picture the spine's first pages show that looks like a cover,
// decoded: whether it gave the thumbnail. Two listings find the pages and
// then their pictures; each picture's header is read before any decode.
bool spine_cover(const vek::linked_ptr<vek::stream>& archive, member_tries& tries, const std::string& document,
                 const package_cover& package, gave_way& why)
{
    thumbnail_trace* trace = tries.trace();
    const vek::linked_ptr<vek::work_account>& account = tries.work();
    const std::vector<std::string> pages = package.spine_documents(document);
    if (pages.empty())
        return false;
    vek::central_directory_reader directory(archive, vek::linked_array<char>(), account, 0);
    std::vector<found_member> found;
    if (!find_members(directory, *account, pages, found, why))
        return false;

    // The pictures shown, in spine order and then page order, each once,
    // with the page that shows each.
    std::vector<std::string> pictures;
    std::vector<size_t> page_of;
    for (size_t p = 0; p < pages.size() && pictures.size() < max_spine_pictures; ++p) {
        if (found[p].match == name_match::none)
            continue;
        std::vector<char> bytes;
        gave_way unused;
        if (!load_found(directory, account, found[p], max_page_bytes, bytes, fallback::no_cover_declared, unused)) {
            if (account_spent(account, why))
                return false;
            continue;
        }
        for (const std::string& picture : pictures_of(found[p].name, bytes, max_spine_pictures - pictures.size())) {
            bool again = false;
            for (const std::string& before : pictures)
                again = again || before == picture;
            if (!again) {
                pictures.push_back(picture);
                page_of.push_back(p);
            }
        }
    }
    std::vector<found_member> members;
    // A listing of its own: a reader lists its directory once.
    vek::central_directory_reader listing(archive, vek::linked_array<char>(), account, 0);
    if (!pictures.empty() && !find_members(listing, *account, pictures, members, why))
        return false;

    // Tells the pages up to `last` that showed no cover.
    size_t told = 0;
    auto tell_pages_before = [&](size_t last) {
        for (; told < last; ++told)
            if (trace != nullptr)
                trace->book_cover_page(way::spine, found[told].match == name_match::none ? pages[told].c_str()
                                                                                         : found[told].name.c_str(),
                                       false);
    };
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (members[i].match == name_match::none)
            continue;
        int32_t code = 0;
        const vek::linked_ptr<vek::zip_reader> member = open_member(listing, members[i], code);
        if (member.empty())
            continue;
        const vek::linked_ptr<vek::archive_entry> picture(member);
        bool looks = false;
        try {
            looks = member_looks_like_cover(*picture);
        } catch (const vek::exception&) {
        }
        if (account_spent(account, why))
            return false;
        if (!looks)
            continue;
        tell_pages_before(page_of[i]);
        if (trace != nullptr && told == page_of[i]) {
            trace->book_cover_page(way::spine, found[told].name.c_str(), true);
            ++told;
        }
        if (trace != nullptr)
            trace->book_cover_named(way::spine, members[i].name.c_str());
        const member_tries::outcome tried = tries.decode(picture);
        if (tried == member_tries::outcome::thumbnail)
            return true;
        if (account_spent(account, why) || tried == member_tries::outcome::none_left)
            return false;
        tries.begin_search();
    }
    tell_pages_before(pages.size());
    return false;
}

bool fell_back(thumbnail_trace* trace, const gave_way& why)
{
    if (trace != nullptr)
        trace->book_fell_back(why.why, why.code);
    return false;
}

}  // namespace

bool book_rule::find(const vek::linked_ptr<vek::stream>& archive, member_tries& tries)
{
    thumbnail_trace* trace = tries.trace();
    const vek::linked_ptr<vek::work_account>& account = tries.work();
    std::string document;
    std::unique_ptr<package_cover> package(new package_cover());
    gave_way why = {fallback::no_cover_declared, 0};
    if (!read_package(archive, account, document, *package, trace, why))
        return fell_back(trace, why);

    package_cover::choice cover;
    if (named_cover(archive, account, document, *package, cover, trace, why)) {
        if (decode_member(archive, tries, cover.member, why))
            return true;
        // The first try was the declared cover's.
        tries.begin_search();
    }
    if (why.why == fallback::bound_reached)
        return fell_back(trace, why);
    gave_way spine_why = why;
    if (spine_cover(archive, tries, document, *package, spine_why))
        return true;
    return fell_back(trace, spine_why.why == fallback::bound_reached || spine_why.why == fallback::no_directory
                                ? spine_why
                                : why);
}

}  // namespace job
