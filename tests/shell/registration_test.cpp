#include "shell/guids.h"
#include "shell/handler_classes.h"
#include "tests/shell/quessel_dll.h"

#include <shlwapi.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const wchar_t clsid_text[] = L"{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}";
const wchar_t class_key[] = L"CLSID\\{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}";
const wchar_t server_key[] = L"CLSID\\{7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}\\InprocServer32";
const wchar_t provider_key[] = L".zip\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
const wchar_t extract_key[] = L"CompressedFolder\\ShellEx\\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";
const wchar_t neighbour_key[] = L"CompressedFolder\\ShellEx\\{00021500-0000-0000-C000-000000000046}";
const wchar_t comic_provider_key[] = L".cbz\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
const wchar_t comic_extract_key[] = L"ComicBook\\ShellEx\\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";
const wchar_t comic_neighbour_key[] = L"ComicBook\\ShellEx\\{00021500-0000-0000-C000-000000000046}";
const wchar_t comic_clsid_text[] = L"{C502C2EA-06CC-447C-98CC-EA5A90997EDA}";
const wchar_t comic_class_key[] = L"CLSID\\{C502C2EA-06CC-447C-98CC-EA5A90997EDA}";
const wchar_t comic_server_key[] = L"CLSID\\{C502C2EA-06CC-447C-98CC-EA5A90997EDA}\\InprocServer32";
const wchar_t book_provider_key[] = L".epub\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
const wchar_t book_extract_key[] = L"EpubBook\\ShellEx\\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";
const wchar_t book_clsid_text[] = L"{CFFBE5B5-8CF6-4AEB-AFF7-843E65107503}";
const wchar_t book_class_key[] = L"CLSID\\{CFFBE5B5-8CF6-4AEB-AFF7-843E65107503}";
const wchar_t book_server_key[] = L"CLSID\\{CFFBE5B5-8CF6-4AEB-AFF7-843E65107503}\\InprocServer32";
const wchar_t other_clsid_text[] = L"{11111111-2222-3333-4444-555555555555}";

// Stands for a value that could not be read, so that a comparison fails with readable text.
const wchar_t* const missing = L"<missing>";
using dll_install = quessel_dll::install_fn;

// A null name reads the key's default value. Other failures than a missing value, such as data too
// long for the buffer, give "missing" as well.
std::wstring read_string(HKEY root, const wchar_t* key, const wchar_t* name = nullptr)
{
    wchar_t data[600] = {};
    // One character less than the buffer holds, which is zeroed, so the text stays terminated at
    // up to 599 characters. Module paths and the 250 character ProgID have to fit in that.
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(root, key, name, RRF_RT_ANY, &type, data, &bytes) != ERROR_SUCCESS)
        return missing;
    // Any type is accepted above so that a value of the wrong type shows up as such and not as
    // missing.
    return type == REG_SZ ? std::wstring(data) : L"<not REG_SZ>";
}

// Any failure to open counts as absent, including a refused access.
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
    // Missing parent keys are created too. A failed ASSERT leaves just this helper; the calling
    // test goes on.
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr), ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: L"ComicBook" takes (9 + 1) * 2 = 20.
    RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

// Runs Wine's (or Windows') regsvr32 silently on the DLL; its exit code.
DWORD regsvr32(const std::wstring& switches)
{
    // The path is quoted because it may contain spaces.
    std::wstring command = L"regsvr32.exe /s " + switches + L" \"" + quessel_dll::path() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to its command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return DWORD(-1);
    // After a minute the wait ends. The exit code of a process still running reads as
    // STILL_ACTIVE, 259, which no test here expects, so a hang shows up as a failure.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// A module's whole file name, however long.
std::wstring module_path(HMODULE module)
{
    // Larger than the longest path Windows supports, about 32767 characters, so the name is not
    // cut at MAX_PATH. On failure n is 0 and the result empty.
    std::vector<wchar_t> path(40000);
    const DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    return std::wstring(path.data(), n);
}

std::wstring module_path()
{
    // The path that both InprocServer32 keys must hold after a registration of the DLL under test.
    return module_path(quessel_dll::get().module);
}

// The result is empty when the file cannot be opened or is read short, so callers check for that
// before using it.
std::vector<char> file_bytes(const wchar_t* path)
{
    std::vector<char> bytes;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD got = 0;
    if (!ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) || got != bytes.size())
        bytes.clear();
    CloseHandle(file);
    return bytes;
}

