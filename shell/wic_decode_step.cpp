#include "shell/wic_decode_step.h"

#include "imaging/picture_header.h"
#include "imaging/picture_thumbnail.h"
#include "shell/installed_picture_extensions.h"
#include "stream/stream_com_object.h"

wic_decode_step::~wic_decode_step()
{
    if (bitmap != nullptr)
        DeleteObject(bitmap);
}

const job::picture_extensions* wic_decode_step::picture_names() { return installed_picture_extensions(factory); }

bool wic_decode_step::decode(const vek::linked_ptr<vek::archive_entry>& entry, vek::decode_account& codecs)
{
    if (factory == nullptr || bitmap != nullptr)
        return false;
    vek::stream_com_object::owner member(entry->stream, vek::linked_array<wchar_t>());
    // A TIFF's directory at the far end of a stored member is one seek away;
    // in a deflated one, reaching it means inflating all before it.
    const uint64_t directory_reach = entry->reached_directly ? vek::any_directory_reach : vek::max_header_walk;
    bitmap = picture_thumbnail(factory, member.as_istream(), size, depth, 0, directory_reach, &codecs,
                               entry->stored_size);
    return bitmap != nullptr;
}

HBITMAP wic_decode_step::take() noexcept
{
    HBITMAP taken = bitmap;
    bitmap = nullptr;
    return taken;
}
