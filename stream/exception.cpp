/*
 * Turns the calling thread's last Win32 error into an HRESULT.
 */
#include "stream/exception.h"

#ifdef _WIN32
#include <windows.h>

namespace vek {

int32_t hresult_from_last_error()
{
    return hresult_from_win32(int32_t(GetLastError()));
}

}  // namespace vek
#endif
