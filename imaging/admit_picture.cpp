/*
 * Reads the header before charging the account, so a refused picture costs nothing and header
 * still tells what was read.
 */
#include "imaging/admit_picture.h"

namespace vek {

bool admit_picture(decode_account& account, byte_source& bytes, uint64_t stored_bytes, uint64_t directory_reach,
                   picture_header& header)
{
    header = read_picture_header(bytes, source_window::default_chunk, directory_reach);
    return !header.refused() && account.admit(stored_bytes, header.held_bytes);
}

}  // namespace vek
