#include "shell/thumbnail_job.h"

#include "shell/book_cover.h"
#include "shell/find_thumbnail.h"
#include "shell/module.h"
#include "shell/wic_decode_step.h"

bool ends_with_nocase(vek::linked_array<char> name, const char* suffix, size_t length)
{
    if (name.size() < length)
        return false;
    if (name.data() == nullptr)  // empty name, empty suffix
        return length == 0;
    // Every linked_array ends in a 0, so its bytes are compared where they
    // lie: reading a shared buffer needs no copy of its own.
    return lstrcmpiA(name.data() + (name.size() - length), suffix) == 0;
}

HBITMAP make_thumbnail(vek::linked_ptr<vek::stream> stream, thumbnail_size size, int32_t depth, thumbnail_trace* trace,
                       cover_rule rule)
{
    wic_decode_step step(wic_factory(), size, depth);
    book_cover book;
    if (!find_thumbnail(stream, rule, step, trace, &book))
        return nullptr;
    return step.take();
}
