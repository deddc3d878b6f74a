#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// What every part of quessel-thumb says its messages with.

// The command the user typed: this program, or the script that runs it
// (named in QUESSEL_THUMB_COMMAND), so that messages name what was typed.
std::string command_name();

// UTF-8, for printing.
std::string narrow(const std::wstring& text);

// An HRESULT or other 32-bit code as "0x8007000D".
std::string hex_code(uint32_t code);

// The system's words for an HRESULT, with the code after them.
std::string words_of(HRESULT hr);
