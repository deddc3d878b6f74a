#include "shell/guids.h"
#include "tests/shell/quessel_dll.h"

#include <thumbcache.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t clsid_text[] = L"{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}";
const wchar_t class_key[] = L"CLSID\\{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}";
const wchar_t server_key[] = L"CLSID\\{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}\\InprocServer32";
const wchar_t provider_key[] = L".zip\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
const wchar_t extract_key[] = L"CompressedFolder\\ShellEx\\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";
const wchar_t neighbour_key[] = L"CompressedFolder\\ShellEx\\{00021500-0000-0000-C000-000000000046}";

const wchar_t* const missing = L"<missing>";

std::wstring read_string(HKEY root, const wchar_t* key, const wchar_t* name = nullptr)
{
    wchar_t data[600] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(root, key, name, RRF_RT_ANY, &type, data, &bytes) != ERROR_SUCCESS)
        return missing;
    return type == REG_SZ ? std::wstring(data) : L"<not REG_SZ>";
}

bool key_exists(HKEY root, const wchar_t* key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

void set_default(HKEY root, const wchar_t* key, const wchar_t* value)
{
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr), ERROR_SUCCESS);
    RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

// Runs Wine's (or Windows') regsvr32 silently on the DLL; its exit code.
DWORD regsvr32(const std::wstring& switches)
{
    std::wstring command = L"regsvr32.exe /s " + switches + L" \"" + quessel_dll::path() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return DWORD(-1);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::wstring module_path()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(quessel_dll::get().module, path, MAX_PATH);
    return path;
}

struct registration : testing::Test {
    void SetUp() override
    {
        ASSERT_NE(quessel_dll::get().module, nullptr);
        // A fresh Wine prefix names no ProgID for .zip; Windows names this one.
        set_default(HKEY_CLASSES_ROOT, L".zip", L"CompressedFolder");
        set_default(HKEY_CLASSES_ROOT, neighbour_key, L"another handler");
    }
    void TearDown() override
    {
        quessel_dll::get().unregister_server();
        quessel_dll::get().install(FALSE, L"user");
    }

    static void expect_registered(HKEY root, const std::wstring& path)
    {
        EXPECT_EQ(read_string(root, class_key), L"Quessel");
        EXPECT_EQ(read_string(root, server_key), path);
        EXPECT_EQ(read_string(root, server_key, L"ThreadingModel"), L"Both");
        EXPECT_EQ(read_string(root, provider_key), clsid_text);
        EXPECT_EQ(read_string(root, extract_key), clsid_text);
    }

    static void expect_unregistered(HKEY root)
    {
        EXPECT_FALSE(key_exists(root, class_key));
        EXPECT_FALSE(key_exists(root, provider_key));
        EXPECT_FALSE(key_exists(root, extract_key));
    }
};

TEST_F(registration, regsvr32_writes_every_entry_and_com_finds_the_class)
{
    ASSERT_EQ(regsvr32(L""), 0u);
    expect_registered(HKEY_CLASSES_ROOT, module_path());
    ASSERT_EQ(regsvr32(L""), 0u);  // twice is the same as once
    expect_registered(HKEY_CLASSES_ROOT, module_path());

    {
        com_ref<IThumbnailProvider> provider;
        EXPECT_EQ(CoCreateInstance(clsid_quessel, nullptr, CLSCTX_INPROC_SERVER, iid_thumbnail_provider,
                                   provider.out()),
                  S_OK);
        com_ref<IUnknown> extractor;
        EXPECT_EQ(CoCreateInstance(clsid_quessel, nullptr, CLSCTX_INPROC_SERVER, iid_extract_image2,
                                   extractor.out()),
                  S_OK);
    }

    ASSERT_EQ(regsvr32(L"/u"), 0u);
    expect_unregistered(HKEY_CLASSES_ROOT);
    // Other handlers of the ProgID stay.
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, neighbour_key), L"another handler");
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L".zip"));
}

TEST_F(registration, unregistering_twice_or_first_succeeds)
{
    EXPECT_EQ(quessel_dll::get().unregister_server(), S_OK);
    EXPECT_EQ(quessel_dll::get().unregister_server(), S_OK);
    expect_unregistered(HKEY_CLASSES_ROOT);
}

TEST_F(registration, without_a_zip_program_id_only_the_class_is_written)
{
    HKEY zip = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".zip", 0, KEY_SET_VALUE, &zip), ERROR_SUCCESS);
    RegDeleteValueW(zip, nullptr);
    RegCloseKey(zip);

    EXPECT_EQ(quessel_dll::get().register_server(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, class_key), L"Quessel");
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, server_key, L"ThreadingModel"), L"Both");
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, extract_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, provider_key));

    EXPECT_EQ(quessel_dll::get().unregister_server(), S_OK);
    expect_unregistered(HKEY_CLASSES_ROOT);
}

TEST_F(registration, per_user_install_needs_no_machine_keys)
{
    const HKEY user_classes = HKEY_CURRENT_USER;
    const std::wstring prefix = L"Software\\Classes\\";
    ASSERT_EQ(regsvr32(L"/n /i:user"), 0u);
    EXPECT_EQ(read_string(user_classes, (prefix + class_key).c_str()), L"Quessel");
    EXPECT_EQ(read_string(user_classes, (prefix + server_key).c_str()), module_path());
    EXPECT_EQ(read_string(user_classes, (prefix + server_key).c_str(), L"ThreadingModel"), L"Both");
    EXPECT_EQ(read_string(user_classes, (prefix + provider_key).c_str()), clsid_text);
    EXPECT_EQ(read_string(user_classes, (prefix + extract_key).c_str()), clsid_text);
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + std::wstring(class_key)).c_str()));

    ASSERT_EQ(regsvr32(L"/u /n /i:user"), 0u);
    EXPECT_FALSE(key_exists(user_classes, (prefix + class_key).c_str()));
    EXPECT_FALSE(key_exists(user_classes, (prefix + provider_key).c_str()));
    EXPECT_FALSE(key_exists(user_classes, (prefix + extract_key).c_str()));

    EXPECT_EQ(quessel_dll::get().install(TRUE, L"machine"), E_INVALIDARG);
    EXPECT_EQ(quessel_dll::get().install(TRUE, nullptr), E_INVALIDARG);
}

}  // namespace