// A copy of quessel.dll, possibly changed, written below the temporary folder
// in `depth` nested folders of 50 characters each and loaded from there. The
// folders are made through the \\?\ form, which takes paths of any length.
struct dll_copy {
    // Outermost first, and listed as soon as each exists, so that the destructor can undo a
    // construction that stopped halfway.
    std::vector<std::wstring> folders;
    std::wstring path;  // without the \\?\ prefix
    HMODULE module = nullptr;

    // A step that fails returns with module still null, which the tests check before they call
    // anything.
    dll_copy(int depth, const std::vector<char>& bytes)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring folder = temp;
        for (int i = 0; i < depth; ++i) {
            // The name has 8 + 1 + 41 = 50 characters as long as i is a single digit.
            folder += L"quessel-" + std::to_wstring(i) + std::wstring(41, L'd');
            // A folder left from an earlier run is taken over, and removed at the end like a new
            // one.
            if (!CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return;
            folders.push_back(folder);
            folder += L"\\";
        }
        path = folder + L"quessel.dll";
        HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        // The file was opened without sharing, so it must be closed before LoadLibraryW can open
        // it.
        CloseHandle(file);
        module = LoadLibraryW(path.c_str());
    }
    // A second owner would free the module and delete the files twice.
    dll_copy(const dll_copy&) = delete;
    dll_copy& operator=(const dll_copy&) = delete;
    ~dll_copy()
    {
        // The order matters: Windows does not delete the file of a loaded module, and
        // RemoveDirectoryW takes empty folders only, hence the file next and then the folders from
        // the innermost outwards.
        if (module != nullptr)
            FreeLibrary(module);
        DeleteFileW((L"\\\\?\\" + path).c_str());
        for (auto f = folders.rbegin(); f != folders.rend(); ++f)
            RemoveDirectoryW((L"\\\\?\\" + *f).c_str());
    }

    HRESULT call(const char* name) const
    {
        using no_argument_fn = HRESULT(STDAPICALLTYPE*)();
        const auto f = reinterpret_cast<no_argument_fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        // An export that is not found gives E_NOTIMPL, which none of the tests expects, so it
        // fails the comparison instead of crashing.
        return f != nullptr ? f() : E_NOTIMPL;
    }
};

struct registration : testing::Test {
    void SetUp() override
    {
        ASSERT_NE(quessel_dll::get().module, nullptr);
        // A fresh Wine prefix names no ProgID for .zip; Windows names this one.
        set_default(HKEY_CLASSES_ROOT, L".zip", L"CompressedFolder");
        set_default(HKEY_CLASSES_ROOT, neighbour_key, L"another handler");
        // Nor does it know .cbz; a comic reader would name a ProgID.
        SHDeleteKeyW(HKEY_CLASSES_ROOT, L".cbz");
        SHDeleteKeyW(HKEY_CLASSES_ROOT, L"ComicBook");
        SHDeleteKeyW(HKEY_CLASSES_ROOT, L".epub");
        SHDeleteKeyW(HKEY_CLASSES_ROOT, L"EpubBook");
    }
    void TearDown() override
    {
        quessel_dll::get().unregister_server();
        quessel_dll::get().install(FALSE, L"user");
        SHDeleteKeyW(HKEY_CLASSES_ROOT, L".cbz");
        SHDeleteKeyW(HKEY_CLASSES_ROOT, L"ComicBook");
        SHDeleteKeyW(HKEY_CLASSES_ROOT, L".epub");
        SHDeleteKeyW(HKEY_CLASSES_ROOT, L"EpubBook");
    }

