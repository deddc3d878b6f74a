#pragma once

#include "imaging/thumbnail_size.h"

#include <windows.h>

#include <cstdint>

// Fits a bitmap made by decode_bitmap into the box, aspect ratio kept: a new
// bitmap of exactly the box's size with the reduced picture centred on the
// background (transparent black for a 32-bit result, white for 24 bits).
// A depth of 32 asks for a 32-bit result, any other non-zero depth for a
// 24-bit one. Returns the source itself, never converted or enlarged, when it
// already fits, when the box is not positive or the depth is 0, and when the
// source cannot be read or the new bitmap cannot be made. Never deletes the
// source: the caller owns both.
HBITMAP scale_bitmap(HBITMAP source, thumbnail_size size, int32_t depth);
