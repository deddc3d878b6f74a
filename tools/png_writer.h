#pragma once

#include <windows.h>

#include <string>

// Writes the DIB section as a PNG at path through WIC. On failure says why
// in why, naming the file as shown, and leaves no part-written file behind.
bool write_png(HBITMAP bitmap, const std::wstring& path, const std::wstring& shown, std::string& why);
