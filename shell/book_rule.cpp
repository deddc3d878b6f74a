/*
 * Finds the cover an e-book declares in its archive and has it decoded. META-INF/container.xml
 * names the package document, whose items, metas and references are gathered so that package_cover
 * can choose a member; a guide reference to a page is followed to the first picture on that page.
 * Each lookup opens a central directory reader of its own, and all of them share the one work
 * account that tries holds. A step that ends the search leaves its reason in a gave_way, which
 * find passes to the trace, if there is one, before returning false.
 */
#include "shell/book_rule.h"

#include "archive/central_directory_reader.h"
#include "archive/zip_reader.h"
#include "job/book_href.h"
#include "job/package_cover.h"
#include "shell/xml_library.h"
#include "stream/exception.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using fallback = job::thumbnail_trace::book_fallback;
using entry = vek::central_directory_reader::entry;

// A step that gives no cover says why.
struct gave_way {
    fallback why;
    // An HRESULT, or 0 when no error was raised.
    int32_t code;
};

using attributes = xml_library::attributes;

// Finds a member by name in a listing of its own: the first entry of that
// exact name, else the first equal ignoring ASCII case.
bool find_member(vek::central_directory_reader& directory, const vek::work_account& account,
                 const std::string& name, entry& found, gave_way& why)
{
    std::unique_ptr<entry> e(new entry);
    bool any = false;
    try {
        if (!directory.locate()) {
            why = {fallback::no_directory, 0};
            return false;
        }
        while (directory.read_entry(*e)) {
            // Asked before the entry is compared, so even a match does not count once the account
            // has ended or fewer than book_record_bytes_kept bytes are left. A looser match held
            // so far is given up as well.
            if (account.ended() != vek::walk_bound::none ||
                account.record_bytes_left() < book_record_bytes_kept) {
                why = {fallback::bound_reached, 0};
                return false;
            }
            const job::name_match m = job::match_member_name(name.data(), name.size(), e->name, e->name_length);
            if (m == job::name_match::exact) {
                found = *e;
                return true;
            }
            // Held, not returned, because the exact name may still follow: for "OEBPS/Cover.jpg",
            // an entry "oebps/cover.jpg" waits until the listing ends and loses to a later
            // "OEBPS/Cover.jpg".
            if (m == job::name_match::ignoring_case && !any) {
                found = *e;
                any = true;
            }
        }
    } catch (const vek::exception& error) {
        why = {fallback::no_directory, error.hresult};
        return false;
    }
    // No exact name turned up; a match ignoring case, if there was one, is already in found.
    // Without one, why stays as the caller set it, which is how a missing member is reported.
    return any;
}

// A member's reader, or null when it cannot be read (code).
vek::linked_ptr<vek::zip_reader> open_member(vek::central_directory_reader& directory, const entry& e, int32_t& code)
{
    try {
        const vek::record_outcome opened = directory.open(e);
        // Other outcomes give the null reader below and leave code untouched, so callers set it to
        // 0 beforehand.
        if (opened.kind == vek::record_outcome::member_opened)
            return opened.member;
    } catch (const vek::exception& error) {
        code = error.hresult;
    }
    return vek::linked_ptr<vek::zip_reader>();
}

