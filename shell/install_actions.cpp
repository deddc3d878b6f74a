#include "shell/install_actions.h"

#include <shlobj.h>

extern "C" UINT WINAPI notify_shell(MSIHANDLE)
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ERROR_SUCCESS;
}
