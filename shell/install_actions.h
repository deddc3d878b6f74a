#pragma once

#include <windows.h>

#include <msi.h>

// The installer package's one custom action, run after its registry entries
// are written and after they are removed: Explorer learns of the changed
// handlers at once. Always succeeds; a missed notice must not fail the install.
extern "C" UINT WINAPI notify_shell(MSIHANDLE install);
