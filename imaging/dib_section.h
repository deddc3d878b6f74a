#pragma once

#include <windows.h>

#include <cstdint>

// A bottom-up DIB section of width x height pixels at 24 or 32 bits, with no
// colour table: the one bitmap shape this module hands around. Null, with
// nothing left behind, when GDI cannot make it or gives no pixel buffer.
HBITMAP create_dib_section(LONG width, LONG height, WORD bit_count, void** pixels);

// Bytes in a row of width pixels at bit_count bits: whole pixels, padded to
// a multiple of 4.
uint32_t dib_row_stride(unsigned bit_count, uint32_t width);

// A thumbnail's box at 32 bits when bgra, else 24, cleared as a reduction
// into it starts: transparent black under a 32-bit picture, white (padding
// included) under a 24-bit one; its row length goes to stride. Null when
// GDI cannot make it, or when a 24-bit row is longer than the kernels take
// (a 32-bit signed value).
HBITMAP create_cleared_box(LONG width, LONG height, bool bgra, void** pixels, uint64_t& stride);
