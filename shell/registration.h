#pragma once

#include <windows.h>

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer();
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer();
// regsvr32 /n /i:"WORDS" registers (/u: unregisters) with options, words
// separated by spaces: "user" writes the same entries for the current user
// only (HKEY_CURRENT_USER\Software\Classes; no administrator rights needed),
// "zip-covers" has .zip files served by the comic class as .cbz files are.
// Any other word, or none, is E_INVALIDARG.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command_line);
