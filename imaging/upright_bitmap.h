#pragma once

#include <windows.h>

// A new bitmap of the same depth holding the picture of source turned as
// its EXIF orientation (2..8) says, so that it shows upright; sides swap for
// 5..8. The source stays the caller's. Null when the source cannot be read
// or the new bitmap cannot be made.
HBITMAP upright_bitmap(HBITMAP source, int orientation);
