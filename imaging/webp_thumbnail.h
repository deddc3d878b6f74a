#pragma once

#include "imaging/decode_account.h"
#include "imaging/picture_header.h"
#include "imaging/thumbnail_size.h"

#include <windows.h>
#include <objidl.h>

#include <cstdint>

// The thumbnail of the WebP in stream, whose header has been read and
// admitted to the account: its bytes (as far as its RIFF goes) read into
// memory, its first frame decoded by libwebp (webp_frame), at a reduced
// size where the thumbnail is a reduction, and fitted into the box at the
// given depth (0: the frame's own, 32 with alpha, else 24) by the same
// kernels, fit and placement as any picture. One that fits comes back
// whole. Null when the bytes cannot be read or decoded, or the account
// refuses the rows. The stream's position is left anywhere.
HBITMAP webp_thumbnail(IStream* stream, const vek::picture_header& header, thumbnail_size size, int32_t depth,
                       vek::decode_account& account);
