// Run by installer_test.sh in a prefix where a package was just installed:
// the handler that the registry names for an extension, activated through
// COM as Explorer does, draws exactly what the built DLL draws when it is
// loaded by path.
#include "shell/guids.h"
#include "tests/shell/quessel_dll.h"
#include "tests/shell/shell_support.h"

#include <shlwapi.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using zip_testing::stored;

const wchar_t provider_handler[] = L"\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";

std::wstring read_string(HKEY root, const std::wstring& key, const wchar_t* name = nullptr)
{
    wchar_t data[1024] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS)
        return L"";
    return data;
}

bytes file_bytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The thumbnail of the file through a provider object; null on any failure.
HBITMAP thumbnail(IThumbnailProvider* provider, const std::wstring& file, UINT edge)
{
    com_ref<IStream> stream;
    if (SHCreateStreamOnFileEx(file.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, 0, FALSE, nullptr,
                               reinterpret_cast<IStream**>(stream.out())) != S_OK)
        return nullptr;
    com_ref<IInitializeWithStream> init;
    if (provider->QueryInterface(iid_initialize_with_stream, init.out()) != S_OK ||
        init->Initialize(stream.p, STGM_READ) != S_OK)
        return nullptr;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    return provider->GetThumbnail(edge, &bitmap, &alpha) == S_OK ? bitmap : nullptr;
}

// Every byte of the picture, rows and padding as GDI keeps them.
std::string pixels_of(HBITMAP bitmap)
{
    const dib_facts d = dib_of(bitmap);
    if (!d.ok)
        return "";
    const size_t stride = (size_t(d.width) * d.bit_count + 31) / 32 * 4;
    return std::to_string(d.width) + "x" + std::to_string(d.height) + "x" + std::to_string(d.bit_count) + ":" +
           std::string(reinterpret_cast<const char*>(d.pixels), stride * size_t(d.height < 0 ? -d.height : d.height));
}

// A comic book: its metadata first, then the pages.
bytes comic_book()
{
    return archive_of({stored("ComicInfo.xml", "<ComicInfo><Title>x</Title></ComicInfo>"),
                       stored("pages/001.png", png_of(3, 2,
                                                      {bgra(0, 0, 255, 0), bgra(0, 255, 0, 0), bgra(255, 0, 0, 0),
                                                       bgra(9, 9, 9, 0), bgra(90, 90, 90, 0), bgra(200, 200, 200, 0)},
                                                      false)),
                       stored("pages/002.png", solid_png(5, 5, bgra(1, 2, 3, 0)))});
}

// An e-book: a logo stored before the cover its package document declares.
bytes book()
{
    return archive_of(
        {stored("mimetype", "application/epub+zip"),
         stored("META-INF/container.xml",
                "<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"),
         stored("OEBPS/content.opf",
                "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><manifest>"
                "<item id=\"logo\" href=\"images/logo.png\" media-type=\"image/png\"/>"
                "<item id=\"c\" href=\"images/cover.png\" media-type=\"image/png\" properties=\"cover-image\"/>"
                "</manifest></package>"),
         stored("OEBPS/images/logo.png", solid_png(5, 5, bgra(1, 2, 3, 0))),
         stored("OEBPS/images/cover.png",
                png_of(3, 2,
                       {bgra(0, 0, 255, 0), bgra(0, 255, 0, 0), bgra(255, 0, 0, 0), bgra(9, 9, 9, 0),
                        bgra(90, 90, 90, 0), bgra(200, 200, 200, 0)},
                       false))});
}

// What each extension's handler is shown: the sample archive, a comic, a book.
bytes content_for(const std::string& extension)
{
    if (extension == ".zip")
        return file_bytes(QUESSEL_SAMPLE_PATH);
    return extension == ".cbz" ? comic_book() : book();
}

struct installed_handler : testing::TestWithParam<const char*> {};

