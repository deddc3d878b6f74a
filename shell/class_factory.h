#pragma once

#include <windows.h>

// A class factory for each class of handler_classes.

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
