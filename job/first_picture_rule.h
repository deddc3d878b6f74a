#pragma once

#include "job/member_tries.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"

namespace job {

// The walk in archive order that every archive gets, and a comic whose
// cover no rule found: walks the archive and decodes the first member that
// is neither a desktop housekeeping file nor macOS metadata, whatever its
// name. When that member is no picture, the search walks on, with the work
// account's smaller share, and decodes in archive order the later members
// whose names end in a decoder's extension, while the thumbnail's count
// allows; other names are passed over undecoded, and so are members
// decoded already or cut short by the search's share. A first member that
// share cut short (in a rule before the walk) is decoded last, with what the
// first try left, when nothing else gave the thumbnail.
//
// A book's walk, when nothing in it names or shows the cover (covers_only),
// decodes no member whatever its name: only members named like pictures
// whose headers look like a cover (cover_look.h), in archive order, at most
// max_cover_looks headers read, all with the search's share of the work.
//
// Whether a member gave the thumbnail. Raises vek::no_more_items_exception
// when no member qualifies for the first try, and passes reader and stream
// errors through until then; once the first try has failed, a walk error
// ends the search without a thumbnail, as if the walk had ended there.
class first_picture_rule {
public:
    // Headers a book's walk reads, looking for one that looks like a cover.
    static constexpr uint32_t max_cover_looks = 1024;

    explicit first_picture_rule(bool covers_only = false) : covers_only_(covers_only) {}
    bool find(const vek::linked_ptr<vek::stream>& archive, member_tries& tries);

private:
    bool covers_only_;
};

}  // namespace job
