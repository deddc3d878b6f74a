#include "imaging/picture_header.h"
#include "shell/guids.h"
#include "tests/shell/quessel_dll.h"
#include "tests/shell/shell_support.h"
#include "tests/shell/whole_frame_reference.h"
#include "tests/imaging/exif_block.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/imaging/picture_bombs.h"
#include "tests/imaging/webp_fixtures.h"

#include <propsys.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace zip_testing;

struct provider_fixture : testing::Test {
    void SetUp() override { create(); }
    // A new object in place of the one held (a stream is taken only once).
    void create()
    {
        init.reset();
        provider.reset();
        com_ref<IClassFactory> factory;
        ASSERT_EQ(quessel_dll::get().get_class_object(clsid_first_picture, iid_class_factory, factory.out()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, iid_thumbnail_provider, provider.out()), S_OK);
        ASSERT_EQ(provider->QueryInterface(iid_initialize_with_stream, init.out()), S_OK);
    }
    void TearDown() override
    {
        init.reset();
        provider.reset();
        EXPECT_EQ(quessel_dll::get().can_unload_now(), S_OK);  // every object gone
    }
    com_ref<IThumbnailProvider> provider;
    com_ref<IInitializeWithStream> init;
};

using thumbnail_provider = provider_fixture;

ULONG references(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

ULONGLONG position_of(IStream* stream)
{
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER at = {};
    stream->Seek(zero, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
}

TEST_F(thumbnail_provider, initialize_takes_one_stream_once)
{
    com_ref<IStream> first, second;
    first.p = memory_istream(archive_of({stored("a.png", solid_png(3, 3, 0))}));
    second.p = memory_istream(archive_of({stored("b.png", solid_png(7, 5, 0))}));
    EXPECT_EQ(init->Initialize(nullptr, STGM_READ), E_INVALIDARG);
    ASSERT_EQ(init->Initialize(first.p, STGM_READ), S_OK);
    EXPECT_EQ(references(first.p), 2u);
    EXPECT_EQ(init->Initialize(nullptr, STGM_READ), E_INVALIDARG);  // keeps the first
    EXPECT_EQ(references(first.p), 2u);
    EXPECT_EQ(init->Initialize(second.p, STGM_READ), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    EXPECT_EQ(references(first.p), 2u);  // still the first
    EXPECT_EQ(references(second.p), 1u);  // the second is not taken

    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    ASSERT_EQ(provider->GetThumbnail(256, &bitmap, &alpha), S_OK);
    bitmap_ref owned(bitmap);
    EXPECT_EQ(dib_of(bitmap).width, 3);
}

TEST_F(thumbnail_provider, get_thumbnail_answers)
{
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    EXPECT_EQ(provider->GetThumbnail(256, nullptr, &alpha), E_INVALIDARG);
    EXPECT_EQ(provider->GetThumbnail(256, &bitmap, &alpha), E_UNEXPECTED);  // before Initialize: no job
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(alpha, WTSAT_UNKNOWN);

    // With a stream that would give a thumbnail, a null bitmap pointer still
    // starts no job: the stream is not even moved.
    com_ref<IStream> picture;
    picture.p = memory_istream(archive_of({stored("a.png", solid_png(3, 3, 0))}));
    LARGE_INTEGER five;
    five.QuadPart = 5;
    ASSERT_EQ(picture->Seek(five, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(init->Initialize(picture.p, STGM_READ), S_OK);
    EXPECT_EQ(provider->GetThumbnail(256, nullptr, &alpha), E_INVALIDARG);
    EXPECT_EQ(position_of(picture.p), 5u);
    EXPECT_EQ(alpha, WTSAT_UNKNOWN);
    bitmap = nullptr;
    ASSERT_EQ(provider->GetThumbnail(256, &bitmap, &alpha), S_OK);  // the same stream does read
    bitmap_ref owned(bitmap);
    EXPECT_NE(position_of(picture.p), 5u);
}

TEST_F(thumbnail_provider, an_archive_without_a_picture_gives_e_fail)
{
    com_ref<IStream> not_a_picture;
    not_a_picture.p = memory_istream(archive_of({stored("readme.txt", "words")}));
    ASSERT_EQ(init->Initialize(not_a_picture.p, STGM_READ), S_OK);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    EXPECT_EQ(provider->GetThumbnail(256, &bitmap, &alpha), E_FAIL);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(alpha, WTSAT_ARGB);  // written even without a bitmap
}

TEST_F(thumbnail_provider, hands_the_shell_32_bit_bitmaps)
{
    // An RGB picture that fits decodes to 24 bits; the shell gets it widened
    // to 32 bits, opaque. One that is reduced is 32 bits already.
    struct row {
        UINT width, height, edge;
    };
    const row rows[] = {{4, 3, 256}, {40, 30, 16}};
    for (const row& r : rows) {
        create();
        com_ref<IStream> stream;
        stream.p = memory_istream(archive_of({deflated("p.png", solid_png(r.width, r.height, bgra(1, 2, 3, 0)))}));
        ASSERT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
        HBITMAP bitmap = nullptr;
        ASSERT_EQ(provider->GetThumbnail(r.edge, &bitmap, nullptr), S_OK);  // no alpha pointer is fine
        bitmap_ref owned(bitmap);
        const dib_facts facts = dib_of(bitmap);
        EXPECT_EQ(facts.bit_count, 32);
        EXPECT_EQ(pixel_at(bitmap, facts.width / 2, facts.height / 2), bgra(1, 2, 3, 255));  // inside the picture
    }
}

void eight_threads_on(const bytes& archive);

// A PNG through the platform's codec, a WebP through libwebp in the DLL
// (whose tables are made by the first decode of the process).
TEST(thumbnail_provider_threads, eight_threads_make_the_same_thumbnails)
{
    std::vector<uint32_t> picture(64 * 48);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = bgra(uint32_t(i * 7 & 255), uint32_t(i * 13 & 255), uint32_t(i & 255), 0);
    for (const bytes& archive :
         {archive_of({stored("desktop.ini", "x"), deflated("p.webp", webp_testing::encoded(64, 48, true, false))}),
          archive_of({stored("desktop.ini", "x"), deflated("p.png", png_of(64, 48, picture, false))})})
        eight_threads_on(archive);
}

void eight_threads_on(const bytes& archive)
{
    auto run = [&](std::vector<uint32_t>& pixels, int& failures) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (int i = 0; i < 50; ++i) {
            com_ref<IClassFactory> factory;
            com_ref<IThumbnailProvider> provider;
            com_ref<IInitializeWithStream> init;
            com_ref<IStream> stream;
            stream.p = memory_istream(archive);
            HBITMAP bitmap = nullptr;
            if (quessel_dll::get().get_class_object(clsid_first_picture, iid_class_factory, factory.out()) != S_OK ||
                factory->CreateInstance(nullptr, iid_thumbnail_provider, provider.out()) != S_OK ||
                provider->QueryInterface(iid_initialize_with_stream, init.out()) != S_OK ||
                init->Initialize(stream.p, STGM_READ) != S_OK || provider->GetThumbnail(20, &bitmap, nullptr) != S_OK) {
                ++failures;
                continue;
            }
            bitmap_ref owned(bitmap);
            std::vector<uint32_t> these;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x)
                    these.push_back(pixel_at(bitmap, x, y));
            if (pixels.empty())
                pixels = these;
            else if (pixels != these)
                ++failures;
        }
        CoUninitialize();
    };

    std::vector<std::vector<uint32_t>> results(8);
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(run, std::ref(results[t]), std::ref(failures[t]));
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(failures[t], 0);
        EXPECT_EQ(results[t], results[0]);
    }
    EXPECT_EQ(results[0].size(), 400u);
    EXPECT_EQ(quessel_dll::get().can_unload_now(), S_OK);
}

// Pictures that do not fit are drawn from bands; the shell gets exactly what
// decoding the whole frame and scaling it gives.
TEST_F(thumbnail_provider, shrunk_pictures_match_the_whole_frame_result)
{
    for (const bytes& picture : pictures_to_shrink()) {
        for (const UINT edge : {16u, 37u}) {
            create();
            com_ref<IStream> stream;
            stream.p = memory_istream(archive_of({stored("Thumbs.db", "x"), deflated("p.png", picture)}));
            ASSERT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
            HBITMAP bitmap = nullptr;
            ASSERT_EQ(provider->GetThumbnail(edge, &bitmap, nullptr), S_OK);
            bitmap_ref owned(bitmap), expected(whole_frame_thumbnail(picture, {int32_t(edge), int32_t(edge)}, 32));
            ASSERT_NE(expected.handle, nullptr);
            EXPECT_EQ(dib_of(bitmap).width, LONG(edge));
            EXPECT_TRUE(bitmap_bytes(bitmap) == bitmap_bytes(expected.handle)) << "edge " << edge;
        }
    }
}

// Pictures with pixels that a codec would decode whole: beyond 2^28 pixels
// by their headers' word, far into the member or behind stray bytes, they
// get none; the same pictures within the bound get theirs. Headers with
// nothing behind them get none either.
TEST_F(thumbnail_provider, pictures_beyond_the_bound_or_without_pixels_get_none)
{
    frame_pixels f = {16, 8, GUID_WICPixelFormat24bppBGR, std::vector<uint8_t>(16 * 8 * 3, 90), {}};
    const bytes jpeg = encode_picture(GUID_ContainerFormatJpeg, {f});
    const bytes huge_jpeg = exif_testing::with_frame_size(jpeg, 20000, 20000);
    const bytes icc = exif_testing::full_segment(0xE2);
    bytes zeros(1 << 20, 0);
    zeros[0] = 0xFF;
    zeros[1] = 0xD8;
    const bytes tiff = hand_made::tiff_file(200, 120, std::vector<uint32_t>(200 * 120, 0x336699), 1, true);
    bytes huge_tiff = tiff;
    const size_t directory = huge_tiff[4] | size_t(huge_tiff[5]) << 8 | size_t(huge_tiff[6]) << 16;
    for (const size_t side : {directory + 2 + 8, directory + 2 + 12 + 8}) {
        huge_tiff[side] = 0x20;  // 20000, little-endian
        huge_tiff[side + 1] = 0x4E;
    }
    struct row {
        const char* what;
        bytes picture;
        bool thumbnail;
    };
    const row rows[] = {
        {"RLE BMP 16385 x 16385", hand_made::rle8_bmp(16385, 16385, 0x336699), false},
        {"RLE BMP 16384 x 1000", hand_made::rle8_bmp(16384, 1000, 0x336699), true},
        {"JPEG 20000 x 20000", huge_jpeg, false},
        {"JPEG 20000 x 20000, a stray byte before its frame", exif_testing::before_frame(huge_jpeg, {0x00}), false},
        {"JPEG 16 x 8, a stray byte before its frame", exif_testing::before_frame(jpeg, {0x00}), true},
        {"JPEG 20000 x 20000, its frame past 128 KiB", exif_testing::with_segments(huge_jpeg, {icc, icc}), false},
        {"JPEG 16 x 8, its frame past 128 KiB", exif_testing::with_segments(jpeg, {icc, icc}), true},
        {"SOI and a megabyte of zeros", zeros, false},
        {"TIFF 20000 x 20000, its directory after 72 KB of pixels", huge_tiff, false},
        {"TIFF 200 x 120, its directory after 72 KB of pixels", tiff, true},
        {"BMP header 32768 x 32767, no pixels", hand_made::bmp_header(32768, 32767, 32), false},
        {"BMP header 40 x 30, no pixels", hand_made::bmp_header(40, 30, 32), false},
        {"BMP header 3 x 2, no pixels", hand_made::bmp_header(3, 2, 32), false},
    };
    for (const row& r : rows) {
        create();
        com_ref<IStream> stream;
        stream.p = memory_istream(archive_of({deflated("p.bin", r.picture)}));
        ASSERT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
        EXPECT_EQ(provider->GetThumbnail(16, &bitmap, nullptr), r.thumbnail ? S_OK : E_FAIL) << r.what;
        EXPECT_EQ(bitmap != nullptr, r.thumbnail) << r.what;
        bitmap_ref owned(bitmap);
    }
}

// Pictures whose codecs would hold more than the thumbnail's decode account
// allows (64 MiB, or 64 bytes for each stored byte, over all its decodes),
// or make more passes than any real picture: none, before a codec is made;
// the same shapes within the account get theirs.
TEST_F(thumbnail_provider, pictures_beyond_the_decode_account_get_none)
{
    using picture_bombs::gif_frame;
    const bytes big_png = picture_bombs::png_of_zeros(4096, 4097, 8, 6);
    bytes icon = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    hand_made::put32le(icon, uint32_t(big_png.size()));
    hand_made::put32le(icon, 22);
    icon.insert(icon.end(), big_png.begin(), big_png.end());
    struct row {
        const char* what;
        std::vector<zip_member> members;
        bool thumbnail;
    };
    // Two decodes share the account: a first member the codec cannot read is
    // charged all the same.
    bytes cut_png = picture_bombs::png_of_zeros(3000, 3000, 8, 6);
    cut_png.resize(cut_png.size() / 2);
    bytes small_cut = picture_bombs::png_of_zeros(30, 30, 8, 6);
    small_cut.resize(small_cut.size() / 2);
    const bytes second = picture_bombs::png_of_zeros(3000, 3000, 8, 6);
    const row rows[] = {
        {"two PNGs of 3000 x 3000 RGBA, the first cut short", {stored("a.png", cut_png), stored("b.png", second)},
         false},
        {"a small PNG cut short, then one of 3000 x 3000", {stored("a.png", small_cut), stored("b.png", second)},
         true},
        {"PNG RGBA 4096 x 4097 of zeros, stored", {stored("p.png", big_png)}, false},
        {"PNG RGBA 4096 x 4097 of zeros, deflated", {deflated("p.png", big_png)}, false},
        {"PNG RGBA 4096 x 4096 of zeros: the floor", {stored("p.png", picture_bombs::png_of_zeros(4096, 4096, 8, 6))},
         true},
        {"ICO of the PNG, copied", {stored("p.ico", icon)}, false},
        {"GIF, 1 x 1 then 8192 x 8192", {stored("p.gif", picture_bombs::gif_of_zeros({{1, 1}, {8192, 8192}}))}, false},
        {"GIF, 1 x 1 then 64 x 64", {stored("p.gif", picture_bombs::gif_of_zeros({{1, 1}, {64, 64}}))}, true},
        {"GIF of 70,000 comment blocks", {deflated("p.gif", picture_bombs::gif_of_zeros({{8, 8}}, 70000))}, false},
        {"progressive JPEG of 101 scans", {stored("p.jpg", picture_bombs::progressive_jpeg(256, 256, 99))}, false},
        {"progressive JPEG of 100 scans", {stored("p.jpg", picture_bombs::progressive_jpeg(256, 256, 98))}, true},
        {"TIFF, one strip of 8192 x 8192", {stored("p.tif", picture_bombs::tiff_of_zeros(8192, 8192))}, false},
        {"TIFF, 8192 x 8192 in strips of 64 rows", {stored("p.tif", picture_bombs::tiff_of_zeros(8192, 8192, 64))},
         true},
    };
    for (const row& r : rows) {
        create();
        com_ref<IStream> stream;
        stream.p = memory_istream(archive_of(r.members));
        ASSERT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
        EXPECT_EQ(provider->GetThumbnail(16, &bitmap, nullptr), r.thumbnail ? S_OK : E_FAIL) << r.what;
        EXPECT_EQ(bitmap != nullptr, r.thumbnail) << r.what;
        bitmap_ref owned(bitmap);
    }
    // A file that is no archive has its own length for stored bytes.
    for (const bool fits : {false, true}) {
        create();
        com_ref<IStream> stream;
        stream.p = memory_istream(fits ? second : big_png);
        ASSERT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
        EXPECT_EQ(provider->GetThumbnail(16, &bitmap, nullptr), fits ? S_OK : E_FAIL);
        bitmap_ref owned(bitmap);
    }
}

// What the shell gets of pictures far thinner than the box, of transparent
// pictures, and of a TIFF turned by a directory written after its pixels.
TEST_F(thumbnail_provider, thin_transparent_and_turned_pictures)
{
    const bytes palette = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0};
    std::vector<uint32_t> stored(200 * 120);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = i < 200 ? bgra(1, 2, 3, 0) : bgra(9, 9, 9, 0);
    struct row {
        const char* what;
        bytes picture;
        LONG x, y;          // a pixel of the thumbnail, y from the top
        uint32_t expected;  // its B, G, R, A; a transparent pixel's alpha only
    };
    const row rows[] = {
        {"1 x 300", solid_png(1, 300, bgra(5, 6, 7, 0)), 127, 100, bgra(5, 6, 7, 255)},
        {"300 x 1", solid_png(300, 1, bgra(5, 6, 7, 0)), 100, 128, bgra(5, 6, 7, 255)},
        {"3 x 5000", solid_png(3, 5000, bgra(5, 6, 7, 0)), 127, 255, bgra(5, 6, 7, 255)},
        {"palette PNG, tRNS",
         hand_made::png_file(300, 1, 8, 3, {hand_made::bytes(300, 1)}, palette, {0xFF, 0x00}), 100, 128,
         0},
        {"GIF, a transparent colour", hand_made::gif_file(2, 1, palette, 1, {1, 0}), 0, 0, 0},
        {"GIF, its opaque colour", hand_made::gif_file(2, 1, palette, 1, {1, 0}), 1, 0, bgra(0x30, 0x20, 0x10, 255)},
        {"PNG 64-bit RGBA", hand_made::png_file(1, 1, 16, 6, {{1, 1, 2, 2, 3, 3, 0x80, 0x80}}), 0, 0,
         bgra(3, 2, 1, 0x80)},
        {"TIFF, orientation 6 after the pixels", hand_made::tiff_file(200, 120, stored, 6, true), 119, 10,
         bgra(1, 2, 3, 255)},
    };
    for (const row& r : rows) {
        create();
        com_ref<IStream> stream;
        stream.p = memory_istream(archive_of({deflated("p.bin", r.picture)}));
        ASSERT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
        HBITMAP bitmap = nullptr;
        ASSERT_EQ(provider->GetThumbnail(256, &bitmap, nullptr), S_OK) << r.what;
        bitmap_ref owned(bitmap);
        EXPECT_EQ(dib_of(bitmap).bit_count, 32) << r.what;
        const uint32_t pixel = pixel_at(bitmap, r.x, r.y);
        EXPECT_EQ(r.expected == 0 ? pixel >> 24 : pixel, r.expected) << r.what;
    }
}

// A TIFF past the header walk's bound with its directory at the end, as
// libtiff writes scans: read where it lies when every level down to the file
// is stored, since that costs a seek; refused when reaching it would mean
// inflating all before it.
TEST_F(thumbnail_provider, a_far_tiff_directory_is_read_when_nothing_inflates_on_the_way)
{
    std::vector<uint32_t> stored_pixels(200 * 120);
    for (size_t i = 0; i < stored_pixels.size(); ++i)
        stored_pixels[i] = i < 200 ? bgra(1, 2, 3, 0) : bgra(9, 9, 9, 0);
    const bytes tiff = hand_made::tiff_file(200, 120, stored_pixels, 6, true, uint32_t(vek::max_header_walk));
    ASSERT_GT(tiff.size(), vek::max_header_walk);
    const bytes holding_it = archive_of({stored("scan.tif", tiff)});
    struct row {
        const char* what;
        bytes file;
        bool thumbnail;
    };
    const row rows[] = {
        {"stored", holding_it, true},
        {"stored in a stored archive", archive_of({stored("in.zip", holding_it)}), true},
        {"a bare file", tiff, true},
        {"deflated", archive_of({deflated("scan.tif", tiff, Z_BEST_SPEED)}), false},
        {"stored in a deflated archive", archive_of({deflated("in.zip", holding_it, Z_BEST_SPEED)}), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        create();
        com_ref<IStream> stream;
        stream.p = memory_istream(r.file);
        ASSERT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
        HBITMAP bitmap = nullptr;
        EXPECT_EQ(provider->GetThumbnail(256, &bitmap, nullptr), r.thumbnail ? S_OK : E_FAIL);
        bitmap_ref owned(bitmap);
        ASSERT_EQ(bitmap != nullptr, r.thumbnail);
        if (bitmap == nullptr)
            continue;
        // Turned upright: 120 x 200, the first stored row now the last column.
        EXPECT_EQ(dib_of(bitmap).width, 120);
        EXPECT_EQ(dib_of(bitmap).height, 200);
        EXPECT_EQ(pixel_at(bitmap, 119, 10), bgra(1, 2, 3, 255));
        EXPECT_EQ(pixel_at(bitmap, 0, 10), bgra(9, 9, 9, 255));
    }
}

}  // namespace
