#include "shell/thumbnail_job.h"

#include "archive/archive_entry.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "imaging/picture_thumbnail.h"
#include "shell/module.h"
#include "stream/exception.h"
#include "stream/stream_com_object.h"

namespace {

struct skipped_name {
    const char* suffix;
    size_t length;
};

// Desktop housekeeping files that never make a thumbnail, at any folder depth.
constexpr skipped_name skip_list[] = {
    {"desktop.ini", 11},
    {"Thumbs.db", 9},
    {".DS_Store", 9},
};

bool skipped(const vek::linked_array<char>& name)
{
    for (const skipped_name& s : skip_list)
        if (ends_with_nocase(name, s.suffix, s.length))
            return true;
    return false;
}

}  // namespace

bool ends_with_nocase(vek::linked_array<char> name, const char* suffix, size_t length)
{
    if (name.size() < length)
        return false;
    name.make_unique();
    if (name.data() == nullptr)  // empty name, empty suffix
        return length == 0;
    return lstrcmpiA(name.data() + (name.size() - length), suffix) == 0;
}

HBITMAP make_thumbnail(vek::linked_ptr<vek::stream> stream, thumbnail_size size, int32_t depth)
{
    vek::linked_ptr<vek::archive_iterator> iterator;
    {
        vek::zip_archive_iterator* walk = new vek::zip_archive_iterator();
        iterator = vek::linked_ptr<vek::archive_iterator>(walk);
        walk->push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(stream, vek::linked_array<char>())));
    }

    vek::linked_ptr<vek::archive_entry> entry;
    for (;;) {
        entry = iterator->next();
        if (entry.empty())
            throw vek::no_more_items_exception();
        if (!skipped(entry->name))
            break;
    }

    vek::stream_com_object member(entry->stream, vek::linked_array<wchar_t>());
    IWICImagingFactory* factory = wic_factory();
    if (factory == nullptr)
        return nullptr;
    return picture_thumbnail(factory, member.as_istream(), size, depth);
}
