#pragma once

#include "imaging/byte_source.h"
#include "imaging/frame_bound.h"
#include "imaging/source_window.h"

#include <cstddef>
#include <cstdint>

namespace vek {

// The size of the first frame as a picture's header states it, 0 x 0 when
// the bytes say nothing this reader understands.
struct picture_size {
    uint32_t width;
    uint32_t height;
};

// The formats whose headers are read; other bytes go to the codecs unread.
enum class picture_format { other, png, bmp, gif, jpeg, tiff, ico, tga, dds };

// What a picture's header says before any codec is made for it, and what
// the codec will do with it. The platform's codecs decode whole frames (a
// GIF's every frame, a TIFF's whole strip) as they are created, so what a
// codec holds is known here, and a file that states a huge frame is refused
// before it costs anything.
struct picture_header {
    picture_format format = picture_format::other;
    picture_size size = {0, 0};  // the first frame's; 0 x 0 when not known
    int orientation = 1;         // 1..8, see orientation.h
    // A picture of a format read here whose header cannot say what its codec
    // would hold: no codec could decode it, or one might read or allocate
    // much while trying.
    bool unreadable = false;
    // More passes, frames or blocks than any real picture of its format has.
    bool beyond_limits = false;
    // The bytes the codec holds once created: every frame it decodes, in the
    // frame's own pixel format, with what it keeps for each.
    uint64_t held_bytes = 0;
    // Passes over the frame's data: a JPEG's scans, a GIF's frames, a PNG's
    // interlace passes, a TIFF's strips or tiles.
    uint64_t passes = 0;

    // Whether no codec is to see the picture: unreadable, beyond the
    // limits, or claiming a frame over the bound.
    bool refused() const
    {
        return unreadable || beyond_limits || !frame_within_bound(size.width, size.height);
    }
};

// How far into a picture its header is looked for: a JPEG's frame header
// after the application segments before it, a TIFF's first directory
// wherever it was written. Beyond this a JPEG or TIFF is unreadable, unless
// the caller lets a TIFF's directory be followed further.
constexpr uint64_t max_header_walk = uint64_t(16) << 20;

// A TIFF's first directory may lie anywhere: for bytes whose far end costs
// no more to reach than their start (a stored member, a plain file).
constexpr uint64_t any_directory_reach = UINT64_MAX;

// Real progressive JPEGs have 6 to about 20 scans.
constexpr uint64_t max_jpeg_scans = 100;
// Scans times pixels: every scan of a progressive JPEG goes over the frame.
// A 24-megapixel photo of 20 scans is a ninth of it.
constexpr uint64_t max_jpeg_scan_pixels = uint64_t(1) << 32;
// An animation of ten minutes at 25 frames a second has 15,000.
constexpr uint64_t max_gif_frames = 16384;
// Extension sub-blocks of all a GIF's extensions: real ones have a few per
// frame (a graphic control block, a loop count, a comment).
constexpr uint64_t max_gif_extension_blocks = 65536;
// A TIFF's strips or tiles: a 2^28-pixel frame of one-row strips has 16,384.
constexpr uint64_t max_tiff_strips = uint64_t(1) << 20;

// What the codecs hold besides the pixels, as measured: per GIF frame, per
// GIF extension sub-block (each a block of its own), per TIFF strip (its
// offset and size).
constexpr uint64_t gif_frame_overhead = 1024;
constexpr uint64_t gif_block_overhead = 64;
constexpr uint64_t tiff_strip_overhead = 16;

// Reads the header of the picture in bytes: the size, the pixel format and
// the passes over the frame from a PNG's IHDR (and any tRNS chunk before its
// data), a BMP's info header, a GIF's every image descriptor and extension,
// a JPEG's frame header and every scan, a TIFF's first directory, an ICO's
// first image, a TGA's or DDS's header; the orientation from a JPEG's Exif
// segment or a TIFF's first directory. The frame header and first
// directory are looked for within max_header_walk bytes, in steps bounded
// by the formats' own length fields, chunk bytes or more at a time. A
// TIFF's first directory is followed where its header points when that
// lies below directory_reach, beyond max_header_walk if so allowed: one
// jump and one directory of bounded size, not a walk. A GIF's blocks and a
// JPEG's scans are walked to the end of the picture, as the codec reads
// them, one step per block or marker and no further than the limits above.
picture_header read_picture_header(byte_source& bytes, size_t chunk = source_window::default_chunk,
                                   uint64_t directory_reach = max_header_walk);

// The size read_picture_header finds in the size bytes at hand.
picture_size header_size(const uint8_t* head, size_t size);

}  // namespace vek
