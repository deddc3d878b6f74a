#pragma once

// Archives and pictures for the shell tests, made in the tests themselves.
#include "tests/archive/zip_builder.h"
#include "tests/imaging/picture_support.h"

#include <windows.h>

#include <string>
#include <vector>

using zip_testing::bytes;

// A PNG of the given top-down pixels (bgra words), written by the platform's
// encoder as 24-bit RGB or as 32-bit RGBA.
inline bytes png_of(UINT width, UINT height, const std::vector<uint32_t>& top_down, bool alpha)
{
    frame_pixels f{width, height, alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR, {}, {}};
    for (uint32_t p : top_down) {
        f.pixels.push_back(uint8_t(p));
        f.pixels.push_back(uint8_t(p >> 8));
        f.pixels.push_back(uint8_t(p >> 16));
        if (alpha)
            f.pixels.push_back(uint8_t(p >> 24));
    }
    return encode_picture(GUID_ContainerFormatPng, {f});
}

// A plain picture of one colour.
inline bytes solid_png(UINT width, UINT height, uint32_t colour, bool alpha = false)
{
    return png_of(width, height, std::vector<uint32_t>(size_t(width) * height, colour), alpha);
}

// A whole archive, central directory and end record included.
inline bytes archive_of(const std::vector<zip_testing::zip_member>& members)
{
    zip_testing::zip_builder builder;
    for (const zip_testing::zip_member& m : members)
        builder.add(m);
    return builder.finish();
}

// A file in the temporary folder, deleted with this object.
struct temp_file {
    std::wstring path;

    explicit temp_file(const bytes& content, const wchar_t* prefix = L"qst")
    {
        wchar_t folder[MAX_PATH];
        wchar_t name[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, prefix, 0, name);
        path = name;
        HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (!content.empty())
            WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
        CloseHandle(file);
    }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    ~temp_file() { DeleteFileW(path.c_str()); }
};

// Deletes a bitmap at the end of a scope.
struct bitmap_ref {
    HBITMAP handle = nullptr;
    explicit bitmap_ref(HBITMAP h = nullptr) : handle(h) {}
    bitmap_ref(const bitmap_ref&) = delete;
    bitmap_ref& operator=(const bitmap_ref&) = delete;
    ~bitmap_ref()
    {
        if (handle != nullptr)
            DeleteObject(handle);
    }
};
