#pragma once

#include "imaging/byte_source.h"
#include "imaging/decode_account.h"
#include "imaging/picture_header.h"

#include <cstdint>

namespace vek {

// Whether a codec may be made for the picture in bytes, a member of
// stored_bytes in its file: its header (read_picture_header, a TIFF's
// directory followed below directory_reach) must not be refused, and what
// its codec will hold must fit in the account, which is then charged with
// it and with the member's stored bytes. header receives what was read.
// False, and nothing charged, otherwise: no codec is to be made.
bool admit_picture(decode_account& account, byte_source& bytes, uint64_t stored_bytes, uint64_t directory_reach,
                   picture_header& header);

}  // namespace vek
