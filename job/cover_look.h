#pragma once

#include "archive/archive_entry.h"
#include "imaging/picture_header.h"

#include <cstdint>

namespace job {

// What a book's cover looks like when nothing names it: no icon, rule or
// spacer (a 1x1 pixel, a 20x20 ornament, a 460x49 strip), by the size its
// header states, known before any codec is made.
constexpr uint32_t min_cover_side = 64;
constexpr uint32_t max_cover_aspect = 4;  // the long side at most this many times the short

bool looks_like_cover(vek::picture_size size) noexcept;

// Whether the member's header states a size that looks like a cover, in a
// format the header readers read and within their limits. Its bytes are
// read through its stream, and so charged to the work account as any read
// of it is; the stream is left at its start. No codec is made.
bool member_looks_like_cover(const vek::archive_entry& entry);

}  // namespace job
