#include "imaging/jpeg_header.h"

#include "imaging/codec_cost.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_segments.h"
#include "imaging/tiff_directory.h"

namespace vek {

namespace {

// SOI; a frame header holds the sample precision, then height and width.
constexpr uint8_t jpeg_signature[2] = {0xFF, 0xD8};
constexpr size_t jpeg_frame_height = 1;
constexpr size_t jpeg_frame_width = 3;
constexpr size_t jpeg_frame_components = 5;

// An Exif APP1 payload starts with this, then the TIFF structure.
constexpr uint8_t exif_signature[6] = {'E', 'x', 'i', 'f', 0, 0};

// Whether a frame header's marker starts a progressive frame (SOF2, SOF6,
// SOF10, SOF14): its scans refine the whole frame one after another.
bool jpeg_progressive(uint32_t marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// The scans from the first on, counted as the decoder meets them: markers
// found past each scan's entropy-coded data (stuffed zeros and restarts
// are part of it), every other segment stepped over by its length, to the
// end of the picture or of the bytes. The walk ends past limit scans, and
// past max_jpeg_segments_after_scan segments of any kind; then too_many.
uint64_t jpeg_scans(source_window& b, uint64_t at, uint64_t limit, bool& too_many)
{
    uint64_t scans = 1;
    uint64_t segments = 0;
    for (;;) {
        // at: the length field of the segment whose marker was just read.
        uint32_t length = 0;
        if (!b.u16(at, true, length) || length < 2)
            return scans;
        at += length;
        jpeg_marker marker;
        do {
            if (!jpeg_segments::find_marker(b, at, UINT64_MAX, marker))
                return scans;
            at = marker.after;
        } while (jpeg_segments::has_no_payload(marker.code));
        if (marker.code == jpeg_segments::end_of_image || marker.code == jpeg_segments::start_of_image)
            return scans;
        if (++segments > max_jpeg_segments_after_scan) {
            too_many = true;
            return scans;
        }
        if (marker.code == jpeg_segments::start_of_scan && ++scans > limit)
            return scans;
    }
}

}  // namespace

bool read_jpeg_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    if (!b.matches(0, jpeg_signature, sizeof jpeg_signature))
        return false;
    header.format = picture_format::jpeg;
    header.unreadable = true;
    bool sized = false;
    bool oriented = false;
    uint32_t components = 0;
    uint32_t frame_marker = 0;
    jpeg_segments segments(b);
    jpeg_segment segment;
    while (segments.next(segment)) {
        if (!sized && jpeg_segments::is_start_of_frame(segment.marker)) {
            // A frame of no rows or columns (a height given later, in a DNL
            // segment) counts as not found.
            sized = true;
            frame_marker = segment.marker;
            const byte_reader frame = b.at(segment.offset, segment.length);
            picture_size s = {0, 0};
            if (frame.u16(jpeg_frame_height, true, s.height) && frame.u16(jpeg_frame_width, true, s.width) &&
                frame.u8(jpeg_frame_components, components) && s.height != 0 && s.width != 0 && components != 0) {
                header.size = s;
                header.unreadable = false;
            }
        } else if (!oriented && segment.marker == jpeg_segments::app1) {
            // XMP and others share the marker; the first Exif one counts.
            const byte_reader data = b.at(segment.offset, segment.length);
            if (data.matches(0, exif_signature, sizeof exif_signature)) {
                oriented = true;
                header.orientation = exif_orientation(tiff_directory(data.from(sizeof exif_signature)));
            }
        }
    }
    if (header.unreadable)
        return true;
    const uint64_t pixels = uint64_t(header.size.width) * header.size.height;
    header.held_bytes = jpeg_held_bytes(pixels, components);
    // Without a scan the decoder makes nothing; a frame too large for even
    // one is refused on its size.
    uint64_t limit = max_jpeg_scan_pixels / pixels;
    if (limit > max_jpeg_scans)
        limit = max_jpeg_scans;
    if (segments.ending_marker() == jpeg_segments::start_of_scan) {
        // A sequential frame whose first scan holds every component is that
        // one scan: the decoder makes rows as it reads it and needs nothing
        // after it, so nothing after it is looked for either. A progressive
        // frame, or a sequential one scanned a component at a time, is
        // buffered whole and every scan is a pass over it.
        source_window whole(in.bytes, UINT64_MAX, in.chunk);
        uint32_t in_scan = 0;
        if (!jpeg_progressive(frame_marker) && whole.u8(segments.position() + 2, in_scan) && in_scan == components)
            header.passes = 1;
        else
            header.passes = jpeg_scans(whole, segments.position(), limit, header.beyond_limits);
    }
    header.beyond_limits = header.beyond_limits || header.passes > limit;
    return true;
}

}  // namespace vek
