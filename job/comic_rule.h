#pragma once

#include "job/cover_finder.h"

namespace job {

// The cover of a comic book: lists the archive's central directory, keeps
// the first few members named like pictures in page order (folders, empty
// members, housekeeping files, macOS metadata and members that cannot be
// read are passed over) and decodes them in that order until one is a
// picture. Members of nested archives are not looked at. Everything is
// charged to the thumbnail's accounts: the listing's record bytes, and what
// pages inflate; the first page tried is the first try, the pages after it
// are the search, with the search's share.
//
// No cover when there is no sound directory, no picture named at the top
// level, or no page tried is a picture. Memory stays the same whatever the
// directory's size.
class comic_rule : public cover_finder {
public:
    bool find(const vek::linked_ptr<vek::stream>& archive, member_tries& tries) override;
};

}  // namespace job
