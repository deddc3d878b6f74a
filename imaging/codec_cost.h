#pragma once

#include <cstdint>

namespace vek {

// What the platform's codecs hold once created, as measured through the
// DLL under Wine (peak working set above the process at rest, less the
// MiB or so every decode costs whatever its size). The header readers say
// what a picture states; these say what a codec makes of it. They decode
// whole frames as they are created, so this is known before any codec is.
// Sizes and depths come from the bytes: every sum and product saturates.

// What the codecs hold besides the pixels: per GIF frame, per GIF
// extension sub-block (each a block of its own), per TIFF strip or tile
// (its offset and size).
constexpr uint64_t gif_frame_overhead = 1024;
constexpr uint64_t gif_block_overhead = 64;
constexpr uint64_t tiff_strip_overhead = 16;

// Bytes of a frame of this many pixels and bits per pixel, its rows padded
// to whole bytes (to four bytes with pad4, as BMP rows are).
uint64_t frame_bytes(uint64_t width, uint64_t height, uint64_t bits, bool pad4 = false);

// The bits a pixel the PNG decoder holds: palette and grey frames packed as
// they are, grey with alpha, and grey or RGB with a colour key (tRNS),
// expanded to RGBA. 0 for a depth and colour type no PNG has.
uint64_t png_decoded_bits(uint32_t depth, uint32_t colour, bool key);

// The BMP decoder reads BI_RGB and bit-field frames into rows of their
// own, run-length frames (and depths it does not know) into 32-bit rows.
uint64_t bmp_held_bytes(uint32_t width, uint32_t height, uint32_t bits, bool run_length);

// The GIF decoder reads every frame as it is created, a byte a pixel at
// the frame's own size, and keeps every extension sub-block.
uint64_t gif_held_bytes(uint64_t frame_pixels, uint64_t frames, uint64_t extension_blocks);

// The JPEG decoder holds the frame at a byte a component: one for grey,
// four for CMYK, three for anything else.
uint64_t jpeg_held_bytes(uint64_t pixels, uint32_t components);

// The TIFF decoder holds one strip or tile (piece_width x piece_rows)
// decoded in the frame's samples, JPEG-compressed and YCbCr ones as 32-bit
// RGBA, and the offset and size of every one.
uint64_t tiff_held_bytes(uint64_t piece_width, uint64_t piece_rows, uint64_t bits, bool as_rgba, uint64_t pieces);

// A tiled frame is pulled in bands of whole rows of tiles (band_rows), so
// that each tile is decoded once: the band is held as the handler's 32-bit
// rows and, by the format converter, in the frame's own bits.
uint64_t tiff_band_bytes(uint64_t width, uint64_t band_rows, uint64_t bits, bool as_rgba);

// The ICO decoder reads its first image through the PNG decoder (png_held,
// what that holds) or as a BMP's colour and mask rows, and copies it into
// 32-bit rows of its own.
uint64_t ico_png_held_bytes(uint64_t png_held, uint32_t width, uint32_t height);
uint64_t ico_bmp_held_bytes(uint32_t width, uint32_t height, uint32_t bits);

// The TGA decoder expands every frame to 32-bit rows.
uint64_t tga_held_bytes(uint32_t width, uint32_t height);

// The DDS decoder holds the first frame as 32-bit pixels (block-compressed
// ones decoded), the wider DXGI formats 1 to 22 of the extended header at
// their own width (dxgi_format 0: none given).
uint64_t dds_held_bytes(uint32_t width, uint32_t height, uint32_t dxgi_format);

// The JPEG XR decoder decodes the whole frame at its pixel format's bits
// on the first copy (24 bits: 3.06 bytes a pixel at 8192 x 8192, 3.15 at
// 4096 x 4096). pixel_format: the last byte of the platform's pixel format
// GUID; the widest, 128 bits, for one not known here.
uint64_t jpeg_xr_held_bytes(uint32_t width, uint32_t height, uint32_t pixel_format);

// Codecs that no Wine here has, so not measured: what their libraries are
// known to hold. An AVIF or HEIF decoder holds the decoded planes (three
// full ones at most, 4:4:4) and the frame it hands out in 32-bit pixels,
// both twice as wide for samples of more than 8 bits; a JPEG XL decoder
// holds the frame as 32-bit floating-point planes and the output.
uint64_t heif_held_bytes(uint32_t width, uint32_t height, uint32_t bits_per_sample);
uint64_t jpeg_xl_held_bytes(uint32_t width, uint32_t height);

// A frame of a format no header reader here knows (a codec the machine
// has), charged on its codec's word (IWICBitmapFrameDecode::GetSize) before
// a pixel is copied: 32-bit pixels, as most codecs hand their frames out.
uint64_t stated_frame_bytes(uint32_t width, uint32_t height);

}  // namespace vek
