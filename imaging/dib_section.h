#pragma once

#include <windows.h>

// A bottom-up DIB section of width x height pixels at 24 or 32 bits, with no
// colour table: the one bitmap shape this module hands around. Null, with
// nothing left behind, when GDI cannot make it or gives no pixel buffer.
HBITMAP create_dib_section(LONG width, LONG height, WORD bit_count, void** pixels);