    // The ProgID that .cbz names, with another handler of its own.
    static void name_a_comic_program_id()
    {
        set_default(HKEY_CLASSES_ROOT, L".cbz", L"ComicBook");
        set_default(HKEY_CLASSES_ROOT, comic_neighbour_key, L"a comic handler");
    }

    // Every entry, below root and its prefix (for per-user classes): the
    // three classes, .cbz served by the comic class, .epub by the book class,
    // .zip by the archive class unless zip_covers opted it in to the comic
    // class.
    static void expect_registered(HKEY root, const std::wstring& path, bool comic_program_id,
                                  const std::wstring& prefix = L"", bool zip_covers = false)
    {
        auto at = [&](const wchar_t* key) { return prefix + key; };
        EXPECT_EQ(read_string(root, at(class_key).c_str()), L"Quessel");
        EXPECT_EQ(read_string(root, at(server_key).c_str()), path);
        EXPECT_EQ(read_string(root, at(server_key).c_str(), L"ThreadingModel"), L"Both");
        EXPECT_EQ(read_string(root, at(comic_class_key).c_str()), L"Quessel comic covers");
        EXPECT_EQ(read_string(root, at(comic_server_key).c_str()), path);
        EXPECT_EQ(read_string(root, at(comic_server_key).c_str(), L"ThreadingModel"), L"Both");
        const wchar_t* zip_class = zip_covers ? comic_clsid_text : clsid_text;
        EXPECT_EQ(read_string(root, at(provider_key).c_str()), zip_class);
        EXPECT_EQ(read_string(root, at(extract_key).c_str()), zip_class);
        EXPECT_EQ(read_string(root, at(comic_provider_key).c_str()), comic_clsid_text);
        EXPECT_EQ(read_string(root, at(comic_extract_key).c_str()), comic_program_id ? comic_clsid_text : missing);
        EXPECT_EQ(read_string(root, at(book_class_key).c_str()), L"Quessel book covers");
        EXPECT_EQ(read_string(root, at(book_server_key).c_str()), path);
        EXPECT_EQ(read_string(root, at(book_server_key).c_str(), L"ThreadingModel"), L"Both");
        EXPECT_EQ(read_string(root, at(book_provider_key).c_str()), book_clsid_text);
    }

    static void expect_unregistered(HKEY root, const std::wstring& prefix = L"")
    {
        for (const wchar_t* key :
             {class_key, comic_class_key, book_class_key, provider_key, extract_key, comic_provider_key,
              comic_extract_key, book_provider_key, book_extract_key})
            EXPECT_FALSE(key_exists(root, (prefix + key).c_str())) << key;
    }
};

TEST_F(registration, regsvr32_writes_every_entry_and_com_finds_the_class)
{
    ASSERT_EQ(regsvr32(L""), 0u);
    expect_registered(HKEY_CLASSES_ROOT, module_path(), false);
    ASSERT_EQ(regsvr32(L""), 0u);  // twice is the same as once
    expect_registered(HKEY_CLASSES_ROOT, module_path(), false);

    // COM finds every class, and makes its object as any interface a host
    // asks for.
    for (size_t c = 0; c < handler_class_count; ++c) {
        for (const IID* iid : {&iid_unknown, &iid_thumbnail_provider, &iid_initialize_with_stream, &iid_extract_image,
                               &iid_extract_image2, &iid_persist_file}) {
            com_ref<IUnknown> object;
            EXPECT_EQ(CoCreateInstance(handler_classes[c].clsid, nullptr, CLSCTX_INPROC_SERVER, *iid, object.out()), S_OK)
                << handler_classes[c].feature;
            EXPECT_NE(object.p, nullptr);
        }
    }

    ASSERT_EQ(regsvr32(L"/u"), 0u);
    expect_unregistered(HKEY_CLASSES_ROOT);
    // Other handlers of the ProgID stay.
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, neighbour_key), L"another handler");
    EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L".zip"));
    // .cbz and .epub were unknown before: the keys registration made for
    // them are gone.
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".cbz"));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".epub"));
}