// A document's bytes, at most `bound` of them, charged to the account.
// False when it is larger, cannot be read, or the account is spent.
bool read_document(vek::central_directory_reader& directory, vek::work_account& account, const entry& e,
                   uint64_t bound, std::vector<char>& bytes, int32_t& code)
{
    bytes.clear();
    // The directory's size is only a claim: it can refuse a document early, but the bytes actually
    // read decide below.
    if (e.uncompressed_size > bound)
        return false;
    const vek::linked_ptr<vek::zip_reader> member = open_member(directory, e, code);
    if (member.empty())
        return false;
    try {
        // One byte past the bound tells a directory that understates.
        bytes.resize(size_t(e.uncompressed_size) + 1);
        uint64_t have = 0;
        for (;;) {
            // A full buffer means the member is larger than the directory says. With 100 declared
            // and a bound of 1000, 101 bytes fill up, the buffer grows once to 1001, and filling
            // that too proves the member is past the bound.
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
    // A document read completely is still refused when the account has ended.
    return account.ended() == vek::walk_bound::none;
}

std::string name_of(const entry& e) { return std::string(e.name, e.name_length); }

// Finds and reads one document: the member's exact name in `document`.
bool load(const vek::linked_ptr<vek::stream>& archive, const vek::linked_ptr<vek::work_account>& account,
          std::string& document, uint64_t bound, std::vector<char>& bytes, fallback missing, fallback unread,
          gave_way& why)
{
    vek::central_directory_reader directory(archive, vek::linked_array<char>(), account, 0);
    std::unique_ptr<entry> e(new entry);
    // Stands when the name is not found; find_member replaces it when the directory fails or a
    // bound is reached.
    why = {missing, 0};
    if (!find_member(directory, *account, document, *e, why))
        return false;
    // The archive's own spelling replaces the one asked for, since the match may have ignored
    // case. named_cover resolves links against this name and reports it to the trace.
    document = name_of(*e);
    int32_t code = 0;
    if (!read_document(directory, *account, *e, bound, bytes, code)) {
        // An ended account is given as the reason before any trouble with the document itself.
        why = {account->ended() != vek::walk_bound::none ? fallback::bound_reached : unread, code};
        return false;
    }
    if (job::longest_comment(bytes.data(), bytes.size()) > max_comment_bytes) {
        why = {unread, 0};
        return false;
    }
    job::blank_external_doctype(bytes.data(), bytes.size());
    return true;
}

// The package document container.xml names, resolved.
bool package_document(const xml_library& library, const vek::linked_ptr<vek::stream>& archive,
                      const vek::linked_ptr<vek::work_account>& account, std::string& document, gave_way& why)
{
    std::string container = "META-INF/container.xml";
    std::vector<char> bytes;
    if (!load(archive, account, container, max_container_bytes, bytes, fallback::no_container,
              fallback::container_unread, why))
        return false;
    attributes wanted;
    wanted.names[0] = L"full-path";
    std::string full_path;
    bool named = false;
    const HRESULT hr = library.read(bytes, wanted, [&](const wchar_t* name, UINT length, attributes& a) {
        if (!xml_library::is(name, length, L"rootfile"))
            return true;
        named = true;
        full_path = a.values[0];
        // The first rootfile settles it; later ones are not looked at.
        return false;
    });
    // An error counts only when no rootfile was told before it, since the name is all that is
    // wanted.
    if (!named && FAILED(hr)) {
        why = {fallback::container_unread, hr};
        return false;
    }
    // full-path is relative to the top of the archive.
    if (!named || !job::resolve_book_href("", 0, full_path.data(), full_path.size(), document)) {
        why = {fallback::no_package_named, 0};
        return false;
    }
    return true;
}

// The first picture a page shows: an HTML img's src, or an SVG image's
// (xlink:)href, resolved against the page.
bool first_picture_of(const xml_library& library, const std::string& page, const std::vector<char>& bytes,
                      std::string& member)
{
    attributes wanted;
    wanted.names[0] = L"src";
    wanted.names[1] = L"href";
    std::string href;
    // A page cut short by an entity it does not declare still gives the
    // pictures before it.
    library.read(bytes, wanted, [&](const wchar_t* name, UINT length, attributes& a) {
        if (xml_library::is(name, length, L"img") && !a.values[0].empty())
            href = a.values[0];
        else if (xml_library::is(name, length, L"image") && !a.values[1].empty())
            href = a.values[1];
        // Reads on past pictures whose address is empty or absent; the first one with an address
        // ends the reading.
        return href.empty();
    });
    return !href.empty() && job::resolve_book_href(page.data(), page.size(), href.data(), href.size(), member);
}

// The member the package document names as the cover, and the way.
bool named_cover(const xml_library& library, const vek::linked_ptr<vek::stream>& archive,
                 const vek::linked_ptr<vek::work_account>& account, std::string& document,
                 job::package_cover::choice& cover, job::thumbnail_trace* trace, gave_way& why)
{
    if (!package_document(library, archive, account, document, why))
        return false;
    std::vector<char> bytes;
    if (!load(archive, account, document, max_package_bytes, bytes, fallback::no_package, fallback::package_unread,
              why))
        return false;
    if (trace != nullptr)
        trace->book_package_found(document.c_str());

    std::unique_ptr<job::package_cover> package(new job::package_cover());
    attributes wanted;
    // The order fixes the indices the visitor below uses: values[1] is href, values[4] is name and
    // values[6] is type.
    const wchar_t* const names[] = {L"id", L"href", L"media-type", L"properties", L"name", L"content", L"type"};
    for (int i = 0; i < 7; ++i)
        wanted.names[i] = names[i];
    const HRESULT hr = library.read(bytes, wanted, [&](const wchar_t* name, UINT length, attributes& a) {
        if (xml_library::is(name, length, L"item"))
            package->item(a.values[0], a.values[1], a.values[2], a.values[3]);
        else if (xml_library::is(name, length, L"meta"))
            package->meta(a.values[4], a.values[5]);
        else if (xml_library::is(name, length, L"reference"))
            package->reference(a.values[6], a.values[1]);
        // Does not stop early, because choose has to weigh everything the document declares.
        return true;
    });
    // Stricter than for container.xml: a failure partway refuses the document, even when items
    // were already gathered.
    if (FAILED(hr)) {
        why = {fallback::package_unread, hr};
        return false;
    }
    // Assigning a new vector gives the memory back, where clear() would keep it, before a page is
    // perhaps loaded.
    bytes = std::vector<char>();

    cover = package->choose(document);
    if (cover.how == job::package_cover::way::guide && cover.page) {
        std::string page = cover.member;
        std::string member;
        // The page's own reason is dropped, since a page without a usable picture only moves the
        // choice on to manifest_name. The ended account is asked about separately below.
        gave_way unused;
        const bool found = load(archive, account, page, max_guide_page_bytes, bytes, fallback::no_cover_declared,
                                fallback::no_cover_declared, unused) &&
                           first_picture_of(library, page, bytes, member);
        if (account->ended() != vek::walk_bound::none) {
            why = {fallback::bound_reached, 0};
            return false;
        }
        if (trace != nullptr)
            trace->book_guide_page(page.c_str(), found);
        if (found) {
            // The picture takes the place of the page that shows it; how stays guide, so the trace
            // still hears which way led here.
            cover.member = member;
            cover.page = false;
        } else {
            cover = package->choose(document, job::package_cover::way::manifest_name);
        }
    }
    if (cover.how == job::package_cover::way::none) {
        why = {fallback::no_cover_declared, 0};
        return false;
    }
    if (trace != nullptr)
        trace->book_cover_named(cover.how, cover.member.c_str());
    return true;
}

// Tells the trace, if there is one, and returns false so that find can report and leave in one
// statement.
bool fell_back(job::thumbnail_trace* trace, const gave_way& why)
{
    if (trace != nullptr)
        trace->book_fell_back(why.why, why.code);
    return false;
}

}  // namespace

bool book_rule::find(const vek::linked_ptr<vek::stream>& archive, job::member_tries& tries)
{
    job::thumbnail_trace* trace = tries.trace();
    const vek::linked_ptr<vek::work_account>& account = tries.work();
    const xml_library library;
    if (!library.loaded())
        return fell_back(trace, {fallback::no_xml_reader, int32_t(HRESULT_FROM_WIN32(library.load_error()))});

    std::string document;
    job::package_cover::choice cover;
    gave_way why = {fallback::no_cover_declared, 0};
    if (!named_cover(library, archive, account, document, cover, trace, why))
        return fell_back(trace, why);

    vek::central_directory_reader directory(archive, vek::linked_array<char>(), account, 0);
    std::unique_ptr<entry> e(new entry);
    // Set ahead of the lookup, which leaves it alone when the cover's name is simply not in the
    // directory.
    why = {fallback::cover_missing, 0};
    if (!find_member(directory, *account, cover.member, *e, why))
        return fell_back(trace, why);
    int32_t code = 0;
    const vek::linked_ptr<vek::zip_reader> member = open_member(directory, *e, code);
    if (member.empty())
        return fell_back(trace, {fallback::cover_missing, code});
    const vek::linked_ptr<vek::archive_entry> picture(member);
    if (tries.decode(picture) == job::member_tries::outcome::thumbnail)
        return true;
    // Reached when the decode made no thumbnail. An ended account is reported first, because the
    // picture may then not be to blame.
    return fell_back(trace, {account->ended() != vek::walk_bound::none ? fallback::bound_reached
                                                                        : fallback::cover_no_picture,
                             0});
}
