#pragma once

#include "archive/archive_entry.h"
#include "archive/walk_observer.h"
#include "job/package_cover.h"
#include "stream/linked_ptr.h"

#include <cstdint>

namespace job {

// Told what the thumbnail job makes of each entry it meets, and how its walk
// reads the archives, for tools that explain a job. The job decides the same
// with or without one. An exception from a trace ends the job with it,
// leaving nothing of the job behind.
class thumbnail_trace : public vek::walk_observer {
public:
    enum class verdict {
        housekeeping,     // skipped: a desktop housekeeping file
        macos_metadata,   // skipped: a __MACOSX folder or an AppleDouble "._" file
        no_picture_name,  // passed over undecoded: no installed decoder's extension
        no_picture,       // decoded, and it is no picture
        thumbnail,        // decoded: the thumbnail is made from it
        decoded_before,   // not decoded again: another entry named the same member
        not_cover_like,   // passed over undecoded: its header shows no cover (a book's walk)
    };

    enum class ending {
        end_of_archive,   // the walk found nothing more
        tries_spent,      // the decodes a thumbnail allows are used up
        walk_failed,      // the walk raised an error (code)
        no_decoder_list,  // WIC could not list its decoders' extensions
        looks_spent,      // a book's walk read as many headers as it may
    };

    // Each entry the job meets, in walk order. rule is the housekeeping
    // name matched, otherwise null. The entry is shared: holding it keeps its
    // stream alive but changes nothing in the job.
    virtual void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char* rule) = 0;

    // Told before met() with no_picture when the member's header says it
    // is a picture of a format no installed decoder reads ("AVIF").
    virtual void no_decoder(const char* format) { static_cast<void>(format); }

    // The job stops looking without a thumbnail. The job raises afterwards
    // only when it had no member to try (the walk's error, or
    // no_more_items_exception at the end); otherwise it returns null.
    virtual void stopped(ending how, int32_t code) = 0;

    // Why the comic rule gave no cover, and the first-picture rule
    // took over.
    enum class page_order_fallback {
        no_directory,       // no end record: not seekable, cut short, or no archive
        damaged_directory,  // the directory or one of its entries cannot be right (code)
        no_pictures,        // no member at the top level is named like a picture
        no_decoder_list,    // WIC could not list its decoders' extensions
        no_page_decoded,    // every page tried is unreadable or no picture
    };

    // The comic rule (comic books): the directory names this many
    // pictures at its top level, and the first in page order are tried
    // next, each told through met(), or through page_unreadable when its
    // member cannot be opened (code).
    virtual void pages_listed(uint64_t pictures) { static_cast<void>(pictures); }
    virtual void page_unreadable(const char* name, int32_t code)
    {
        static_cast<void>(name);
        static_cast<void>(code);
    }
    virtual void page_order_fell_back(page_order_fallback why, int32_t code)
    {
        static_cast<void>(why);
        static_cast<void>(code);
    }

    // Why the book rule gave no cover, and a walk for the first picture that
    // looks like a cover took over.
    enum class book_fallback {
        no_directory,         // no sound central directory to find members by (code)
        no_container,         // no META-INF/container.xml
        container_unread,     // container.xml too large, unreadable or no XML (code)
        no_package_named,     // container.xml names no package document
        no_package,           // the package document it names is not in the archive
        package_unread,       // the package document too large, unreadable, no XML or refused (code)
        no_cover_declared,    // none of the four ways names a picture, nor the spine's pages show one
        cover_missing,        // the member named is not in the archive
        cover_no_picture,     // the member named is no picture
        bound_reached,        // the account is spent, or down to what the rules after it keep
    };

    // The book rule (e-books): the package document found, each page a way
    // named or the spine holds looked into for its picture (for the spine,
    // one that looks like a cover), and the way that named the cover; the
    // cover is then told through met(). The member names are the resolved
    // ones, valid during the call.
    virtual void book_package_found(const char* document) { static_cast<void>(document); }
    virtual void book_cover_page(package_cover::way how, const char* page, bool picture_found)
    {
        static_cast<void>(how);
        static_cast<void>(page);
        static_cast<void>(picture_found);
    }
    virtual void book_cover_named(package_cover::way how, const char* member)
    {
        static_cast<void>(how);
        static_cast<void>(member);
    }
    virtual void book_fell_back(book_fallback why, int32_t code)
    {
        static_cast<void>(why);
        static_cast<void>(code);
    }

    // Why a decode in the decode worker gave no picture although the member
    // may be one: the worker was ended at its deadline (limit: the deadline
    // in ms) or at its memory cap (limit: the cap in bytes), or it ended by
    // itself or broke its pipe (limit: its exit code, 0 when it had none).
    // Told before met() tells of the entry, which counts as no picture.
    enum class unfinished_decode { deadline, memory, crash };
    virtual void decode_unfinished(const vek::linked_ptr<vek::archive_entry>& entry, unfinished_decode why,
                                   uint64_t limit)
    {
        static_cast<void>(entry);
        static_cast<void>(why);
        static_cast<void>(limit);
    }

    // No decode worker could start (code): the member is decoded in the
    // job's own process instead.
    virtual void decoded_in_process(int32_t code) { static_cast<void>(code); }

    // A decode in the worker has ended; its peak working set so far.
    virtual void worker_peak(uint64_t bytes) { static_cast<void>(bytes); }
};

}  // namespace job
