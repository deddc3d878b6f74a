#include "shell/thumbnail_job.h"

#include "archive/archive_entry.h"
#include "archive/work_account.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "imaging/picture_thumbnail.h"
#include "shell/book_cover.h"
#include "shell/cover_rule.h"
#include "shell/member_selection.h"
#include "shell/module.h"
#include "shell/picture_extensions.h"
#include "stream/exception.h"
#include "stream/stream_com_object.h"

namespace {

using verdict = thumbnail_trace::verdict;
using ending = thumbnail_trace::ending;

// Whether the entry is housekeeping or macOS metadata, never the picture.
bool skipped(const vek::linked_ptr<vek::archive_entry>& entry, thumbnail_trace* trace)
{
    if (const char* suffix = housekeeping_suffix(entry->name)) {
        if (trace != nullptr)
            trace->met(entry, verdict::housekeeping, suffix);
        return true;
    }
    if (is_macos_metadata(entry->name)) {
        if (trace != nullptr)
            trace->met(entry, verdict::macos_metadata, nullptr);
        return true;
    }
    return false;
}

// The first entry that may be the picture; raises at the end of the walk.
vek::linked_ptr<vek::archive_entry> first_candidate(vek::archive_iterator& iterator, thumbnail_trace* trace)
{
    try {
        for (;;) {
            vek::linked_ptr<vek::archive_entry> entry = iterator.next();
            if (entry.empty())
                break;
            if (!skipped(entry, trace))
                return entry;
        }
    } catch (const vek::exception& e) {
        if (trace != nullptr)
            trace->stopped(ending::walk_failed, e.hresult);
        throw;
    }
    if (trace != nullptr)
        trace->stopped(ending::end_of_archive, 0);
    throw vek::no_more_items_exception();
}

// Later entries named like pictures, decoded in walk order.
HBITMAP further_candidates(vek::archive_iterator& iterator, IWICImagingFactory* factory, thumbnail_size size,
                           int32_t depth, thumbnail_trace* trace, vek::decode_account& pictures)
{
    const picture_extensions* extensions = picture_extensions::installed(factory);
    if (extensions == nullptr) {
        if (trace != nullptr)
            trace->stopped(ending::no_decoder_list, 0);
        return nullptr;
    }
    uint32_t decodes = 0;
    try {
        while (decodes < max_further_decodes) {
            const vek::linked_ptr<vek::archive_entry> entry = iterator.next();
            if (entry.empty()) {
                if (trace != nullptr)
                    trace->stopped(ending::end_of_archive, 0);
                return nullptr;
            }
            if (skipped(entry, trace))
                continue;
            if (!extensions->matches(entry->name)) {
                if (trace != nullptr)
                    trace->met(entry, verdict::no_picture_name, nullptr);
                continue;
            }
            ++decodes;
            if (HBITMAP bitmap = render_entry(factory, entry, size, depth, trace, &pictures))
                return bitmap;
        }
    } catch (const vek::exception& e) {
        // The archive already had its try: a damaged rest means no thumbnail,
        // as when nothing past the first member was looked at.
        if (trace != nullptr)
            trace->stopped(ending::walk_failed, e.hresult);
        return nullptr;
    }
    if (trace != nullptr)
        trace->stopped(ending::tries_spent, 0);
    return nullptr;
}

}  // namespace

HBITMAP render_entry(IWICImagingFactory* factory, const vek::linked_ptr<vek::archive_entry>& entry, thumbnail_size size,
                     int32_t depth, thumbnail_trace* trace, vek::decode_account* pictures)
{
    vek::decode_account own;
    vek::stream_com_object member(entry->stream, vek::linked_array<wchar_t>());
    // A TIFF's directory at the far end of a stored member is one seek away;
    // in a deflated one, reaching it means inflating all before it.
    const uint64_t directory_reach = entry->reached_directly ? vek::any_directory_reach : vek::max_header_walk;
    HBITMAP bitmap = picture_thumbnail(factory, member.as_istream(), size, depth, 0, directory_reach,
                                       pictures != nullptr ? pictures : &own, entry->stored_size);
    if (trace != nullptr) {
        try {
            trace->met(entry, bitmap != nullptr ? verdict::thumbnail : verdict::no_picture, nullptr);
        } catch (...) {
            if (bitmap != nullptr)
                DeleteObject(bitmap);
            throw;
        }
    }
    return bitmap;
}

bool ends_with_nocase(vek::linked_array<char> name, const char* suffix, size_t length)
{
    if (name.size() < length)
        return false;
    if (name.data() == nullptr)  // empty name, empty suffix
        return length == 0;
    // Every linked_array ends in a 0, so its bytes are compared where they
    // lie: reading a shared buffer needs no copy of its own.
    return lstrcmpiA(name.data() + (name.size() - length), suffix) == 0;
}

HBITMAP make_thumbnail(vek::linked_ptr<vek::stream> stream, thumbnail_size size, int32_t depth, thumbnail_trace* trace,
                       cover_rule rule)
{
    // One account for the whole thumbnail, both rules and every level: a
    // comic's cover costs no more than an archive's thumbnail.
    const vek::linked_ptr<vek::work_account> account(new vek::work_account());
    if (rule == cover_rule::page_order) {
        if (IWICImagingFactory* factory = wic_factory())
            if (HBITMAP cover = page_order_cover(stream, account, factory, size, depth, trace))
                return cover;
    }
    if (rule == cover_rule::declared_cover) {
        if (IWICImagingFactory* factory = wic_factory())
            if (HBITMAP cover = declared_cover(stream, account, factory, size, depth, trace))
                return cover;
    }

    vek::linked_ptr<vek::archive_iterator> iterator;
    {
        vek::zip_archive_iterator* walk = new vek::zip_archive_iterator();
        iterator = vek::linked_ptr<vek::archive_iterator>(walk);
        walk->set_observer(trace);
        vek::zip_reader* file = new vek::zip_reader(stream, vek::linked_array<char>(), account);
        walk->push(vek::linked_ptr<vek::zip_reader>(file));
        const int64_t length = stream->length;
        file->stored_size = length > 0 ? uint64_t(length) : 0;
    }

    vek::linked_ptr<vek::archive_entry> entry = first_candidate(*iterator, trace);
    IWICImagingFactory* factory = wic_factory();
    if (factory == nullptr)
        return nullptr;
    vek::decode_account pictures;
    if (HBITMAP bitmap = render_entry(factory, entry, size, depth, trace, &pictures))
        return bitmap;
    entry.reset();  // its memory is not needed while the walk goes on
    // The search past the first try has a smaller share of its own.
    account->begin_search();
    return further_candidates(*iterator, factory, size, depth, trace, pictures);
}
