#pragma once

#include <windows.h>

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer();
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer();
// regsvr32 /n /i:user writes the same entries for the current user only
// (HKEY_CURRENT_USER\Software\Classes); no administrator rights needed.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command_line);
