#pragma once

// An imaging factory for tests of the scaled-decode path, which Wine's
// codecs do not offer: it passes every call to the real factory, but the
// decoders it makes hand out frames that also implement
// IWICBitmapSourceTransform. Such a frame decodes at 1/2, 1/4 or 1/8 as a
// JPEG decoder does (each side rounded up), keeping every s-th pixel of the
// real frame, and counts what is asked of it.

#include "imaging/wic_source_transform.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <vector>

struct scaling_behaviour {
    enum size_rule {
        covers,      // the smallest scale that still covers the asked size
        too_small,   // always 1/8, whatever is asked
    } sizes = covers;
    bool other_format = false;  // GetClosestPixelFormat offers 32bppPBGRA
    int failing_copy = 0;       // the transform's n-th CopyPixels fails (0: none)
    UINT reported_width = 0;    // what the frame's GetSize says (0: the truth)
    UINT reported_height = 0;
};

struct scaling_record {
    int decoders = 0;      // decoders made through the factory
    UINT asked_width = 0;  // what GetClosestSize was asked
    UINT asked_height = 0;
    UINT scale = 0;        // the divisor it answered with
    int frame_copies = 0;  // CopyPixels on the frame itself
    std::vector<WICRect> frame_rects;  // and the rectangle of each
    int transform_copies = 0;
    bool other_transform = false;  // a CopyPixels that asked for a rotation or flip
    bool wrong_size = false;       // a CopyPixels at a size GetClosestSize did not give
};

// Made with a reference on the real factory; released like any COM object.
// The record lives as long as the caller keeps it.
IWICImagingFactory* make_scaling_factory(IWICImagingFactory* real, scaling_behaviour behaviour,
                                         scaling_record* record);

// The scaled picture a frame of this factory delivers at divisor s, rows
// top-down, tightly packed in the real frame's format (3 or 4 bytes).
std::vector<uint8_t> scaled_pixels(IWICBitmapSource* real, UINT s, int bytes, UINT* width, UINT* height);
