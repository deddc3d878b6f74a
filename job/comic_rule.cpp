#include "job/comic_rule.h"

#include "archive/central_directory_reader.h"
#include "archive/local_file_header.h"
#include "archive/zip_reader.h"
#include "job/member_selection.h"
#include "job/page_selection.h"
#include "job/picture_extensions.h"
#include "stream/exception.h"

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
    if (!list_pages(directory, *account, *extensions, *pages, why, code))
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
