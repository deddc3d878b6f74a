#include "shell/wic_decode_step.h"

#include "imaging/admit_picture.h"
#include "imaging/istream_byte_source.h"
#include "imaging/picture_header.h"
#include "imaging/picture_thumbnail.h"
#include "shell/decode_worker_pool.h"
#include "shell/installed_picture_extensions.h"
#include "stream/exception.h"
#include "stream/stream_com_object.h"

#include <cstring>

namespace {

// Gives the worker back to its pool however the request ends.
struct worker_lease {
    decode_worker_pool& pool;
    decode_worker* worker;
    ~worker_lease() { pool.release(worker); }
};

job::thumbnail_trace::unfinished_decode unfinished(decode_worker::outcome o)
{
    switch (o) {
    case decode_worker::outcome::deadline: return job::thumbnail_trace::unfinished_decode::deadline;
    case decode_worker::outcome::memory: return job::thumbnail_trace::unfinished_decode::memory;
    default: return job::thumbnail_trace::unfinished_decode::crash;
    }
}

// Whether a decoder on the machine reads the format, by the extensions
// decoders of it register; true for the formats every machine decodes, and
// when the decoders cannot be listed.
bool decoder_installed(IWICImagingFactory* factory, vek::picture_format format)
{
    static const struct {
        vek::picture_format format;
        const char* names[3];
    } named[] = {
        {vek::picture_format::avif, {"x.avif"}},
        {vek::picture_format::heif, {"x.heic", "x.heif"}},
        {vek::picture_format::jpeg_xl, {"x.jxl"}},
        {vek::picture_format::jpeg_xr, {"x.jxr", "x.wdp", "x.hdp"}},
    };
    const job::picture_extensions* installed = installed_picture_extensions(factory);
    if (installed == nullptr)
        return true;
    for (const auto& n : named) {
        if (n.format != format)
            continue;
        for (const char* name : n.names)
            if (name != nullptr && installed->matches(name, std::strlen(name)))
                return true;
        return false;
    }
    return true;
}

}  // namespace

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
    missing = vek::picture_format::other;
    if (workers == nullptr) {
        bitmap = picture_thumbnail(factory, member.as_istream(), size, depth, 0, directory_reach, &codecs,
                                   entry->stored_size, &missing);
        return bitmap != nullptr;
    }

    // The header is read, and the decode admitted, before any worker is
    // asked for: a refused picture costs no worker.
    vek::picture_header header;
    {
        istream_byte_source bytes(member.as_istream());
        if (!vek::admit_picture(codecs, bytes, entry->stored_size, directory_reach, header))
            return false;
    }
    HRESULT code = S_OK;
    decode_worker* worker = workers->acquire(code);
    if (worker == nullptr) {
        if (trace != nullptr)
            trace->decoded_in_process(code);
        bitmap = picture_thumbnail(factory, member.as_istream(), size, depth, 0, directory_reach, nullptr, 0,
                                   &missing);
        return bitmap != nullptr;
    }
    const worker_lease lease{*workers, worker};
    // What the codecs are told of the member's size, as the IStream here
    // tells them: its bound, which pulls nothing (none when it fails).
    uint64_t size_bound = worker::no_size_bound;
    try {
        size_bound = uint64_t(entry->stream->size_bound());
    } catch (const vek::exception&) {
    }
    const decode_worker::outcome o =
        worker->decode(*entry->stream, size_bound, size, depth, directory_reach, codecs.allowance(), bitmap);
    if (trace != nullptr) {
        trace->worker_peak(worker->peak());
        if (o != decode_worker::outcome::picture && o != decode_worker::outcome::no_picture)
            trace->decode_unfinished(entry, unfinished(o), worker->last_limit());
    }
    if (o == decode_worker::outcome::no_picture && !decoder_installed(factory, header.format))
        missing = header.format;
    return bitmap != nullptr;
}

const char* wic_decode_step::missing_decoder() const { return vek::picture_format_name(missing); }

HBITMAP wic_decode_step::take() noexcept
{
    HBITMAP taken = bitmap;
    bitmap = nullptr;
    return taken;
}
