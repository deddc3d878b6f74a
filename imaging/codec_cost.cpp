/*
 * Turns the numbers read from a picture's header into the bytes its codec will hold, before any
 * codec is made. The header readers shown store such a result in held_bytes, the figure a decode
 * account is asked to admit. Most formats settle on a number of bits per pixel and pass it to
 * frame_bytes; GIF and JPEG count bytes per pixel directly. The functions keep no state, and sums
 * and products saturate, so absurd dimensions give a huge cost and not a small one wrapped round.
 */
#include "imaging/codec_cost.h"

#include "imaging/saturated_math.h"

namespace vek {

// Rows round up to whole bytes, or to 4-byte words with pad4: 3 pixels of 24 bits are 72 bits, so
// 9 bytes plain and 12 padded. Dividing before multiplying by 4 keeps a saturated row from
// overflowing.
uint64_t frame_bytes(uint64_t width, uint64_t height, uint64_t bits, bool pad4)
{
    const uint64_t row_bits = saturated_sum(saturated_product(width, bits), pad4 ? 31 : 7);
    const uint64_t row = pad4 ? row_bits / 32 * 4 : row_bits / 8;
    return saturated_product(row, height);
}

// A colour key adds alpha to grey and RGB, widening them to 32 or 64 bits; a palette keeps its
// depth. 0 marks a depth the colour type doesn't allow, and must not be charged as a size:
// frame_bytes would make it 0 bytes.
uint64_t png_decoded_bits(uint32_t depth, uint32_t colour, bool key)
{
    const bool wide = depth == 16;
    switch (colour) {
    case 0:  // grey
        return (depth == 1 || depth == 2 || depth == 4 || depth == 8 || wide) ? key ? wide ? 64 : 32 : depth : 0;
    case 2:  // RGB
        return (depth == 8 || wide) ? key ? wide ? 64 : 32 : 3 * depth : 0;
    case 3:  // palette
        return (depth == 1 || depth == 2 || depth == 4 || depth == 8) ? depth : 0;
    case 4:  // grey and alpha
        return (depth == 8 || wide) ? wide ? 64 : 32 : 0;
    case 6:  // RGBA
        return (depth == 8 || wide) ? 4 * depth : 0;
    }
    return 0;
}

uint64_t bmp_held_bytes(uint32_t width, uint32_t height, uint32_t bits, bool run_length)
{
    // Run-length data and unknown depths, 0 included, are charged as 32 bits.
    if (run_length || !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        bits = 32;
    return frame_bytes(width, height, bits, true);
}

uint64_t gif_held_bytes(uint64_t frame_pixels, uint64_t frames, uint64_t extension_blocks)
{
    return saturated_sum(saturated_sum(frame_pixels, saturated_product(frames, gif_frame_overhead)),
                         saturated_product(extension_blocks, gif_block_overhead));
}

uint64_t jpeg_held_bytes(uint64_t pixels, uint32_t components)
{
    // Any count but 1 and 4, even 2, costs 3 bytes a pixel.
    return saturated_product(pixels, components == 1 ? 1 : components == 4 ? 4 : 3);
}

uint64_t tiff_held_bytes(uint64_t piece_width, uint64_t piece_rows, uint64_t bits, bool as_rgba, uint64_t pieces)
{
    if (as_rgba && bits < 32)
        bits = 32;
    return saturated_sum(frame_bytes(piece_width, piece_rows, bits), saturated_product(pieces, tiff_strip_overhead));
}

uint64_t tiff_band_bytes(uint64_t width, uint64_t band_rows, uint64_t bits, bool as_rgba)
{
    if (as_rgba && bits < 32)
        bits = 32;
    // Two buffers at once: the band in 32 bits and the band in its own depth.
    return saturated_sum(frame_bytes(width, band_rows, 32), frame_bytes(width, band_rows, bits));
}

uint64_t ico_png_held_bytes(uint64_t png_held, uint32_t width, uint32_t height)
{
    return saturated_sum(png_held, frame_bytes(width, height, 32));
}

uint64_t ico_bmp_held_bytes(uint32_t width, uint32_t height, uint32_t bits)
{
    // Colour rows plus a 1-bit mask, then the 32-bit frame: 16 x 16 at 4 bits is 128 + 64 + 1024 =
    // 1216 bytes. The height must already be halved, as read_ico_header does.
    const uint64_t rows = saturated_sum(frame_bytes(width, height, bits == 0 || bits > 32 ? 32 : bits, true),
                                        frame_bytes(width, height, 1, true));
    return ico_png_held_bytes(rows, width, height);
}

uint64_t tga_held_bytes(uint32_t width, uint32_t height)
{
    return frame_bytes(width, height, 32);
}

uint64_t dds_held_bytes(uint32_t width, uint32_t height, uint32_t dxgi_format)
{
    uint64_t bits = 32;
    // Formats 1 to 4 take 128 bits, 5 to 8 take 96, 9 to 22 take 64; the rest, 0 included, stay at
    // 32.
    if (dxgi_format >= 1 && dxgi_format <= 22)
        bits = dxgi_format <= 4 ? 128 : dxgi_format <= 8 ? 96 : 64;
    return frame_bytes(width, height, bits);
}

uint64_t jpeg_xr_held_bytes(uint32_t width, uint32_t height, uint32_t pixel_format)
{
    // The widest depth here, so an unlisted pixel format is overcharged rather than undercharged.
    uint64_t bits = 128;
    switch (pixel_format) {
    case 0x05:  // BlackWhite
        bits = 1;
        break;
    case 0x08:  // 8bppGray
        bits = 8;
        break;
    case 0x09:  // 16bppBGR555, BGR565, Gray, GrayFixedPoint, GrayHalf
    case 0x0A:
    case 0x0B:
    case 0x13:
    case 0x3E:
        bits = 16;
        break;
    case 0x0C:  // 24bppBGR, RGB
    case 0x0D:
        bits = 24;
        break;
    case 0x0E:  // 32bppBGR, BGRA, PBGRA, GrayFloat, BGR101010, CMYK, RGBE, GrayFixedPoint
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x14:
    case 0x1C:
    case 0x3D:
    case 0x3F:
        bits = 32;
        break;
    case 0x2C:  // 40bppCMYKAlpha
        bits = 40;
        break;
    case 0x12:  // 48bppRGBFixedPoint, RGB, RGBHalf
    case 0x15:
    case 0x3B:
        bits = 48;
        break;
    case 0x16:  // 64bppRGBA, PRGBA, RGBAFixedPoint, CMYK, RGBAHalf, RGBFixedPoint, RGBHalf
    case 0x17:
    case 0x1D:
    case 0x1F:
    case 0x3A:
    case 0x40:
    case 0x42:
        bits = 64;
        break;
    case 0x2D:  // 80bppCMYKAlpha
        bits = 80;
        break;
    case 0x18:  // 96bppRGBFixedPoint
        bits = 96;
        break;
    }
    return frame_bytes(width, height, bits);
}

uint64_t heif_held_bytes(uint32_t width, uint32_t height, uint32_t bits_per_sample)
{
    const uint64_t wide = bits_per_sample > 8 ? 2 : 1;
    // 56 bits, 7 bytes a pixel, up to 8 bits a sample; 14 bytes beyond, as at 10 bits.
    return frame_bytes(width, height, (3 * 8 + 32) * wide);
}

uint64_t jpeg_xl_held_bytes(uint32_t width, uint32_t height)
{
    return frame_bytes(width, height, 3 * 32 + 32);
}

uint64_t stated_frame_bytes(uint32_t width, uint32_t height)
{
    return frame_bytes(width, height, 32);
}

}  // namespace vek
