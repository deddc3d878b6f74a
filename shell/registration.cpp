#include "shell/registration.h"

#include "shell/handler_classes.h"
#include "shell/module.h"
#include "shell/registry_values.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <strsafe.h>

#include <string>
#include <vector>

namespace {

constexpr wchar_t extract_image_handler[] = L"{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";
constexpr wchar_t thumbnail_provider_handler[] = L"{E357FCCD-A995-4576-B01F-234630154E96}";
constexpr REGSAM read_write = KEY_READ | KEY_WRITE;  // 0x2001F

HRESULT from_win32(LONG error) { return HRESULT_FROM_WIN32(error); }

// "CLSID\{...}" in an 80-character buffer.
HRESULT class_key(const CLSID& clsid, wchar_t (&key)[80])
{
    const HRESULT hr = StringCchCopyW(key, 80, L"CLSID\\");
    if (FAILED(hr))
        return hr;
    return StringFromGUID2(clsid, key + 6, 74) != 0 ? S_OK : E_FAIL;
}

// The ProgID that an extension names, always read from the merged classes
// view.
HRESULT program_id(const wchar_t* extension, wchar_t (&id)[260])
{
    ZeroMemory(id, sizeof id);
    HKEY opened = nullptr;
    LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, extension, 0, KEY_READ, &opened);
    if (error != ERROR_SUCCESS)
        return from_win32(error);
    DWORD bytes = 520;
    error = RegQueryValueExW(opened, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(id), &bytes);
    RegCloseKey(opened);
    if (error != ERROR_SUCCESS)
        return from_win32(error);
    id[259] = L'\0';
    // An empty default names no ProgID; writing under the root would be wrong.
    return id[0] != L'\0' ? S_OK : from_win32(ERROR_FILE_NOT_FOUND);
}

HRESULT handler_key(const wchar_t* base, const wchar_t* handler, wchar_t (&key)[260])
{
    HRESULT hr = StringCchCopyW(key, 260, base);
    if (SUCCEEDED(hr))
        hr = StringCchCatW(key, 260, L"\\ShellEx\\");
    if (SUCCEEDED(hr))
        hr = StringCchCatW(key, 260, handler);
    return hr;
}

