// The names that are never the picture: portable, natively and under Wine.
#include "job/member_selection.h"

#include <gtest/gtest.h>

namespace {

TEST(is_macos_metadata, knows_the_folder_and_apple_double_names)
{
    struct row {
        const char* name;
        bool expected;
    };
    const row rows[] = {
        {"__MACOSX/pages/._001.jpg", true},
        {"__MACOSX/001.jpg", true},            // anything in the folder
        {"pages/__MACOSX/001.jpg", true},      // at any depth
        {"outer.zip/__MACOSX/._p.png", true},  // inside a nested archive's name
        {"__macosx/p.png", true},
        {"._001.jpg", true},
        {"pages/._001.jpg", true},
        {"inner.zip/._p.png", true},
        {"._", true},
        {"__MACOSX", false},             // a file of that name is no folder
        {"my__MACOSX/p.png", false},     // a folder merely ending in it
        {"__MACOSX_old/p.png", false},
        {"pages._/p.png", false},
        {"._pages/001.jpg", false},      // only the last component counts
        {"a._b.png", false},
        {"._pages/", false},             // a folder's own entry: empty last component
        {"001.jpg", false},
        {"", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(job::is_macos_metadata(vek::linked_array<char>(r.name)), r.expected) << r.name;
}

TEST(housekeeping_suffix, names_the_rule_that_matched)
{
    struct row {
        const char* name;
        const char* expected;  // null: not housekeeping
    };
    const row rows[] = {
        {"desktop.ini", "desktop.ini"},
        {"Photos/DESKTOP.INI", "desktop.ini"},  // folders and case do not matter
        {"inner.zip/thumbs.db", "Thumbs.db"},
        {"a/b/c/thumbs.DB", "Thumbs.db"},
        {"notes.ds_store", ".DS_Store"},  // merely ending in the name
        // ASCII case alone, under any locale: the dotted and dotless I of a
        // Turkish locale are letters of their own, bytes beyond ASCII never
        // fold to a name's letters.
        {"DESKTOP.INI", "desktop.ini"},
        {"THUMBS.DB", "Thumbs.db"},
        {"desktop.\xFDn\xFD", nullptr},
        {"DESKTOP.\xDDN\xDD", nullptr},
        {"desktop.in\xCF", nullptr},
        {"\xDEumbs.db", nullptr},
        {".ds_st\xF6re", nullptr},
        {"__MACOSX/._p.png", nullptr},    // macOS metadata is a rule of its own
        {"Thumbs.db.png", nullptr},
        {"desktop.ini.png", nullptr},
        {"ini", nullptr},  // shorter than every name
        {"", nullptr},
    };
    for (const row& r : rows) {
        const char* got = job::housekeeping_suffix(vek::linked_array<char>(r.name));
        if (r.expected == nullptr) {
            EXPECT_EQ(got, nullptr) << r.name;
        } else {
            EXPECT_STREQ(got, r.expected) << r.name;
        }
    }
}

TEST(housekeeping_suffix, leaves_other_sharers_of_the_name_alone)
{
    vek::linked_array<char> name("Photos/DESKTOP.INI");
    vek::linked_array<char> other(name);
    EXPECT_STREQ(job::housekeeping_suffix(name), "desktop.ini");
    EXPECT_STREQ(name.data(), "Photos/DESKTOP.INI");
    EXPECT_EQ(name.data(), other.data());
}

}  // namespace
