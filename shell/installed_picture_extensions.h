#pragma once

#include "job/picture_extensions.h"

#include <windows.h>
#include <wincodec.h>

// The extensions of the picture decoders installed on the machine, asked of
// the factory on the first call of the process and kept for it. Null while
// they cannot be had (the enumeration failed); a later call asks again.
// ".webp" is always among them: WebP is decoded by the handler itself.
const job::picture_extensions* installed_picture_extensions(IWICImagingFactory* factory);
