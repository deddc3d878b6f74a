#pragma once

#include "archive/work_account.h"
#include "imaging/thumbnail_size.h"
#include "shell/thumbnail_trace.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdint>

// Which member of an archive its thumbnail shows.
enum class cover_rule {
    // The first member that is no housekeeping file, in archive order: what
    // an archive of photos or scans shows.
    first_member,
    // The first page in the order a comic reader shows them: by name, with
    // numbers compared as numbers.
    page_order,
    // The cover an e-book's package document declares.
    declared_cover,
};

// The cover of a comic book: lists the archive's central directory, keeps
// the first few members named like pictures in page order (folders, empty
// members, housekeeping files, macOS metadata and members that cannot be
// read are passed over) and decodes them in that order until one is a
// picture, fitted into the box. Members of nested archives are not looked
// at. Everything is charged to the thumbnail's account: the listing's
// record bytes, and what pages inflate; the first page tried is the first
// try, the pages after it are the search, with the search's share.
//
// Null when there is no such cover: no sound directory, no picture named at
// the top level, or no page tried is a picture. The job then goes on by the
// first-member rule, so a comic never gets less than an archive would.
// Memory stays the same whatever the directory's size. Raises only what the
// trace or the allocator raise.
HBITMAP page_order_cover(const vek::linked_ptr<vek::stream>& archive, const vek::linked_ptr<vek::work_account>& account,
                         IWICImagingFactory* factory, thumbnail_size size, int32_t depth, thumbnail_trace* trace);
