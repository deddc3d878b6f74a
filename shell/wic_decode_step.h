#pragma once

#include "imaging/picture_header.h"
#include "imaging/thumbnail_size.h"
#include "job/decode_step.h"
#include "job/thumbnail_trace.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdint>

class decode_worker_pool;

// The handler's decode: a member's first frame through the platform's
// codecs, turned upright and fitted into the box at the given depth
// (picture_thumbnail). The member's header is read and admitted to the
// decode account here; the codecs and the reduction run in a decode worker
// of the pool, when one is given and can start, else here. A decode the
// worker did not finish (its deadline, its memory cap, a crash) gives no
// picture. The thumbnail a decode gives stays here until taken; one left is
// deleted with the step.
class wic_decode_step : public job::decode_step {
public:
    // A null factory decodes nothing; a null pool decodes in this process.
    wic_decode_step(IWICImagingFactory* factory, thumbnail_size size, int32_t depth,
                    decode_worker_pool* workers = nullptr, job::thumbnail_trace* trace = nullptr) noexcept
        : factory(factory), size(size), depth(depth), workers(workers), trace(trace)
    {
    }
    ~wic_decode_step() override;
    wic_decode_step(const wic_decode_step&) = delete;
    wic_decode_step& operator=(const wic_decode_step&) = delete;

    // The installed decoders' extensions.
    const job::picture_extensions* picture_names() override;
    bool decode(const vek::linked_ptr<vek::archive_entry>& entry, vek::decode_account& codecs) override;
    const char* missing_decoder() const override;

    // The thumbnail, the caller's from then on; null when no decode gave one.
    HBITMAP take() noexcept;

private:
    IWICImagingFactory* factory;
    thumbnail_size size;
    int32_t depth;
    decode_worker_pool* workers;
    job::thumbnail_trace* trace;
    HBITMAP bitmap = nullptr;
    vek::picture_format missing = vek::picture_format::other;  // of the last decode
};
