/*
 * Runs job::make_thumbnail's member search with a wic_decode_step on the module's factory and
 * worker pool, then takes the bitmap out before the step's destructor would delete it.
 */
#include "shell/thumbnail_job.h"

#include "shell/decode_worker_pool.h"
#include "job/make_thumbnail.h"
#include "shell/module.h"
#include "shell/wic_decode_step.h"

HBITMAP make_thumbnail(vek::linked_ptr<vek::stream> stream, thumbnail_size size, int32_t depth, job::thumbnail_trace* trace,
                       job::cover_rule rule)
{
    wic_decode_step step(wic_factory(), size, depth, decode_worker_pool::of_module(), trace);
    if (!job::make_thumbnail(stream, rule, step, trace))
        return nullptr;
    return step.take();
}
