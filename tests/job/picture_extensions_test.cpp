// The extensions worth a decode: portable, natively and under Wine.
#include "job/picture_extensions.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

bool matches(const job::picture_extensions& e, const char* name) { return e.matches(vek::linked_array<char>(name)); }

void add(job::picture_extensions& e, const wchar_t* list) { e.add_list(list, std::wcslen(list) + 1); }

TEST(picture_extensions, reads_the_lists_as_decoders_write_them)
{
    job::picture_extensions e;
    add(e, L".bmp,.dib,.rle");
    add(e, L".jpg;.jpeg;.jfif");  // Wine's JPEG decoder separates with semicolons
    add(e, L"tif, .TIFF");         // no dot, a space, upper case
    EXPECT_EQ(e.size(), 8u);
    struct row {
        const char* name;
        bool expected;
    };
    const row rows[] = {
        {"a.bmp", true},    {"pages/A.JPEG", true}, {"x.rle", true},     {"scan.tif", true},
        {"scan.Tiff", true}, {"inner.zip/p.jfif", true}, {".jpg", true},
        {"a.png", false},   {"a.jpg.txt", false},   {"jpg", false},      {"ajpg", false},
        {"", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(matches(e, r.name), r.expected) << r.name;
}

TEST(picture_extensions, leaves_out_what_it_cannot_hold)
{
    job::picture_extensions e;
    add(e, L".png,.abcdefghijklmnop,.\x00e9x,.,,;");  // too long, not ASCII, a bare dot, empty
    EXPECT_EQ(e.size(), 1u);
    EXPECT_TRUE(matches(e, "p.png"));
    EXPECT_FALSE(matches(e, "p.abcdefghijklmnop"));

    // A list stops at its terminator, whatever length is claimed.
    job::picture_extensions cut;
    const wchar_t list[] = L".gif\0.png";
    cut.add_list(list, sizeof list / sizeof list[0]);
    EXPECT_EQ(cut.size(), 1u);

    job::picture_extensions full;
    std::wstring many;
    for (uint32_t i = 0; i < job::picture_extensions::max_extensions + 10; ++i)
        many += L".x" + std::to_wstring(i) + L",";
    add(full, many.c_str());
    EXPECT_EQ(full.size(), job::picture_extensions::max_extensions);
    EXPECT_TRUE(matches(full, "a.x0"));
    EXPECT_FALSE(matches(full, "a.x260"));
}

}  // namespace
