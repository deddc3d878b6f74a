/*
 * Writes a string value, reads a default value and deletes an empty key, all below a root that
 * stays the caller's. Each function closes the key it opened before it returns.
 */
#include "shell/registry_values.h"

HRESULT set_string(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* data)
{
    HKEY opened = nullptr;
    LONG error = RegCreateKeyExW(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                                 &opened, nullptr);
    if (error != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(error);
    const DWORD bytes = DWORD((lstrlenW(data) + 1) * sizeof(wchar_t));
    error = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes);
    RegCloseKey(opened);
    return HRESULT_FROM_WIN32(error);
}

bool read_default_string(HKEY root, const wchar_t* key, wchar_t (&held)[40], bool& has_value)
{
    held[0] = L'\0';
    has_value = false;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    wchar_t value[40] = {};
    // One character is held back, so the zeroed last element ends the text even when the stored
    // data has no terminator. The 78 bytes offered just fit a CLSID's 38 characters and its
    // terminator.
    DWORD bytes = sizeof value - sizeof(wchar_t);
    DWORD type = REG_NONE;
    const LONG error = RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(opened);
    // ERROR_MORE_DATA means that a value exists but is longer than the buffer: has_value is then
    // true while the function returns false.
    has_value = error == ERROR_SUCCESS || error == ERROR_MORE_DATA;
    if (error != ERROR_SUCCESS || type != REG_SZ)
        return false;
    lstrcpynW(held, value, 40);
    return true;
}

void delete_if_empty(HKEY root, const wchar_t* key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 0, values = 0;
    const LONG error = RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                        nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(opened);
    if (error == ERROR_SUCCESS && subkeys == 0 && values == 0)
        RegDeleteKeyW(root, key);
}
