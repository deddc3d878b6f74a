#include "shell/install_actions.h"

#include "shell/registration.h"
#include "shell/registry_values.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdint>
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

// msi.dll is the host's, looked up rather than imported so that Explorer,
// which loads this DLL for thumbnails, never loads it.
template <typename F>
F msi_function(const char* name)
{
    const HMODULE msi = GetModuleHandleW(L"msi.dll");
    return msi != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(msi, name))) : nullptr;
}

// Writes one line to the installer's log: why an action failed. The text
// goes in a field of its own, so that brackets in it are not formatting.
void log_line(MSIHANDLE install, const wchar_t* action, const std::wstring& why) noexcept
{
    using create_record_fn = MSIHANDLE(WINAPI*)(UINT);
    using set_string_fn = UINT(WINAPI*)(MSIHANDLE, UINT, LPCWSTR);
    using process_message_fn = int(WINAPI*)(MSIHANDLE, INSTALLMESSAGE, MSIHANDLE);
    using close_handle_fn = UINT(WINAPI*)(MSIHANDLE);
    const auto create_record = msi_function<create_record_fn>("MsiCreateRecord");
    const auto set_string = msi_function<set_string_fn>("MsiRecordSetStringW");
    const auto process_message = msi_function<process_message_fn>("MsiProcessMessage");
    const auto close_handle = msi_function<close_handle_fn>("MsiCloseHandle");
    if (create_record == nullptr || set_string == nullptr || process_message == nullptr || close_handle == nullptr)
        return;
    const MSIHANDLE record = create_record(2);
    if (record == 0)
        return;
    if (set_string(record, 0, L"quessel [1]: [2]") == ERROR_SUCCESS && set_string(record, 1, action) == ERROR_SUCCESS &&
        set_string(record, 2, why.c_str()) == ERROR_SUCCESS)
        process_message(install, INSTALLMESSAGE_INFO, record);
    close_handle(record);
}

using get_property_fn = UINT(WINAPI*)(MSIHANDLE, LPCWSTR, LPWSTR, LPDWORD);

// The action's CustomActionData; false, with the reason, when it cannot be
// read.
bool custom_action_data(MSIHANDLE install, std::wstring& data, std::wstring& why)
{
    const auto get_property = msi_function<get_property_fn>("MsiGetPropertyW");
    if (get_property == nullptr) {
        why = L"msi.dll has no MsiGetPropertyW";
        return false;
    }
    wchar_t empty[1] = {};
    DWORD length = 0;
    if (get_property(install, L"CustomActionData", empty, &length) != ERROR_MORE_DATA && length != 0) {
        why = L"CustomActionData cannot be read";
        return false;
    }
    if (length > longest_data) {
        why = L"CustomActionData holds " + std::to_wstring(length) + L" characters, more than " +
              std::to_wstring(longest_data);
        return false;
    }
    data.assign(length + 1, L'\0');
    DWORD room = length + 1;
    if (get_property(install, L"CustomActionData", &data[0], &room) != ERROR_SUCCESS) {
        why = L"CustomActionData cannot be read";
        return false;
    }
    data.resize(room);
    return true;
}

// Splits "ROOT|key=CLSID|..." into the root and its entries; false, with
// the reason, for anything else.
bool parse(const std::wstring& data, handler_data& parsed, std::wstring& why)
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
    else {
        why = L"CustomActionData names no root (HKCU or HKLM): \"" + fields[0] + L"\"";
        return false;
    }
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::wstring& f = fields[i];
        const size_t equals = f.rfind(L'=');
        // A key of up to 255 characters below Software\Classes, not starting
        // at its root (an empty ProgID would), and a CLSID.
        if (equals == std::wstring::npos || equals == 0 || equals > 255 || f.size() - equals - 1 != 38 ||
            f[0] == L'\\') {
            why = L"entry " + std::to_wstring(i) + L" is not KEY=CLSID: \"" + f + L"\"";
            return false;
        }
        handler_entry e{L"Software\\Classes\\" + f.substr(0, equals), f.substr(equals + 1)};
        if (!names_a_served_class(e.clsid.c_str())) {
            why = L"entry " + std::to_wstring(i) + L" names a class this module does not serve: " + e.clsid;
            return false;
        }
        parsed.entries.push_back(std::move(e));
    }
    return true;
}

bool read_data(MSIHANDLE install, handler_data& parsed, std::wstring& why)
{
    std::wstring data;
    return custom_action_data(install, data, why) && parse(data, parsed, why);
}

HRESULT set_default(HKEY root, const handler_entry& e)
{
    return set_string(root, e.key.c_str(), nullptr, e.clsid.c_str());
}

std::wstring hex(HRESULT hr)
{
    std::wstring text = L"0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += L"0123456789ABCDEF"[(static_cast<uint32_t>(hr) >> shift) & 15];
    return text;
}

// Runs an action's work: every failure, allocation failures among them,
// ends it with ERROR_INSTALL_FAILURE and a line in the installer's log.
template <typename F>
UINT run_action(MSIHANDLE install, const wchar_t* action, F&& work) noexcept
{
    std::wstring why;
    try {
        handler_data data;
        if (read_data(install, data, why) && work(data, why))
            return ERROR_SUCCESS;
    } catch (...) {
        why = L"out of memory";
    }
    log_line(install, action, why);
    return ERROR_INSTALL_FAILURE;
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
    return run_action(install, L"write_handlers", [&](const handler_data& data, std::wstring& why) {
        for (const handler_entry& e : data.entries) {
            const HRESULT hr = set_default(data.root, e);
            if (FAILED(hr)) {
                why = L"cannot write " + e.key + L": " + hex(hr);
                return false;
            }
        }
        return true;
    });
}

extern "C" UINT WINAPI remove_handlers(MSIHANDLE install)
{
    return run_action(install, L"remove_handlers", [&](const handler_data& data, std::wstring&) {
        for (const handler_entry& e : data.entries) {
            wchar_t held[40];
            bool has_value = false;
            if (!read_default_string(data.root, e.key.c_str(), held, has_value) || !names_a_served_class(held))
                continue;
            SHDeleteKeyW(data.root, e.key.c_str());
            // The ShellEx key and the extension or ProgID key, when writing
            // the handler made them and nothing else lives there.
            // Software\Classes itself never goes: the parent of a two-part
            // key is not tried.
            const std::wstring shell_ex = parent_of(e.key);
            delete_if_empty(data.root, shell_ex.c_str());
            const std::wstring base = parent_of(shell_ex);
            if (base.size() > sizeof "Software\\Classes" - 1)
                delete_if_empty(data.root, base.c_str());
        }
        return true;
    });
}

extern "C" UINT WINAPI restore_handlers(MSIHANDLE install)
{
    return run_action(install, L"restore_handlers", [&](const handler_data& data, std::wstring&) {
        for (const handler_entry& e : data.entries) {
            wchar_t held[40];
            bool has_value = false;
            read_default_string(data.root, e.key.c_str(), held, has_value);
            if (!has_value)
                set_default(data.root, e);
        }
        return true;
    });
}

extern "C" UINT WINAPI notify_shell(MSIHANDLE)
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ERROR_SUCCESS;
}
