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
// A format added here gets a reader of its own (png_header.h and the
// others) in the dispatcher's table and a name.
enum class picture_format { other, png, bmp, gif, jpeg, tiff, ico, tga, dds, jpeg_xr, avif, heif, jpeg_xl, webp };

// The format's name as people know it ("PNG", "JPEG XR"); null for other.
const char* picture_format_name(picture_format format);

// What a picture's header says before any codec is made for it, and what
// the codec will do with it (codec_cost.h). The platform's codecs decode
// whole frames (a GIF's every frame, a TIFF's whole strip) as they are
// created, so what a codec holds is known here, and a file that states a
// huge frame is refused before it costs anything.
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
    // Rows the codec decodes together and keeps only one set of (a tiled
    // TIFF's tile length): rows pulled from it in bands of a multiple of
    // this decode each set once. 0 when any band will do.
    uint32_t band_rows = 0;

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

// Reads the header of the picture in bytes with the reader of the format
// whose signature its first bytes hold (png_header.h, jpeg_header.h and
// the others; a TGA, which has none, by its header's fields): the size,
// what the codec will hold and the passes over the frame, the orientation
// from a JPEG's Exif segment or a TIFF's first directory. Headers are
// looked for within max_header_walk bytes, in steps bounded by the
// formats' own length fields, chunk bytes or more at a time; a TIFF's
// first directory is followed below directory_reach. Bytes of no format
// read here give a header of picture_format::other.
picture_header read_picture_header(byte_source& bytes, size_t chunk = source_window::default_chunk,
                                   uint64_t directory_reach = max_header_walk);

// The size read_picture_header finds in the size bytes at hand.
picture_size header_size(const uint8_t* head, size_t size);

}  // namespace vek