TEST_F(registration, a_book_program_id_gets_the_extract_image_handler_and_keeps_another)
{
    set_default(HKEY_CLASSES_ROOT, L".epub", L"EpubBook");
    ASSERT_EQ(regsvr32(L""), 0u);
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, book_extract_key), book_clsid_text);
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, book_provider_key), book_clsid_text);
    // Another program takes over the provider handler since.
    set_default(HKEY_CLASSES_ROOT, book_provider_key, other_clsid_text);
    ASSERT_EQ(regsvr32(L"/u"), 0u);
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, book_provider_key), other_clsid_text);
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, book_extract_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, book_class_key));
}

TEST_F(registration, a_comic_program_id_gets_the_extract_image_handler)
{
    name_a_comic_program_id();
    // Calls the export in this process, which gives the HRESULT itself where regsvr32 has just an
    // exit code.
    ASSERT_EQ(quessel_dll::get().register_server(), S_OK);
    expect_registered(HKEY_CLASSES_ROOT, module_path(), true);

    EXPECT_EQ(quessel_dll::get().unregister_server(), S_OK);
    expect_unregistered(HKEY_CLASSES_ROOT);
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, comic_neighbour_key), L"a comic handler");
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, L".cbz"), L"ComicBook");  // the extension keeps its ProgID
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L".cbz\\ShellEx"));  // emptied, so removed
}

TEST_F(registration, handlers_written_over_by_others_are_left_alone)
{
    name_a_comic_program_id();
    ASSERT_EQ(quessel_dll::get().register_server(), S_OK);
    // Another program takes over two of the four handler keys.
    set_default(HKEY_CLASSES_ROOT, comic_provider_key, other_clsid_text);
    // One key of each extension is taken, one a provider and the other an extract-image handler,
    // so both kinds and both classes are covered.
    set_default(HKEY_CLASSES_ROOT, extract_key, other_clsid_text);

    // Keys left to another program are no error.
    EXPECT_EQ(quessel_dll::get().unregister_server(), S_OK);
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, comic_provider_key), other_clsid_text);
    EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, extract_key), other_clsid_text);
    // Ownership is judged key by key: the two handlers that still name the DLL's classes go, along
    // with the classes themselves.
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, provider_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, comic_extract_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, class_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, comic_class_key));
    // It names another class, so the unregistration in TearDown would leave it for later tests to
    // find.
    SHDeleteKeyW(HKEY_CLASSES_ROOT, extract_key);
}

TEST_F(registration, unregistering_twice_or_first_succeeds)
{
    // SetUp registers nothing, so even the first call finds no keys to remove.
    EXPECT_EQ(quessel_dll::get().unregister_server(), S_OK);
    EXPECT_EQ(quessel_dll::get().unregister_server(), S_OK);
    expect_unregistered(HKEY_CLASSES_ROOT);
}

