#pragma once

#include "job/cover_rule.h"

#include <windows.h>

// The class that serves a rule: what COM was asked for to get it.
const CLSID& class_of(job::cover_rule rule);

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
