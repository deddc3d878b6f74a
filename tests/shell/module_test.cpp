// The module in a process that starts without COM: this program initialises
// COM itself, only where a test says so.
#include "shell/guids.h"
#include "tests/shell/quessel_dll.h"
#include "tests/shell/shell_support.h"

#include <thumbcache.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zip_testing;

const CLSID clsid_wic_imaging_factory2 = {0x317D06E8, 0x5F24, 0x433D, {0xBD, 0xF7, 0x79, 0xCE, 0x68, 0xD8, 0xAB, 0xC2}};

// Loading needs no COM, and the imaging factory is not made at load: the
// first thumbnail on a thread without COM fails, and a later one, once COM
// is there, makes the factory after all.
TEST(module, loads_without_com_and_makes_the_factory_on_a_later_job)
{
    // The picture is written while COM is up; then it is let go again.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    const bytes archive = archive_of({stored("p.png", solid_png(4, 3, bgra(1, 2, 3, 0)))});
    CoUninitialize();
    IUnknown* factory_probe = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid_wic_imaging_factory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void**>(&factory_probe)),
              CO_E_NOTINITIALIZED);

    ASSERT_NE(quessel_dll::get().module, nullptr);
    EXPECT_EQ(quessel_dll::get().can_unload_now(), S_OK);
    {
        com_ref<IClassFactory> factory;
        com_ref<IThumbnailProvider> provider;
        com_ref<IInitializeWithStream> init;
        com_ref<IStream> stream;
        stream.p = memory_istream(archive);
        ASSERT_EQ(quessel_dll::get().get_class_object(clsid_first_picture, iid_class_factory, factory.out()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, iid_thumbnail_provider, provider.out()), S_OK);
        ASSERT_EQ(provider->QueryInterface(iid_initialize_with_stream, init.out()), S_OK);
        ASSERT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);

        HBITMAP bitmap = nullptr;
        EXPECT_EQ(provider->GetThumbnail(16, &bitmap, nullptr), E_FAIL);
        EXPECT_EQ(bitmap, nullptr);

        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(provider->GetThumbnail(16, &bitmap, nullptr), S_OK);
        bitmap_ref owned(bitmap);
        EXPECT_EQ(dib_of(bitmap).width, 4);
    }
    EXPECT_EQ(quessel_dll::get().can_unload_now(), S_OK);
}

// The version resource (the file's Properties, and what installers compare)
// carries the project's version, in numbers and in words.
TEST(module, the_version_resource_carries_the_project_version)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(QUESSEL_DLL_PATH, &handle);
    ASSERT_NE(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(QUESSEL_DLL_PATH, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, QUESSEL_PROJECT_VERSION);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));

    for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
        wchar_t* text = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << name;
        const std::string expected = QUESSEL_PROJECT_VERSION;
        EXPECT_EQ(std::wstring(text), std::wstring(expected.begin(), expected.end())) << name;
    }
}

}  // namespace
