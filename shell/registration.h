#pragma once

#include <windows.h>

// Whether registry text is the CLSID of one of the classes this module serves.
bool names_a_served_class(const wchar_t* text);

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer();
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer();
// regsvr32 /n /i:"WORDS" registers (/u: unregisters) with options, words
// separated by spaces: "user" writes the same entries for the current user
// only (HKEY_CURRENT_USER\Software\Classes; no administrator rights needed),
// "zip-covers" has .zip files served by the comic class as .cbz files are.
// Any other word, or none, is E_INVALIDARG.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command_line);
