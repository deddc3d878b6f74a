// The package's custom actions, called in a real installer session: a
// package made here, opened by msi.dll, its messages caught as the
// installer's user interface would see them.
#include "shell/install_actions.h"

#include <objbase.h>

#include <msi.h>
#include <msiquery.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The summary information a package needs.
constexpr UINT pid_template = 7, pid_revnumber = 9, pid_pagecount = 14, pid_wordcount = 15;

// Global because the installer calls a plain function. The test empties it before each action, so
// that what it holds afterwards came from that action.
std::vector<std::wstring> messages;

// The top byte of type is the kind of message and the lower bits carry message box flags, so the
// kind is compared under a mask. Returning 0 tells the installer that the message was not handled
// here, and it carries on as usual.
INT CALLBACK catch_message(LPVOID, UINT type, LPCWSTR text)
{
    if ((type & 0xFF000000u) == INSTALLMESSAGE_INFO && text != nullptr)
        messages.push_back(text);
    return 0;
}

// A package with nothing to install, and a session on it.
struct session {
    std::wstring path;
    MSIHANDLE install = 0;

    // Builds the package file, closes it, then opens it again by name as a session. If that does
    // not work out, install stays 0, which the test checks before it uses the session.
    session()
    {
        wchar_t folder[MAX_PATH], name[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"qms", 0, name);
        path = name;
        // GetTempFileNameW has already created an empty file to reserve the name; it is removed so
        // that the database can be created there. path is set beforehand, so the destructor cleans
        // up even after the early return.
        DeleteFileW(name);
        MSIHANDLE database = 0;
        if (MsiOpenDatabaseW(name, MSIDBOPEN_CREATE, &database) != ERROR_SUCCESS)
            return;
        // The table has to exist before the rows go in, so the order matters. The five properties
        // are those the installer requires of every package.
        const wchar_t* const queries[] = {
            L"CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` CHAR(0) NOT NULL PRIMARY KEY `Property`)",
            L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductCode', '{2B5C5C62-5E2F-4F5B-9D63-1B4E0E3B5A11}')",
            L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductLanguage', '1033')",
            L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductName', 'test')",
            L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductVersion', '1.0.0')",
            L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('Manufacturer', 'test')",
        };
        for (const wchar_t* q : queries) {
            MSIHANDLE view = 0;
            if (MsiDatabaseOpenViewW(database, q, &view) == ERROR_SUCCESS) {
                MsiViewExecute(view, 0);
                MsiCloseHandle(view);
            }
        }
        MSIHANDLE summary = 0;
        // The 4 is the number of summary values that may be set through this handle, and four are
        // set below. Adding another means raising it.
        if (MsiGetSummaryInformationW(database, nullptr, 4, &summary) == ERROR_SUCCESS) {
            MsiSummaryInfoSetPropertyW(summary, pid_template, VT_LPSTR, 0, nullptr, L"x64;1033");
            MsiSummaryInfoSetPropertyW(summary, pid_revnumber, VT_LPSTR, 0, nullptr,
                                       L"{6F1D2C3B-4A5E-4B7C-8D9E-0F1A2B3C4D5E}");
            MsiSummaryInfoSetPropertyW(summary, pid_pagecount, VT_I4, 200, nullptr, nullptr);
            MsiSummaryInfoSetPropertyW(summary, pid_wordcount, VT_I4, 2, nullptr, nullptr);
            // Persist puts the values into the database and the commit below writes the database
            // to disk. Without the commit, closing the handle would discard the tables and the
            // summary alike.
            MsiSummaryInfoPersist(summary);
            MsiCloseHandle(summary);
        }
        MsiDatabaseCommit(database);
        MsiCloseHandle(database);
        // With the installer's own interface off and the handler in place before the package is
        // opened, messages reach catch_message and no window appears.
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        MsiSetExternalUIW(catch_message, INSTALLLOGMODE_INFO, nullptr);
        MsiOpenPackageW(name, &install);
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    // The session is closed before its file is deleted, as the open package keeps the file in use.
    // The handler belongs to the whole process, so it is taken out too.
    ~session()
    {
        if (install != 0)
            MsiCloseHandle(install);
        MsiSetExternalUIW(nullptr, 0, nullptr);
        DeleteFileW(path.c_str());
    }
};

// An action that cannot do its work says why in the installer's log, and
// changes nothing.
TEST(install_actions, a_failing_action_writes_why_to_the_log)
{
    session s;
    ASSERT_NE(s.install, 0u);
    const std::wstring provider = L".qst\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
    struct row {
        const char* what;
        std::wstring data;
        const wchar_t* said;  // a part of the line logged
    };
    // The data is a root, a bar, then entries of the form KEY=CLSID counted from 1. Each row
    // breaks one part of that; the last has 40005 characters against a limit of 32768.
    const row rows[] = {
        {"no root", L"HKXX|" + provider + L"={7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}", L"names no root"},
        {"no CLSID", L"HKCU|" + provider, L"entry 1 is not KEY=CLSID"},
        {"a foreign class", L"HKCU|" + provider + L"={11111111-2222-3333-4444-555555555555}",
         L"entry 1 names a class this module does not serve: {11111111-2222-3333-4444-555555555555}"},
        {"too long", L"HKCU|" + std::wstring(40000, L'x'), L"more than 32768"},
    };
    using action_fn = UINT(WINAPI*)(MSIHANDLE);
    const struct {
        const wchar_t* name;
        action_fn run;
    } actions[] = {{L"write_handlers", write_handlers},
                   {L"remove_handlers", remove_handlers},
                   {L"restore_handlers", restore_handlers}};
    for (const row& r : rows) {
        // All three actions must refuse the same data for the same reason, so each row runs three
        // times and the logged line has to name the action that ran.
        for (const auto& a : actions) {
            SCOPED_TRACE(testing::Message() << r.what << ", " << a.name);
            ASSERT_EQ(MsiSetPropertyW(s.install, L"CustomActionData", r.data.c_str()), UINT(ERROR_SUCCESS));
            messages.clear();
            EXPECT_EQ(a.run(s.install), UINT(ERROR_INSTALL_FAILURE));
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(std::wstring(L"quessel ") + a.name + L": "), std::wstring::npos)
                << testing::PrintToString(messages[0]);
            EXPECT_NE(messages[0].find(r.said), std::wstring::npos) << testing::PrintToString(messages[0]);
        }
    }
    HKEY key = nullptr;
    // Three of the rows name HKCU, so a key written despite the error would show up here. As the
    // open has to fail, there is no key to close.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.qst", 0, KEY_READ, &key), ERROR_SUCCESS);

    // Work that succeeds says nothing.
    ASSERT_EQ(MsiSetPropertyW(s.install, L"CustomActionData",
                              (L"HKCU|" + provider + L"={7A3F1C52-9E04-4B6D-8A21-5D9C0E7B3F18}").c_str()),
              UINT(ERROR_SUCCESS));
    messages.clear();
    // Removal follows the write with the same data and must take away the .qst key itself, not
    // just the value below it, or the last check finds it.
    EXPECT_EQ(write_handlers(s.install), UINT(ERROR_SUCCESS));
    EXPECT_EQ(remove_handlers(s.install), UINT(ERROR_SUCCESS));
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.qst", 0, KEY_READ, &key), ERROR_SUCCESS);
}

}  // namespace
