#include "shell/find_thumbnail.h"

#include "shell/first_member_rule.h"
#include "shell/member_tries.h"
#include "shell/page_order_rule.h"

bool find_thumbnail(const vek::linked_ptr<vek::stream>& archive, cover_rule rule, decode_step& step,
                    thumbnail_trace* trace, cover_finder* declared_cover)
{
    member_tries tries(step, trace);
    switch (rule) {
    case cover_rule::first_member:
        break;
    case cover_rule::page_order: {
        page_order_rule pages;
        if (pages.find(archive, tries))
            return true;
        break;
    }
    case cover_rule::declared_cover:
        if (declared_cover != nullptr && declared_cover->find(archive, tries))
            return true;
        break;
    }
    // A comic never gets less than an archive: the walk has the bounds of
    // the first try, less only what the finder spent before it.
    tries.restore_first_try();
    return first_member_rule().find(archive, tries);
}
