#pragma once

// Pictures for the imaging tests: files written by the platform's own
// encoders from pixels the test picks, and DIB sections read back pixel by
// pixel.

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <vector>

// One frame to encode: rows top-down, tightly packed at the format's size.
struct frame_pixels {
    UINT width;
    UINT height;
    WICPixelFormatGUID format;
    std::vector<uint8_t> pixels;
    std::vector<WICColor> palette;  // indexed formats only
};

// The imaging factory the tests decode with (made once; COM is initialised
// by the test environment).
IWICImagingFactory* test_factory();

// The bytes of a file holding the frames, written by the container's encoder.
// An empty vector when the platform refuses the format as given.
std::vector<uint8_t> encode_picture(const GUID& container, const std::vector<frame_pixels>& frames);

// A read-only memory IStream over a copy of the bytes (one reference).
IStream* memory_istream(const std::vector<uint8_t>& bytes);

struct dib_facts {
    LONG width;
    LONG height;  // positive: bottom-up
    WORD bit_count;
    const uint8_t* pixels;
    bool ok;
};

dib_facts dib_of(HBITMAP bitmap);

// Pixel (x, y) with y counted from the picture's top, as B | G << 8 | R << 16
// | A << 24; 24-bit pixels read with A = 0.
uint32_t pixel_at(HBITMAP bitmap, int x, int y);

// Packs one colour the same way.
constexpr uint32_t bgra(uint32_t b, uint32_t g, uint32_t r, uint32_t a)
{
    return b | g << 8 | r << 16 | a << 24;
}

// A new bottom-up DIB section filled from top-down pixels (bgra words; the
// A byte is dropped for 24 bits). Owned by the caller.
HBITMAP make_dib(int width, int height, int bit_count, const std::vector<uint32_t>& top_down);
