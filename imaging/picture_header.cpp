/*
 * Offers the bytes to each format's reader in turn and returns the header filled by the first that
 * accepts them. All readers share one window and one header, so a reader that declines must leave
 * the header untouched for the next. The file also maps formats to display names and offers a
 * size-only call for bytes in memory.
 */
#include "imaging/picture_header.h"

#include "imaging/bmp_header.h"
#include "imaging/dds_header.h"
#include "imaging/gif_header.h"
#include "imaging/header_input.h"
#include "imaging/heif_header.h"
#include "imaging/jpeg_header.h"
#include "imaging/jpeg_xl_header.h"
#include "imaging/jpeg_xr_header.h"
#include "imaging/memory_byte_source.h"
#include "imaging/png_header.h"
#include "imaging/tga_header.h"
#include "imaging/tiff_header.h"
#include "imaging/webp_header.h"

namespace vek {

namespace {

// Every format's reader, in the order their signatures are tried: the
// first that knows the bytes reads them. A TGA, known by no signature but
// by its fields, comes last.
using header_reader = bool (*)(header_input&, picture_header&);
constexpr header_reader readers[] = {
    read_png_header,  read_bmp_header,     read_gif_header,  read_jpeg_header, read_ico_header,
    read_webp_header, read_dds_header,     read_jpeg_xr_header, read_tiff_header, read_heif_header,
    read_jpeg_xl_header, read_tga_header,
};

}  // namespace

picture_header read_picture_header(byte_source& bytes, size_t chunk, uint64_t directory_reach)
{
    // Readers using this window stop at max_header_walk; the JPEG reader opens a second, unlimited
    // one to count scans.
    source_window head(bytes, max_header_walk, chunk);
    header_input in = {bytes, head, chunk, directory_reach};
    picture_header header;
    // True means the format was recognised, not that the header was good: an unreadable picture
    // also ends the search.
    for (const header_reader read : readers)
        if (read(in, header))
            break;
    return header;
}

const char* picture_format_name(picture_format format)
{
    switch (format) {
    case picture_format::other:
        return nullptr;
    case picture_format::png:
        return "PNG";
    case picture_format::bmp:
        return "BMP";
    case picture_format::gif:
        return "GIF";
    case picture_format::jpeg:
        return "JPEG";
    case picture_format::tiff:
        return "TIFF";
    case picture_format::ico:
        return "ICO";
    case picture_format::tga:
        return "TGA";
    case picture_format::dds:
        return "DDS";
    case picture_format::jpeg_xr:
        return "JPEG XR";
    case picture_format::avif:
        return "AVIF";
    case picture_format::heif:
        return "HEIF";
    case picture_format::jpeg_xl:
        return "JPEG XL";
    case picture_format::webp:
        return "WebP";
    }
    // Reached only by a value that is none of the enumerators.
    return nullptr;
}

picture_size header_size(const uint8_t* head, size_t size)
{
    // Borrows head for this call only. The refusal flags are dropped, so a size returned here may
    // belong to a refused picture.
    memory_byte_source bytes(head, size);
    return read_picture_header(bytes).size;
}

}  // namespace vek
