/*
 * Runs the finder the rule asks for, if it has one, and falls back to the walk in archive order
 * when that finder gives no thumbnail. Both work through the same member_tries, so the walk starts
 * with the count, the accounts and the list of decoded members as the finder left them.
 */
#include "job/make_thumbnail.h"

#include "job/book_rule.h"
#include "job/comic_rule.h"
#include "job/first_picture_rule.h"
#include "job/member_tries.h"

namespace job {

bool make_thumbnail(const vek::linked_ptr<vek::stream>& archive, cover_rule rule, decode_step& step,
                    thumbnail_trace* trace)
{
    member_tries tries(step, trace);
    return make_thumbnail(archive, rule, tries);
}

bool make_thumbnail(const vek::linked_ptr<vek::stream>& archive, cover_rule rule, member_tries& tries)
{
    // Comes before any reading: finder and walk both get this stream, since bytes read from
    // archive directly would not be recorded.
    const vek::linked_ptr<vek::stream> file = tries.watch(archive);
    switch (rule) {
    case cover_rule::first_picture:
        break;
    case cover_rule::comic: {
        comic_rule pages;
        if (pages.find(file, tries))
            return true;
        break;
    }
    case cover_rule::book: {
        book_rule book;
        if (book.find(file, tries))
            return true;
        tries.resume_first_try();
        return first_picture_rule(true).find(file, tries);
    }
    }
    // A comic never gets less than an archive: the walk has what the
    // finder's first try left.
    tries.resume_first_try();
    return first_picture_rule().find(file, tries);
}

}  // namespace job
