/*
 * Takes the orientation from raw bytes through the header reader, or from the tag of a directory
 * already parsed.
 */
#include "imaging/exif_orientation.h"

#include "imaging/picture_header.h"
#include "imaging/memory_byte_source.h"
#include "imaging/orientation.h"

namespace vek {

int exif_orientation(const uint8_t* head, size_t size)
{
    memory_byte_source bytes(head, size);
    return read_picture_header(bytes).orientation;
}

int exif_orientation(const tiff_directory& directory)
{
    uint32_t value = 0;
    if (!directory.find(tiff_directory::orientation_tag, value))
        return upright_orientation;
    // Compared unsigned, so a value like 0xFFFFFFFF is turned away here rather than becoming
    // negative in the cast below.
    if (value < uint32_t(first_orientation) || value > uint32_t(last_orientation))
        return upright_orientation;
    return int(value);
}

}  // namespace vek
