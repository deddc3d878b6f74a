#pragma once

#include <windows.h>

#include <msi.h>

// The installer package's custom actions, called in the installed DLL.
//
// The handler values under the extensions and their ProgIDs are shared with
// other programs, so the package writes and removes them here rather than in
// its Registry table, which would delete them at removal whatever they hold.
// Each action reads its CustomActionData: "HKCU" or "HKLM" (which
// Software\Classes), then entries separated by "|", each a handler key below
// that root followed by "=" and the CLSID the key must name:
//   HKCU|.zip\ShellEx\{E357FCCD-...}={7A3F1C52-...}|CompressedFolder\ShellEx\{BB2E617C-...}={7A3F1C52-...}
// write_handlers   sets each key's default value to its CLSID;
// remove_handlers  deletes each key whose default value still names one of
//                  this module's classes, then its ShellEx key and the key
//                  above when they are left empty; a key another program
//                  took over stays;
// restore_handlers sets each key that has no default value to its CLSID
//                  (the rollback of a removal: only what was removed).
// Data that does not parse, or a CLSID that is not one of this module's,
// fails the action with ERROR_INSTALL_FAILURE before anything is changed.
extern "C" UINT WINAPI write_handlers(MSIHANDLE install);
extern "C" UINT WINAPI remove_handlers(MSIHANDLE install);
extern "C" UINT WINAPI restore_handlers(MSIHANDLE install);

// Run after the handler values are written and after they are removed:
// Explorer learns of the changed handlers at once. Always succeeds; a missed
// notice must not fail the install.
extern "C" UINT WINAPI notify_shell(MSIHANDLE install);
