/*
 * Answers small reads at scattered offsets from one buffered stretch of the source, going back to
 * the source when a request reaches outside it. at() clips a request to the limit, then reuses the
 * window or moves it, and find() scans by calling at() again and again. Moving the window
 * overwrites buffer_, which is why a reader handed out earlier must not be used after the next
 * call.
 */
#include "imaging/source_window.h"

#include <algorithm>
#include <cstring>

namespace vek {

source_window::source_window(byte_source& source, uint64_t limit, size_t chunk)
    : source_(source), limit_(limit), chunk_(chunk < 1 ? 1 : chunk)
{
}

byte_reader source_window::at(uint64_t offset, size_t count)
{
    if (offset >= limit_)
        return byte_reader();
    if (count > limit_ - offset)
        count = size_t(limit_ - offset);
    const bool inside = offset >= start_ && offset - start_ <= filled_;
    // Once at_end_ is set a short answer is final: 10 bytes asked for where 4 remain give 4, with
    // no further read.
    if (inside && (count <= filled_ - (offset - start_) || at_end_)) {
        const size_t skip = size_t(offset - start_);
        const size_t n = count < filled_ - skip ? count : filled_ - skip;
        return byte_reader(buffer_.data() + skip, n);
    }
    // Move the window to the offset and read ahead.
    size_t want = count > chunk_ ? count : chunk_;
    if (want > limit_ - offset)
        want = size_t(limit_ - offset);
    if (buffer_.size() < want)
        buffer_.resize(want);
    start_ = offset;
    filled_ = source_.read_at(offset, buffer_.data(), want);
    // A count above want cannot describe the buffer, so the window is taken as empty.
    if (filled_ > want)
        filled_ = 0;
    at_end_ = filled_ < want;
    return byte_reader(buffer_.data(), count < filled_ ? count : filled_);
}

bool source_window::find(uint64_t from, uint64_t end, uint8_t value, uint64_t& found)
{
    if (end > limit_)
        end = limit_;
    while (from < end) {
        // What the window holds from here on, else a chunk read afresh.
        const bool inside = from >= start_ && from - start_ < filled_;
        byte_reader bytes = inside ? at(from, filled_ - size_t(from - start_)) : at(from, chunk_);
        if (bytes.size() == 0)
            return false;
        // The window may run past end, and a hit there must not count.
        bytes = bytes.first(size_t(std::min<uint64_t>(bytes.size(), end - from)));
        if (const void* hit = std::memchr(bytes.data(), value, bytes.size())) {
            found = from + uint64_t(static_cast<const uint8_t*>(hit) - bytes.data());
            return true;
        }
        from += bytes.size();
    }
    return false;
}

}  // namespace vek
