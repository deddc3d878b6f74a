#pragma once

#include "job/member_tries.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

namespace job {

// A rule that names an archive's cover before the walk in archive order
// does: a comic's first page by name, say. It runs first, on the tries of
// the thumbnail (the decodes left, the members decoded, both accounts);
// when it gives no cover the job walks the archive by the first-picture
// rule (for a book, its walk for a picture that looks like a cover), which
// keeps the bounds the finder's first try had and passes over the members
// the finder decoded. A finder reads the archive with
// tries.work() as the account of every reader it makes, decodes through
// tries.decode, and ends its first try with tries.begin_search before it
// reads or decodes anything more.
class cover_finder {
public:
    virtual ~cover_finder() = default;

    // Whether a member the finder decoded through tries gave the thumbnail.
    // Tells the trace why it gave none. Raises only what the trace or the
    // allocator raise: a rule that cannot read the archive gives no cover.
    virtual bool find(const vek::linked_ptr<vek::stream>& archive, member_tries& tries) = 0;
};

}  // namespace job
