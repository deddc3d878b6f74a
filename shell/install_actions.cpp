#include "shell/install_actions.h"

#include "shell/registration.h"
#include "shell/registry_values.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <vector>

namespace {

// The longest CustomActionData read, in characters: room for far more
// entries than the package writes.
constexpr DWORD longest_data = 32 * 1024;

struct handler_entry {
    std::wstring key;    // below the root's Software\Classes
    std::wstring clsid;  // 38 characters, one of ours
};

struct handler_data {
    HKEY root = nullptr;
    std::vector<handler_entry> entries;
};

using get_property_fn = UINT(WINAPI*)(MSIHANDLE, LPCWSTR, LPWSTR, LPDWORD);

// The action's CustomActionData. msi.dll is the host's, looked up rather
// than imported so that Explorer, which loads this DLL for thumbnails, never
// loads it.
bool custom_action_data(MSIHANDLE install, std::wstring& data)
{
    const HMODULE msi = GetModuleHandleW(L"msi.dll");
    const auto get_property = msi != nullptr ? reinterpret_cast<get_property_fn>(reinterpret_cast<void*>(
                                                   GetProcAddress(msi, "MsiGetPropertyW")))
                                             : nullptr;
    if (get_property == nullptr)
        return false;
    wchar_t empty[1] = {};
    DWORD length = 0;
    if (get_property(install, L"CustomActionData", empty, &length) != ERROR_MORE_DATA && length != 0)
        return false;
    if (length > longest_data)
        return false;
    data.assign(length + 1, L'\0');
    DWORD room = length + 1;
    if (get_property(install, L"CustomActionData", &data[0], &room) != ERROR_SUCCESS)
        return false;
    data.resize(room);
    return true;
}

// Splits "ROOT|key=CLSID|..." into the root and its entries; false for
// anything else.
bool parse(const std::wstring& data, handler_data& parsed)
{
    std::vector<std::wstring> fields;
    size_t at = 0;
    for (;;) {
        const size_t bar = data.find(L'|', at);
        fields.push_back(data.substr(at, bar == std::wstring::npos ? std::wstring::npos : bar - at));
        if (bar == std::wstring::npos)
            break;
        at = bar + 1;
    }
    if (fields[0] == L"HKCU")
        parsed.root = HKEY_CURRENT_USER;
    else if (fields[0] == L"HKLM")
        parsed.root = HKEY_LOCAL_MACHINE;
    else
        return false;
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::wstring& f = fields[i];
        const size_t equals = f.rfind(L'=');
        // A key of up to 255 characters below Software\Classes, not starting
        // at its root (an empty ProgID would), and a CLSID.
        if (equals == std::wstring::npos || equals == 0 || equals > 255 || f.size() - equals - 1 != 38 ||
            f[0] == L'\\')
            return false;
        handler_entry e{L"Software\\Classes\\" + f.substr(0, equals), f.substr(equals + 1)};
        if (!names_a_served_class(e.clsid.c_str()))
            return false;
        parsed.entries.push_back(std::move(e));
    }
    return true;
}

bool read_data(MSIHANDLE install, handler_data& parsed)
{
    try {
        std::wstring data;
        return custom_action_data(install, data) && parse(data, parsed);
    } catch (...) {
        return false;
    }
}

bool set_default(HKEY root, const handler_entry& e)
{
    return SUCCEEDED(set_string(root, e.key.c_str(), nullptr, e.clsid.c_str()));
}

// What is left of a key path without its last part.
std::wstring parent_of(const std::wstring& key)
{
    const size_t slash = key.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : key.substr(0, slash);
}

}  // namespace

extern "C" UINT WINAPI write_handlers(MSIHANDLE install)
{
    handler_data data;
    if (!read_data(install, data))
        return ERROR_INSTALL_FAILURE;
    for (const handler_entry& e : data.entries)
        if (!set_default(data.root, e))
            return ERROR_INSTALL_FAILURE;
    return ERROR_SUCCESS;
}

extern "C" UINT WINAPI remove_handlers(MSIHANDLE install)
{
    handler_data data;
    if (!read_data(install, data))
        return ERROR_INSTALL_FAILURE;
    for (const handler_entry& e : data.entries) {
        wchar_t held[40];
        bool has_value = false;
        if (!read_default_string(data.root, e.key.c_str(), held, has_value) || !names_a_served_class(held))
            continue;
        SHDeleteKeyW(data.root, e.key.c_str());
        // The ShellEx key and the extension or ProgID key, when writing the
        // handler made them and nothing else lives there. Software\Classes
        // itself never goes: the parent of a two-part key is not tried.
        const std::wstring shell_ex = parent_of(e.key);
        delete_if_empty(data.root, shell_ex.c_str());
        const std::wstring base = parent_of(shell_ex);
        if (base.size() > sizeof "Software\\Classes" - 1)
            delete_if_empty(data.root, base.c_str());
    }
    return ERROR_SUCCESS;
}

extern "C" UINT WINAPI restore_handlers(MSIHANDLE install)
{
    handler_data data;
    if (!read_data(install, data))
        return ERROR_INSTALL_FAILURE;
    for (const handler_entry& e : data.entries) {
        wchar_t held[40];
        bool has_value = false;
        read_default_string(data.root, e.key.c_str(), held, has_value);
        if (!has_value)
            set_default(data.root, e);
    }
    return ERROR_SUCCESS;
}

extern "C" UINT WINAPI notify_shell(MSIHANDLE)
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ERROR_SUCCESS;
}
