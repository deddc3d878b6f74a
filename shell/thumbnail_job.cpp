/*
 * Runs find_thumbnail with a WIC decode step that lives for this call, and takes the bitmap out of
 * the step only when the search succeeds.
 */
#include "shell/thumbnail_job.h"

#include "shell/book_cover.h"
#include "shell/find_thumbnail.h"
#include "shell/module.h"
#include "shell/wic_decode_step.h"

HBITMAP make_thumbnail(vek::linked_ptr<vek::stream> stream, thumbnail_size size, int32_t depth, thumbnail_trace* trace,
                       cover_rule rule)
{
    wic_decode_step step(wic_factory(), size, depth);
    book_cover book;
    if (!find_thumbnail(stream, rule, step, trace, &book))
        return nullptr;
    return step.take();
}
