#pragma once

#include "stream/linked_array.h"

#include <cstdint>

namespace job {

// Names of members that are never the picture, whatever they hold.

// The desktop housekeeping file the name ends in, ignoring case and at any
// folder depth ("desktop.ini", "Thumbs.db", ".DS_Store"), or null.
const char* housekeeping_suffix(const vek::linked_array<char>& name);
// The same for a name of length bytes with a 0 after them.
const char* housekeeping_suffix(const char* name, uint64_t length);

// Whether the name is macOS metadata: it lies in a folder "__MACOSX" at any
// depth (nested archive names included), or its last component starts with
// "._" (an AppleDouble file beside the file it describes). Case is ignored.
bool is_macos_metadata(const vek::linked_array<char>& name);
bool is_macos_metadata(const char* name, uint64_t length);

}  // namespace job