TEST_P(installed_handler, activated_from_the_registry_draws_what_the_dll_draws)
{
    const std::string extension = GetParam();
    const std::wstring ext(extension.begin(), extension.end());
    const bytes content = content_for(extension);
    ASSERT_FALSE(content.empty());
    temp_file file(content);

    const std::wstring handler = read_string(HKEY_CLASSES_ROOT, ext + provider_handler);
    if (handler.empty() && !read_string(HKEY_CURRENT_USER, L"Software\\Classes\\" + ext + provider_handler).empty())
        GTEST_SKIP() << "this system's HKEY_CLASSES_ROOT does not show the current user's classes";
    ASSERT_FALSE(handler.empty()) << "no thumbnail handler for " << extension;
    CLSID clsid = {};
    ASSERT_EQ(CLSIDFromString(handler.c_str(), &clsid), S_OK);
    const std::wstring server = read_string(HKEY_CLASSES_ROOT, L"CLSID\\" + handler + L"\\InprocServer32");
    ASSERT_FALSE(server.empty());

    // Explorer's way: the class the registry names, wherever it is installed.
    com_ref<IThumbnailProvider> activated;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid_thumbnail_provider, activated.out()), S_OK);
    EXPECT_NE(GetModuleHandleW(server.c_str()), nullptr) << "the installed DLL serves the class";
    EXPECT_NE(GetModuleHandleW(server.c_str()), quessel_dll::get().module);
    bitmap_ref from_registry(thumbnail(activated.p, file.path, 256));
    ASSERT_NE(from_registry.handle, nullptr);

    // The direct way: the built DLL's class object.
    ASSERT_NE(quessel_dll::get().module, nullptr);
    com_ref<IClassFactory> factory;
    ASSERT_EQ(quessel_dll::get().get_class_object(clsid, IID_IClassFactory, factory.out()), S_OK);
    com_ref<IThumbnailProvider> direct;
    ASSERT_EQ(factory->CreateInstance(nullptr, iid_thumbnail_provider, direct.out()), S_OK);
    bitmap_ref from_dll(thumbnail(direct.p, file.path, 256));
    ASSERT_NE(from_dll.handle, nullptr);

    const std::string expected = pixels_of(from_dll.handle);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(pixels_of(from_registry.handle) == expected);
}

// Wine's HKEY_CLASSES_ROOT does not show the current user's classes, so COM
// cannot find a per-user install there. What COM would do with the per-user
// entries is done here instead: the class the extension's handler key
// names, the server its InprocServer32 names, loaded and asked for that
// class, draws what the built DLL draws.
TEST_P(installed_handler, per_user_entries_name_a_server_that_draws_what_the_dll_draws)
{
    const std::string extension = GetParam();
    const std::wstring ext(extension.begin(), extension.end());
    const std::wstring classes = L"Software\\Classes\\";
    const std::wstring handler = read_string(HKEY_CURRENT_USER, classes + ext + provider_handler);
    ASSERT_FALSE(handler.empty()) << "no per-user thumbnail handler for " << extension;
    CLSID clsid = {};
    ASSERT_EQ(CLSIDFromString(handler.c_str(), &clsid), S_OK);
    const std::wstring server = read_string(HKEY_CURRENT_USER, classes + L"CLSID\\" + handler + L"\\InprocServer32");
    ASSERT_FALSE(server.empty());
    EXPECT_EQ(read_string(HKEY_CURRENT_USER, classes + L"CLSID\\" + handler + L"\\InprocServer32", L"ThreadingModel"),
              L"Both");

    const HMODULE module = LoadLibraryW(server.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module, quessel_dll::get().module);
    using get_class_object_fn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get_class_object = reinterpret_cast<get_class_object_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(get_class_object, nullptr);
    com_ref<IClassFactory> factory;
    ASSERT_EQ(get_class_object(clsid, IID_IClassFactory, factory.out()), S_OK);
    com_ref<IThumbnailProvider> installed;
    ASSERT_EQ(factory->CreateInstance(nullptr, iid_thumbnail_provider, installed.out()), S_OK);

    com_ref<IClassFactory> built_factory;
    ASSERT_EQ(quessel_dll::get().get_class_object(clsid, IID_IClassFactory, built_factory.out()), S_OK);
    com_ref<IThumbnailProvider> built;
    ASSERT_EQ(built_factory->CreateInstance(nullptr, iid_thumbnail_provider, built.out()), S_OK);

    const bytes content = content_for(extension);
    ASSERT_FALSE(content.empty());
    temp_file file(content);
    bitmap_ref from_installed(thumbnail(installed.p, file.path, 256));
    bitmap_ref from_built(thumbnail(built.p, file.path, 256));
    ASSERT_NE(from_installed.handle, nullptr);
    ASSERT_NE(from_built.handle, nullptr);
    const std::string expected = pixels_of(from_built.handle);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(pixels_of(from_installed.handle) == expected);
}

INSTANTIATE_TEST_SUITE_P(extensions, installed_handler, testing::Values(".zip", ".cbz", ".epub"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param + 1); });

}  // namespace