// A registration that fails at any step takes back what it wrote before.
TEST_F(registration, a_failed_registration_leaves_nothing_behind)
{
    struct row {
        const char* what;
        const wchar_t* zip_program_id;  // null: no default value at all
        const wchar_t* comic_program_id;
        HRESULT expected;
    };
    // Too long for a handler key of 260 characters: fails after .zip is done.
    const std::wstring long_id(250, L'c');
    const row rows[] = {
        {"no .zip ProgID", nullptr, L"ComicBook", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"an empty .zip ProgID", L"", L"ComicBook", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"a .cbz ProgID too long for its handler key", L"CompressedFolder", long_id.c_str(),
         HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Both extensions are set anew for each row, as the registry still holds what the row
        // before left.
        set_default(HKEY_CLASSES_ROOT, L".cbz", r.comic_program_id);
        if (r.zip_program_id != nullptr) {
            set_default(HKEY_CLASSES_ROOT, L".zip", r.zip_program_id);
        } else {
            // Deletes the default value but keeps the key, which differs from the row where the
            // value exists and is empty.
            HKEY zip = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".zip", 0, KEY_SET_VALUE, &zip), ERROR_SUCCESS);
            RegDeleteValueW(zip, nullptr);
            RegCloseKey(zip);
        }

        EXPECT_EQ(quessel_dll::get().register_server(), r.expected);
        expect_unregistered(HKEY_CLASSES_ROOT);
        // Nothing written below the root itself, as an empty ProgID would.
        EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"ShellEx\\{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}"));
        // What others wrote stays.
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, neighbour_key), L"another handler");
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, L".cbz"), r.comic_program_id);
        // The same, per user.
        EXPECT_EQ(quessel_dll::get().install(TRUE, L"user"), r.expected);
        expect_unregistered(HKEY_CURRENT_USER, L"Software\\Classes\\");
    }
    set_default(HKEY_CLASSES_ROOT, L".zip", L"CompressedFolder");
}

// A registration that fails after it wrote over another program's handlers
// puts their values back: .zip's two handler keys belong to another program
// and the .cbz ProgID is too long for its handler key, which fails once
// .zip's keys are written.
TEST_F(registration, a_failed_registration_restores_the_handlers_it_wrote_over)
{
    const std::wstring long_id(250, L'c');
    const std::wstring user = L"Software\\Classes\\";
    struct row {
        const char* what;
        // Selects the way to register as well: HKEY_CLASSES_ROOT goes through regsvr32, the user's
        // root through DllInstall.
        HKEY root;
        std::wstring prefix;
    };
    const row rows[] = {
        {"regsvr32", HKEY_CLASSES_ROOT, L""},
        {"regsvr32 /n /i:user", HKEY_CURRENT_USER, user},
    };
    set_default(HKEY_CLASSES_ROOT, L".cbz", long_id.c_str());
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::wstring provider = r.prefix + provider_key;
        const std::wstring extract = r.prefix + extract_key;
        // Written before registration, so that .zip's keys already have values to be saved,
        // overwritten and put back.
        set_default(r.root, provider.c_str(), other_clsid_text);
        set_default(r.root, extract.c_str(), other_clsid_text);

        // regsvr32 reports just that the call failed; the precise cause is checked in the per-user
        // row.
        if (r.root == HKEY_CLASSES_ROOT)
            EXPECT_EQ(regsvr32(L""), 5u);  // DllRegisterServer failed
        else
            EXPECT_EQ(quessel_dll::get().install(TRUE, L"user"), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(read_string(r.root, provider.c_str()), other_clsid_text);
        EXPECT_EQ(read_string(r.root, extract.c_str()), other_clsid_text);
        EXPECT_FALSE(key_exists(r.root, (r.prefix + class_key).c_str()));
        EXPECT_FALSE(key_exists(r.root, (r.prefix + comic_class_key).c_str()));
        // The keys belong to the other class, so nothing else removes them. Only these subkeys go,
        // and the neighbouring handler stays.
        SHDeleteKeyW(r.root, provider.c_str());
        SHDeleteKeyW(r.root, extract.c_str());
    }
}

// A handler value larger than registration keeps to put back is refused
// before anything is written.
TEST_F(registration, a_handler_value_too_large_to_restore_refuses_registration)
{
    const std::wstring large(40000, L'x');  // 80002 bytes, above 64 KiB
    set_default(HKEY_CLASSES_ROOT, extract_key, large.c_str());
    EXPECT_EQ(quessel_dll::get().register_server(), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    DWORD bytes = 0;
    // Without a buffer the call gives just the size. read_string would not do here, as the value
    // is far longer than its 600 characters and would read as missing.
    EXPECT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, extract_key, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, (large.size() + 1) * sizeof(wchar_t));  // the value as it was
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, provider_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, class_key));
    SHDeleteKeyW(HKEY_CLASSES_ROOT, extract_key);
}