HRESULT register_class(HKEY root, const CLSID& clsid, const wchar_t* friendly_name, const wchar_t* module_path)
{
    wchar_t key[80];
    HRESULT hr = class_key(clsid, key);
    if (FAILED(hr))
        return hr;
    // Written in this order, as a table: the class, its server, its model.
    struct value {
        const wchar_t* subkey;
        const wchar_t* name;
        const wchar_t* data;
    };
    const value values[] = {
        {L"", nullptr, friendly_name},
        {L"\\InprocServer32", nullptr, module_path},
        {L"\\InprocServer32", L"ThreadingModel", L"Both"},
    };
    for (const value& v : values) {
        wchar_t path[80];
        hr = StringCchCopyW(path, 80, key);
        if (SUCCEEDED(hr))
            hr = StringCchCatW(path, 80, v.subkey);
        if (SUCCEEDED(hr))
            hr = set_string(root, path, v.name, v.data);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// A handler key's default value as it was before registration wrote over
// it, so that a registration that fails can put it back.
struct previous_value {
    std::wstring key;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
using journal = std::vector<previous_value>;

// The largest previous value kept; a handler key holding more is refused
// before anything is written to it.
constexpr DWORD largest_previous_value = 64 * 1024;

// Adds root\key's default value, when there is one, to the journal.
HRESULT remember(HKEY root, const wchar_t* key, journal& written_over)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return S_OK;  // no key, no value to restore
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    LONG error = RegQueryValueExW(opened, nullptr, nullptr, &type, nullptr, &bytes);
    HRESULT hr = S_OK;
    if (error == ERROR_SUCCESS && bytes > largest_previous_value) {
        hr = from_win32(ERROR_MORE_DATA);
    } else if (error == ERROR_SUCCESS) {
        try {
            previous_value previous;
            previous.key = key;
            previous.data.resize(bytes);
            error = RegQueryValueExW(opened, nullptr, nullptr, &previous.type, previous.data.data(), &bytes);
            previous.data.resize(bytes);
            if (error == ERROR_SUCCESS)
                written_over.push_back(std::move(previous));
            else
                hr = from_win32(error);
        } catch (...) {
            hr = E_OUTOFMEMORY;
        }
    } else if (error != ERROR_FILE_NOT_FOUND) {
        hr = from_win32(error);
    }
    RegCloseKey(opened);
    return hr;
}

// Puts the journal's values back, the last written first.
void restore(HKEY root, const journal& written_over)
{
    for (auto v = written_over.rbegin(); v != written_over.rend(); ++v) {
        HKEY opened = nullptr;
        if (RegCreateKeyExW(root, v->key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &opened,
                            nullptr) != ERROR_SUCCESS)
            continue;
        RegSetValueExW(opened, nullptr, 0, v->type, v->data.data(), DWORD(v->data.size()));
        RegCloseKey(opened);
    }
}

HRESULT register_handler(HKEY root, const wchar_t* base, const wchar_t* handler, const CLSID& served,
                         journal& written_over)
{
    wchar_t key[260];
    HRESULT hr = handler_key(base, handler, key);
    if (FAILED(hr))
        return hr;
    wchar_t clsid[40];
    if (StringFromGUID2(served, clsid, 40) == 0)
        return E_FAIL;
    hr = remember(root, key, written_over);
    if (FAILED(hr))
        return hr;
    return set_string(root, key, nullptr, clsid);
}

// What the user asked registration for, beyond the defaults.
struct install_options {
    bool per_user = false;
    bool zip_covers = false;  // .zip files are comic books too: page order
};

// Every extension of every class, with the class that serves it. A .zip
// must name a ProgID, since its extract-image handler goes there; a .cbz
// often names none, and then gets only the thumbnail-provider handler, as a
// .epub. Plain archives show their first picture unless the user opts them
// in to zip covers, the comic class's page order.
template <typename F>
HRESULT for_each_extension(const install_options& options, F&& f)
{
    HRESULT hr = S_OK;
    for (size_t i = 0; i < handler_class_count && SUCCEEDED(hr); ++i) {
        for (const served_extension& e : handler_classes[i].extensions) {
            if (e.name == nullptr || FAILED(hr))
                break;
            const handler_class& served =
                options.zip_covers && e.zip_covers ? class_of(job::cover_rule::comic) : handler_classes[i];
            hr = f(e, served.clsid);
        }
    }
    return hr;
}

HRESULT register_extension(HKEY root, const served_extension& e, const CLSID& served, journal& written_over)
{
    wchar_t id[260];
    HRESULT hr = program_id(e.name, id);
    if (SUCCEEDED(hr))
        hr = register_handler(root, id, extract_image_handler, served, written_over);
    else if (!e.program_id_required)
        hr = S_OK;
    if (SUCCEEDED(hr))
        hr = register_handler(root, e.name, thumbnail_provider_handler, served, written_over);
    return hr;
}

// The module's whole path, however long: a path cut to a buffer would
// register another file, or none.
HRESULT module_path(std::vector<wchar_t>& path)
{
    try {
        for (DWORD capacity = MAX_PATH; capacity <= 65536; capacity *= 2) {
            path.assign(capacity, L'\0');
            const DWORD n = GetModuleFileNameW(module_handle, path.data(), capacity);
            if (n == 0)
                return from_win32(LONG(GetLastError()));
            if (n < capacity)  // room for the terminator: the whole path
                return S_OK;
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return from_win32(ERROR_FILENAME_EXCED_RANGE);
}

HRESULT unregister_server(HKEY root);

HRESULT register_server(HKEY root, const install_options& options)
{
    std::vector<std::wstring> friendly_names;
    try {
        for (size_t i = 0; i < handler_class_count; ++i) {
            wchar_t name[80];
            if (LoadStringW(module_handle, handler_classes[i].friendly_name_id, name, 80) == 0) {
                const DWORD error = GetLastError();
                return error != 0 ? from_win32(LONG(error)) : E_FAIL;  // never success with nothing written
            }
            friendly_names.push_back(name);
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    std::vector<wchar_t> path;
    HRESULT hr = module_path(path);
    if (FAILED(hr))
        return hr;
    for (size_t i = 0; i < handler_class_count; ++i)
        if (SUCCEEDED(hr))
            hr = register_class(root, handler_classes[i].clsid, friendly_names[i].c_str(), path.data());
    journal written_over;
    if (SUCCEEDED(hr))
        hr = for_each_extension(options, [&](const served_extension& e, const CLSID& served) {
            return register_extension(root, e, served, written_over);
        });
    // A registration that failed half-way takes back what it wrote: a class
    // key without its handlers, or the handlers of one extension without the
    // other's, would leave a server that the shell half knows. Another
    // program's handlers that it wrote over come back first, so that the
    // removal, which takes only keys naming our classes, leaves them be.
    if (FAILED(hr)) {
        restore(root, written_over);
        unregister_server(root);
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return hr;
}

// Deletes a handler key only while it still names one of our classes: a
// handler that another program wrote over it since is left alone.
void delete_handler(HKEY root, const wchar_t* base, const wchar_t* handler)
{
    wchar_t key[260];
    if (FAILED(handler_key(base, handler, key)))
        return;
    wchar_t held[40];
    bool has_value = false;
    if (read_default_string(root, key, held, has_value) && names_a_served_class(held))
        SHDeleteKeyW(root, key);
}

// Every step runs whatever the others report.
HRESULT unregister_server(HKEY root)
{
    for_each_extension(install_options(), [&](const served_extension& e, const CLSID&) {
        delete_handler(root, e.name, thumbnail_provider_handler);
        wchar_t id[260];
        if (SUCCEEDED(program_id(e.name, id)))
            delete_handler(root, id, extract_image_handler);
        if (!e.program_id_required) {
            // Registration may have made the extension's keys; empty, they go.
            wchar_t shell_ex[260];
            HRESULT hr = StringCchCopyW(shell_ex, 260, e.name);
            if (SUCCEEDED(hr))
                hr = StringCchCatW(shell_ex, 260, L"\\ShellEx");
            if (SUCCEEDED(hr)) {
                delete_if_empty(root, shell_ex);
                delete_if_empty(root, e.name);
            }
        }
        return S_OK;
    });

    for (size_t i = 0; i < handler_class_count; ++i) {
        wchar_t clsid_key[80];
        if (SUCCEEDED(class_key(handler_classes[i].clsid, clsid_key)))
            SHDeleteKeyW(root, clsid_key);
    }

    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return S_OK;
}

// The words of regsvr32's /i: argument, separated by spaces: "user" for
// the current user's classes, "zip-covers" for page order on .zip too.
// False for an unknown word, or for no word at all.
bool parse_install_options(const wchar_t* command_line, install_options& options)
{
    if (command_line == nullptr)
        return false;
    struct word {
        const wchar_t* text;
        bool install_options::*flag;
    };
    constexpr word words[] = {
        {L"user", &install_options::per_user},
        {L"zip-covers", &install_options::zip_covers},
    };
    bool any = false;
    const wchar_t* at = command_line;
    for (;;) {
        while (*at == L' ' || *at == L'\t')
            ++at;
        if (*at == L'\0')
            return any;
        const wchar_t* end = at;
        while (*end != L'\0' && *end != L' ' && *end != L'\t')
            ++end;
        const int length = int(end - at);
        bool known = false;
        for (const word& w : words) {
            if (lstrlenW(w.text) == length &&
                CompareStringOrdinal(at, length, w.text, length, TRUE) == CSTR_EQUAL) {
                options.*w.flag = true;
                known = true;
            }
        }
        if (!known)
            return false;
        any = true;
        at = end;
    }
}

}  // namespace

bool names_a_served_class(const wchar_t* text)
{
    for (size_t i = 0; i < handler_class_count; ++i) {
        wchar_t clsid[40];
        if (StringFromGUID2(handler_classes[i].clsid, clsid, 40) != 0 && lstrcmpiW(text, clsid) == 0)
            return true;
    }
    return false;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return register_server(HKEY_CLASSES_ROOT, install_options());
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return unregister_server(HKEY_CLASSES_ROOT);
}

extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command_line)
{
    install_options options;
    if (!parse_install_options(command_line, options))
        return E_INVALIDARG;
    if (!options.per_user)
        return install ? register_server(HKEY_CLASSES_ROOT, options) : unregister_server(HKEY_CLASSES_ROOT);
    HKEY user_classes = nullptr;
    const LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       read_write, nullptr, &user_classes, nullptr);
    if (error != ERROR_SUCCESS)
        return from_win32(error);
    const HRESULT hr = install ? register_server(user_classes, options) : unregister_server(user_classes);
    RegCloseKey(user_classes);
    return hr;
}
