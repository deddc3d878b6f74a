#include "job/comic_rule.h"

#include "archive/archive_format.h"
#include "archive/central_directory_reader.h"
#include "archive/libarchive_iterator.h"
#include "archive/libarchive_reader.h"
#include "archive/rar5_file_headers.h"
#include "archive/local_file_header.h"
#include "archive/zip_reader.h"
#include "job/archive_walk.h"
#include "job/member_selection.h"
#include "job/page_selection.h"
#include "job/picture_extensions.h"
#include "stream/exception.h"

#include <cstring>
#include <memory>

namespace job {

namespace {

using fallback = thumbnail_trace::page_order_fallback;

static_assert(page_selection::capacity == member_tries::max_decodes,
              "a comic's cover takes as many decodes as an archive's thumbnail");

// Whether a directory entry may be a page: a member with data, readable by
// this reader, named like a picture and no housekeeping or metadata.
bool is_page(const vek::central_directory_reader::entry& e, const picture_extensions& extensions)
{
    constexpr uint16_t encrypted =
        vek::local_file_header::flag_encrypted | vek::local_file_header::flag_strong_encryption;
    if (e.compressed_size == 0 || e.uncompressed_size == 0 || (e.flags & encrypted) != 0)
        return false;
    if (e.method != vek::local_file_header::method_stored && e.method != vek::local_file_header::method_deflated)
        return false;
    if (e.name_length == 0 || e.name[e.name_length - 1] == '/')
        return false;
    return extensions.matches(e.name, e.name_length) && housekeeping_suffix(e.name, e.name_length) == nullptr &&
           !is_macos_metadata(e.name, e.name_length);
}

// Lists the directory into the selection. Each entry read is one step of
// the listing; the reader stops at its own bound on entries.
bool list_pages(vek::central_directory_reader& directory, const vek::work_account& account,
                const picture_extensions& extensions, page_selection& pages, fallback& why, int32_t& code)
{
    try {
        if (!directory.locate()) {
            why = fallback::no_directory;
            return false;
        }
        std::unique_ptr<vek::central_directory_reader::entry> e(new vek::central_directory_reader::entry);
        while (directory.read_entry(*e)) {
            // A listing cut short by the account may miss the first page;
            // the walk that follows ends at the same bound and says which.
            if (account.ended() != vek::walk_bound::none) {
                why = fallback::damaged_directory;
                return false;
            }
            if (is_page(*e, extensions))
                pages.offer(*e);
        }
    } catch (const vek::exception& error) {
        // A partial list may miss the first page: the archive is read the
        // other way instead.
        why = fallback::damaged_directory;
        code = error.hresult;
        return false;
    }
    if (pages.size() == 0) {
        why = fallback::no_pictures;
        return false;
    }
    return true;
}

bool fell_back(thumbnail_trace* trace, fallback why, int32_t code)
{
    if (trace != nullptr)
        trace->page_order_fell_back(why, code);
    return false;
}

// What a listing of a RAR, 7z or tar archive says of a member.
struct listed {
    const char* name;
    uint64_t name_length;
    uint64_t size;
    uint32_t ordinal;
    uint64_t header_position;
    bool file;
    bool encrypted;
    bool name_too_long;
};

// Whether a listed member may be a page, as is_page judges a directory
// entry.
bool is_library_page(const listed& m, const picture_extensions& extensions)
{
    if (!m.file || m.size == 0 || m.encrypted || m.name_too_long || m.name_length == 0 ||
        m.name[m.name_length - 1] == '/')
        return false;
    return extensions.matches(m.name, m.name_length) && housekeeping_suffix(m.name, m.name_length) == nullptr &&
           !is_macos_metadata(m.name, m.name_length);
}

void offer_library_page(const listed& m, page_selection& pages)
{
    page_selection::entry e;
    std::memcpy(e.name, m.name, size_t(m.name_length));
    e.name[m.name_length] = 0;
    e.name_length = uint32_t(m.name_length);
    e.flags = 0;
    e.method = 0;
    // A pass names a member by its ordinal; a pass beginning at the member
    // needs where its headers are, which takes the place of the compressed
    // size, unknown here.
    e.compressed_size = m.header_position;
    e.uncompressed_size = m.size;
    e.local_header_offset = m.ordinal;
    pages.offer(e);
}

// Lists a RAR 5 archive by its own headers, as libarchive would name its
// members, decompressing nothing even when it is solid (libarchive passes
// over a solid archive's members by decompressing them): false, with the
// code, where it is damaged or the account ended the listing.
bool list_rar5_pages(const vek::linked_ptr<vek::stream>& archive, const vek::linked_ptr<vek::work_account>& account,
                     const picture_extensions& extensions, page_selection& pages, int32_t& code)
{
    code = vek::invalid_data_exception().hresult;
    vek::rar5_file_headers headers(archive, account);
    std::unique_ptr<vek::rar5_file_headers::file> f(new vek::rar5_file_headers::file);
    try {
        for (uint32_t ordinal = 0; ordinal < vek::libarchive_reader::max_members; ++ordinal) {
            if (!account->charge_steps(1) || !headers.next(*f))
                break;
            const listed m{f->name, f->name_length, f->unpacked_size, ordinal, f->block_offset,
                           !f->folder, f->encrypted, f->name_too_long};
            if (is_library_page(m, extensions))
                offer_library_page(m, pages);
        }
    } catch (const vek::exception& error) {
        code = error.hresult;
        return false;
    }
    return account->ended() == vek::walk_bound::none && !headers.damaged();
}

// Lists any archive libarchive reads, with one pass of its.
bool list_library_pages(const vek::linked_ptr<vek::stream>& archive, const vek::archive_format& format,
                        member_tries& tries, const picture_extensions& extensions, page_selection& pages,
                        int32_t& code)
{
    const vek::linked_ptr<vek::libarchive_reader> listing = open_library_pass(archive, format, tries);
    vek::libarchive_reader::member m;
    while (listing->next(m)) {
        const listed l{m.name.data(), m.name.size(), m.declared_size, m.ordinal, listing->header_position(),
                       m.regular_file, m.encrypted, m.name_too_long};
        if (is_library_page(l, extensions))
            offer_library_page(l, pages);
    }
    code = listing->memory_refused() ? vek::out_of_memory_exception().hresult : vek::invalid_data_exception().hresult;
    return tries.work()->ended() == vek::walk_bound::none && listing->failure() == nullptr &&
           !listing->memory_refused();
}

// The comic rule over a RAR, 7z or tar archive: one pass lists the
// members' headers, decompressing nothing, and a pass per page in page
// order reaches it (a single pass while the pages come in stored order).
bool find_library_pages(const vek::linked_ptr<vek::stream>& archive, const vek::archive_format& format,
                        member_tries& tries, const picture_extensions& extensions)
{
    thumbnail_trace* trace = tries.trace();
    if (trace != nullptr)
        trace->read_by_library(format.name());
    const vek::linked_ptr<vek::work_account>& account = tries.work();
    std::unique_ptr<page_selection> pages(new page_selection());
    // A listing cut short may miss the first page: the walk that follows
    // ends at the same place and says why.
    int32_t code = 0;
    const bool listed_whole = format.kind == vek::archive_format::rar5 && !format.headers_encrypted
                                  ? list_rar5_pages(archive, account, extensions, *pages, code)
                                  : list_library_pages(archive, format, tries, extensions, *pages, code);
    if (!listed_whole)
        return fell_back(trace, fallback::damaged_directory, code);
    if (pages->size() == 0)
        return fell_back(trace, fallback::no_pictures, 0);
    if (trace != nullptr)
        trace->pages_listed(pages->offered());

    const uint64_t stored = stored_bytes_of(archive);
    vek::linked_ptr<vek::libarchive_reader> pass;
    bool header_read = false;
    uint32_t last = 0;  // the ordinal of the pass's last header
    for (uint32_t place = 0; place < pages->size(); ++place) {
        if (place > 0)
            tries.begin_search();
        if (account->ended() != vek::walk_bound::none)
            break;
        const page_selection::entry& page = (*pages)[place];
        const uint32_t wanted = uint32_t(page.local_header_offset);
        vek::libarchive_reader::member m;
        bool reached = false;
        // A member of an archive that is not solid needs nothing before it:
        // a pass begins at its headers, however many members come first.
        // One that does not begin with the page found there is not used.
        if (!format.solid && format.kind != vek::archive_format::seven_zip &&
            (pass.empty() || !header_read || last >= wanted || wanted - last > 1)) {
            const vek::linked_ptr<vek::libarchive_reader> from_page =
                open_library_pass(archive, format, tries, page.compressed_size, wanted);
            if (from_page->next(m) && m.ordinal == wanted && m.name.size() == page.name_length &&
                std::memcmp(m.name.data(), page.name, page.name_length) == 0) {
                pass = from_page;
                header_read = true;
                last = wanted;
                reached = true;
            }
        }
        if (!reached && (pass.empty() || (header_read && last >= wanted))) {
            pass = open_library_pass(archive, format, tries);
            header_read = false;
        }
        while (!reached && pass->next(m)) {
            header_read = true;
            last = m.ordinal;
            if (m.ordinal == wanted) {
                reached = true;
                break;
            }
        }
        if (!reached) {
            if (trace != nullptr)
                trace->page_unreadable(page.name, vek::invalid_data_exception().hresult);
            pass.reset();
            continue;
        }
        const member_tries::outcome tried = tries.decode(vek::libarchive_iterator::entry_of(pass, m, stored));
        if (tried == member_tries::outcome::thumbnail)
            return true;
        if (tried == member_tries::outcome::none_left)
            break;
    }
    return fell_back(trace, fallback::no_page_decoded, 0);
}

}  // namespace

bool comic_rule::find(const vek::linked_ptr<vek::stream>& archive, member_tries& tries)
{
    thumbnail_trace* trace = tries.trace();
    const picture_extensions* extensions = tries.step().picture_names();
    if (extensions == nullptr)
        return fell_back(trace, fallback::no_decoder_list, 0);

    const vek::linked_ptr<vek::work_account>& account = tries.work();
    vek::central_directory_reader directory(archive, vek::linked_array<char>(), account, 0);
    std::unique_ptr<page_selection> pages(new page_selection());
    fallback why = fallback::no_directory;
    int32_t code = 0;
    const bool listed = list_pages(directory, *account, *extensions, *pages, why, code);
    // The content decides: a RAR, 7z or tar archive may end in a ZIP
    // archive, whose directory then seems to have bytes in front of it. The
    // first bytes are looked at only then, or when there is no sound
    // directory, so that a ZIP archive reads nothing more than it did.
    if (!listed ? why == fallback::no_directory || why == fallback::damaged_directory : directory.front_bytes() > 0) {
        const vek::archive_format format = vek::archive_format::of(*archive);
        if (format.kind != vek::archive_format::zip_or_other)
            return find_library_pages(archive, format, tries, *extensions);
    }
    if (!listed)
        return fell_back(trace, why, code);
    if (trace != nullptr)
        trace->pages_listed(pages->offered());

    for (uint32_t place = 0; place < pages->size(); ++place) {
        // The first page is the first try; the pages after it are the search.
        if (place > 0)
            tries.begin_search();
        if (account->ended() != vek::walk_bound::none)
            break;
        const vek::central_directory_reader::entry& page = (*pages)[place];
        vek::record_outcome opened;
        try {
            opened = directory.open(page);
        } catch (const vek::exception& error) {
            if (trace != nullptr)
                trace->page_unreadable(page.name, error.hresult);
            continue;
        }
        if (opened.kind != vek::record_outcome::member_opened)
            continue;
        const vek::linked_ptr<vek::archive_entry> member(opened.member);
        const member_tries::outcome tried = tries.decode(member);
        if (tried == member_tries::outcome::thumbnail)
            return true;
        if (tried == member_tries::outcome::none_left)
            break;
    }
    return fell_back(trace, fallback::no_page_decoded, 0);
}

}  // namespace job
