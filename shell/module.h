#pragma once

#include <windows.h>
#include <wincodec.h>

// Module-wide state shared by the COM objects and the thumbnail job.
extern HINSTANCE module_handle;
extern LONG volatile object_count;

// The imaging factory every job decodes with. It is made once, on the first
// job that needs it (never under the loader lock), and lives until the module
// is unloaded. Null when it cannot be made (for instance on a thread that has
// not initialised COM); a later call tries again.
IWICImagingFactory* wic_factory();

// Releases the factory; only for a module unload by FreeLibrary.
void release_wic_factory();

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow();