TEST_F(registration, per_user_install_needs_no_machine_keys)
{
    const std::wstring prefix = L"Software\\Classes\\";
    // The first round has .cbz unknown, the second gives it a ProgID. The order counts, because
    // the ProgID stays until TearDown.
    for (bool comic_program_id : {false, true}) {
        SCOPED_TRACE(comic_program_id);
        if (comic_program_id)
            name_a_comic_program_id();
        // /n keeps regsvr32 from calling DllRegisterServer, and /i passes the text after the colon
        // to DllInstall.
        ASSERT_EQ(regsvr32(L"/n /i:user"), 0u);
        expect_registered(HKEY_CURRENT_USER, module_path(), comic_program_id, prefix);
        // Looks in HKEY_LOCAL_MACHINE directly, since HKEY_CLASSES_ROOT merges in the user's
        // classes and would show the keys just written.
        for (const wchar_t* key : {class_key, comic_provider_key})
            EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, (prefix + key).c_str())) << key;

        ASSERT_EQ(regsvr32(L"/u /n /i:user"), 0u);
        expect_unregistered(HKEY_CURRENT_USER, prefix);
        EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, (prefix + L".cbz").c_str()));
        if (comic_program_id) {
            EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, comic_neighbour_key), L"a comic handler");
        }
    }

    // An unknown word, no word at all, blanks alone, a known word followed by an unknown one, a
    // comma as separator and two options run together. One bad word refuses the whole text, and
    // nothing may be written.
    for (const wchar_t* refused : {L"machine", L"", L"  ", L"user zip", L"user,zip-covers", L"userzip-covers"}) {
        EXPECT_EQ(quessel_dll::get().install(TRUE, refused), E_INVALIDARG) << refused;
        expect_unregistered(HKEY_CURRENT_USER, prefix);
        expect_unregistered(HKEY_CLASSES_ROOT);
    }
    EXPECT_EQ(quessel_dll::get().install(TRUE, nullptr), E_INVALIDARG);
}

TEST_F(registration, zip_covers_opts_zip_in_to_the_comic_class)
{
    name_a_comic_program_id();
    const std::wstring prefix = L"Software\\Classes\\";
    struct row {
        const wchar_t* switches;
        HKEY root;
        const wchar_t* prefix;
    };
    // The inner quotes keep "user zip-covers" together as one argument of regsvr32, so that
    // DllInstall receives both words.
    const row rows[] = {
        {L"/n /i:zip-covers", HKEY_CLASSES_ROOT, L""},
        {L"/n /i:\"user zip-covers\"", HKEY_CURRENT_USER, L"Software\\Classes\\"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.switches);
        ASSERT_EQ(regsvr32(r.switches), 0u);
        // The first true stands for the .cbz ProgID named above, the second for .zip being served
        // by the comic class.
        expect_registered(r.root, module_path(), true, r.prefix, true);
        // Unregistration removes the keys whichever class they name.
        ASSERT_EQ(regsvr32(L"/u " + std::wstring(r.switches)), 0u);
        expect_unregistered(r.root, r.prefix);
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, comic_neighbour_key), L"a comic handler");
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, neighbour_key), L"another handler");
    }

    // Words in any case, between any spaces and tabs; registering again
    // without the option gives .zip back to the archive class.
    const dll_install install = quessel_dll::get().install;
    // Shows that the order of the words is free too.
    ASSERT_EQ(install(TRUE, L"  ZIP-COVERS\tUser "), S_OK);
    expect_registered(HKEY_CURRENT_USER, module_path(), true, prefix, true);
    // Registers over the entries just made, with no removal in between.
    ASSERT_EQ(install(TRUE, L"user"), S_OK);
    expect_registered(HKEY_CURRENT_USER, module_path(), true, prefix, false);
    // The option is accepted on removal even though the last registration went without it.
    ASSERT_EQ(install(FALSE, L"user zip-covers"), S_OK);
    expect_unregistered(HKEY_CURRENT_USER, prefix);
    expect_unregistered(HKEY_CLASSES_ROOT);
}

