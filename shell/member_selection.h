#pragma once

#include "stream/linked_array.h"

// Names of members that are never the picture, whatever they hold.

// The desktop housekeeping file the name ends in, ignoring case and at any
// folder depth ("desktop.ini", "Thumbs.db", ".DS_Store"), or null.
const char* housekeeping_suffix(const vek::linked_array<char>& name);

// Whether the name is macOS metadata: it lies in a folder "__MACOSX" at any
// depth (nested archive names included), or its last component starts with
// "._" (an AppleDouble file beside the file it describes). Case is ignored.
bool is_macos_metadata(const vek::linked_array<char>& name);
