#include "job/find_thumbnail.h"

#include "job/book_rule.h"
#include "job/comic_rule.h"
#include "job/first_picture_rule.h"
#include "job/member_tries.h"

namespace job {

bool find_thumbnail(const vek::linked_ptr<vek::stream>& archive, cover_rule rule, decode_step& step,
                    thumbnail_trace* trace)
{
    member_tries tries(step, trace);
    switch (rule) {
    case cover_rule::first_picture:
        break;
    case cover_rule::comic: {
        comic_rule pages;
        if (pages.find(archive, tries))
            return true;
        break;
    }
    case cover_rule::book: {
        book_rule book;
        if (book.find(archive, tries))
            return true;
        tries.restore_first_try();
        return first_picture_rule(true).find(archive, tries);
    }
    }
    // A comic never gets less than an archive: the walk has the bounds of
    // the first try, less only what the finder spent before it.
    tries.restore_first_try();
    return first_picture_rule().find(archive, tries);
}

}  // namespace job