// A DLL in a folder whose path is longer than MAX_PATH registers its whole
// path, not the first 259 characters of it.
TEST_F(registration, a_module_path_longer_than_max_path_is_registered_whole)
{
    // The copies have the same content as the DLL under test, so the path is the one thing that
    // differs.
    const std::vector<char> bytes = file_bytes(quessel_dll::path());
    ASSERT_FALSE(bytes.empty());
    // Each folder adds 51 characters with its backslash and the file name 11. Seven folders make
    // 368 before the temporary folder is counted, above MAX_PATH at 260; two make 113, which stays
    // below it if the temporary path is shorter than 147.
    for (int depth : {2, 7}) {
        SCOPED_TRACE(depth);
        dll_copy copy(depth, bytes);
        ASSERT_NE(copy.module, nullptr) << GetLastError();
        const std::wstring path = module_path(copy.module);
        // Equal lengths show that module_path returned the whole name, which the registered value
        // is then compared with.
        ASSERT_EQ(path.size(), copy.path.size());
        EXPECT_EQ(path.size() >= MAX_PATH, depth == 7) << path.size();

        // Goes to the copy's own export. The one in quessel_dll would register the path of the
        // original.
        EXPECT_EQ(copy.call("DllRegisterServer"), S_OK);
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, server_key), path);
        EXPECT_EQ(read_string(HKEY_CLASSES_ROOT, comic_server_key), path);
        EXPECT_EQ(copy.call("DllUnregisterServer"), S_OK);
        expect_unregistered(HKEY_CLASSES_ROOT);
    }
}

// A module whose friendly name is an empty string: LoadStringW gives 0 and
// leaves the last error at 0, which must not read as success.
TEST_F(registration, a_friendly_name_that_cannot_be_loaded_fails_registration)
{
    std::vector<char> bytes = file_bytes(quessel_dll::path());
    // String 101 is the sixth of its block of sixteen, stored as a length
    // and UTF-16 characters; a length of 0 makes it empty.
    const char stored[] = "\x07\x00Q\x00u\x00"
                          "e\x00s\x00s\x00"
                          "e\x00l\x00";
    std::vector<size_t> found;
    // Adding to i rather than subtracting from the size keeps the comparison inside the buffer and
    // does not wrap for a file of less than 16 bytes.
    for (size_t i = 0; i + 16 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], stored, 16) == 0)
            found.push_back(i);
    // With several matches it would be unclear which one is the string table entry, so the test
    // stops before it changes the wrong bytes.
    ASSERT_EQ(found.size(), 1u);
    // Clears the low byte of the length; the high byte is 0 already. The letters stay behind and
    // are then read as the strings that follow, which does not disturb string 101, as it comes
    // before them.
    bytes[found[0]] = 0;

    dll_copy copy(1, bytes);
    ASSERT_NE(copy.module, nullptr);
    wchar_t name[80];
    // Cleared first, so that the error read below can come just from LoadStringW. It has to be
    // read before copy.call, which may change it.
    SetLastError(0);
    ASSERT_EQ(LoadStringW(copy.module, 101, name, 80), 0);
    const DWORD error = GetLastError();
    // Whether LoadStringW sets an error for an empty string is left open: an error has to be
    // passed on, and without one the result must be E_FAIL, because HRESULT_FROM_WIN32(0) is S_OK.
    EXPECT_EQ(copy.call("DllRegisterServer"), error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL);
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, class_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, comic_class_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, provider_key));
}

}  // namespace
