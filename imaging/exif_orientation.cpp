#include "imaging/exif_orientation.h"

#include "imaging/byte_reader.h"
#include "imaging/jpeg_segments.h"
#include "imaging/orientation.h"
#include "imaging/tiff_directory.h"

namespace vek {

namespace {

// An Exif APP1 payload starts with this, then the TIFF structure.
constexpr uint8_t exif_signature[6] = {'E', 'x', 'i', 'f', 0, 0};

int orientation_of(const tiff_directory& directory)
{
    uint32_t value = 0;
    if (!directory.find(tiff_directory::orientation_tag, value))
        return upright_orientation;
    if (value < uint32_t(first_orientation) || value > uint32_t(last_orientation))
        return upright_orientation;
    return int(value);
}

}  // namespace

int exif_orientation(const uint8_t* head, size_t size)
{
    const byte_reader bytes(head, size);
    const tiff_directory tiff(bytes);
    if (tiff.valid())
        return orientation_of(tiff);

    jpeg_segments segments(bytes);
    jpeg_segment segment;
    while (segments.next(segment)) {
        // The first Exif segment counts; XMP and others share the marker.
        if (segment.marker == jpeg_segments::app1 && segment.data.matches(0, exif_signature, sizeof exif_signature))
            return orientation_of(tiff_directory(segment.data.from(sizeof exif_signature)));
    }
    return upright_orientation;
}

}  // namespace vek
