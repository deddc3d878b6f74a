// WebP members through the DLL on both of the shell's routes: decoded by the
// handler itself, which Wine's codecs cannot.

#include "shell/guids.h"
#include "tests/imaging/webp_fixtures.h"
#include "tests/shell/quessel_dll.h"
#include "tests/shell/shell_support.h"

#include <shobjidl.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace zip_testing;
using webp_testing::animation;
using webp_testing::encoded;
using webp_testing::image_chunks;
using webp_testing::solid;

// Packed so that alpha is the top byte, which is why the tests below read it with `>> 24`. Both
// colours are opaque and differ by 255 in two channels, far beyond what close_to forgives, so one
// can't pass for the other.
const uint32_t red = bgra(0, 0, 255, 255);
const uint32_t blue = bgra(255, 0, 0, 255);

// The provider's thumbnail of the archive (null on failure) and its answer.
struct provided {
    // What GetThumbnail returned. The set-up steps before it are checked inside thumbnail_of and
    // don't show here.
    HRESULT answer;
    bitmap_ref bitmap;
};

// Builds a new object for each call, because a provider takes only one stream in its life. The
// class id chooses which rule picks the member. The set-up is checked with EXPECT because gtest's
// ASSERT macros need a function that returns void.
provided thumbnail_of(const CLSID& rule, const bytes& archive, UINT edge = 256)
{
    com_ref<IClassFactory> factory;
    com_ref<IThumbnailProvider> provider;
    com_ref<IInitializeWithStream> init;
    EXPECT_EQ(quessel_dll::get().get_class_object(rule, iid_class_factory, factory.out()), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, iid_thumbnail_provider, provider.out()), S_OK);
    EXPECT_EQ(provider->QueryInterface(iid_initialize_with_stream, init.out()), S_OK);
    com_ref<IStream> stream;
    stream.p = memory_istream(archive);
    EXPECT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
    HBITMAP bitmap = nullptr;
    const HRESULT hr = provider->GetThumbnail(edge, &bitmap, nullptr);
    // The handle starts as null, so an answer that writes no bitmap leaves the caller a null one.
    // Callers check the answer before they read pixels.
    return {hr, bitmap_ref(bitmap)};
}

// Compares the four channels one by one, alpha included, and allows a difference of up to 4: 251
// matches 255, 250 does not. Lossy coding doesn't return exact colours. The bytes are made int
// before subtracting, since an unsigned difference would wrap below zero.
bool close_to(uint32_t a, uint32_t b)
{
    for (int c = 0; c < 32; c += 8)
        if (std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)) > 4)
            return false;
    return true;
}

TEST(webp_pictures, are_decoded_whatever_their_name_on_every_machine)
{
    const bytes lossy_red = solid(300, 200, red, false);
    // The two frames differ in colour, so a result taken from the second frame shows up as red
    // where the rows expect blue.
    const bytes moving = animation(300, 200, {{0, 0, 300, 200, image_chunks(solid(300, 200, blue, true))},
                                              {0, 0, 300, 200, image_chunks(solid(300, 200, red, true))}});
    struct row {
        const char* what;
        const CLSID* rule;
        std::vector<zip_member> members;
        LONG width, height;  // of the bitmap
        LONG x, y;           // a pixel inside the picture, y from the top
        uint32_t colour;
    };
    // A picture larger than the box gives a full 256 x 256 bitmap, while one that fits keeps its
    // own size. In the comic row p10 is stored first and also sorts first as plain text, so blue
    // proves that 2 is ordered before 10 as a number. The alpha row also shows that colours are
    // not multiplied by alpha: 10 at alpha 40 would become about 2, outside the tolerance.
    const row rows[] = {
        {"lossy, after a member that is none, named .webp", &clsid_first_picture,
         {stored("readme.txt", "words"), deflated("001.webp", lossy_red)}, 256, 256, 128, 128, red},
        {"lossy, named .jpg", &clsid_first_picture, {stored("readme.txt", "words"), stored("001.jpg", lossy_red)}, 256, 256,
         128, 128, red},
        {"a comic's WebP pages, first by name", &clsid_comic,
         {stored("p10.webp", lossy_red), stored("p2.webp", solid(300, 200, blue, true))}, 256, 256, 128, 128, blue},
        {"an animation's first frame", &clsid_first_picture, {stored("a.webp", moving)}, 256, 256, 128, 128, blue},
        {"1 x 1, whole", &clsid_first_picture, {stored("p.webp", solid(1, 1, red, true))}, 1, 1, 0, 0, red},
        {"lossless with alpha, kept", &clsid_first_picture, {stored("p.webp", solid(30, 20, bgra(10, 20, 30, 40), true))},
         30, 20, 15, 10, bgra(10, 20, 30, 40)},
    };
    for (const row& r : rows) {
        // A failed answer ends the test here, because the checks below need a bitmap to read.
        provided p = thumbnail_of(*r.rule, archive_of(r.members));
        ASSERT_EQ(p.answer, S_OK) << r.what;
        const dib_facts facts = dib_of(p.bitmap.handle);
        EXPECT_EQ(facts.width, r.width) << r.what;
        EXPECT_EQ(facts.height, r.height) << r.what;
        EXPECT_EQ(facts.bit_count, 32) << r.what;
        EXPECT_TRUE(close_to(pixel_at(p.bitmap.handle, r.x, r.y), r.colour))
            << r.what << ": " << std::hex << pixel_at(p.bitmap.handle, r.x, r.y);
    }
}

// An e-book whose declared cover is a WebP, after a PNG logo stored first.
TEST(webp_pictures, a_book_s_declared_cover_may_be_one)
{
    // The logo comes first both in the manifest and in the archive, so only the cover-image
    // property can lead to the blue page. Taking the first picture would give the green logo.
    const std::string package =
        "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata/><manifest>"
        "<item id=\"logo\" href=\"logo.png\" media-type=\"image/png\"/>"
        "<item id=\"c\" href=\"images/front.webp\" media-type=\"image/webp\" properties=\"cover-image\"/>"
        "</manifest></package>";
    const bytes book = archive_of({
        stored("mimetype", "application/epub+zip"),
        deflated("META-INF/container.xml",
                 "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
                 "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                 "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"),
        deflated("content.opf", package),
        stored("logo.png", solid_png(30, 20, bgra(0, 255, 0, 0))),
        stored("images/front.webp", solid(300, 200, blue, true)),
    });
    provided p = thumbnail_of(clsid_book, book);
    ASSERT_EQ(p.answer, S_OK);
    EXPECT_TRUE(close_to(pixel_at(p.bitmap.handle, 128, 128), blue));
}

// Placed and fitted as any picture: 300 x 200 in a 256 box is 256 x 170,
// centred, the margins transparent.
TEST(webp_pictures, are_fitted_and_placed_as_any_picture)
{
    // 200 * 256 / 300 is 170.67, cut to 170 rows. The 86 rows left over are split evenly, so the
    // picture covers rows 43 to 212.
    provided p = thumbnail_of(clsid_first_picture, archive_of({stored("p.webp", solid(300, 200, red, false))}));
    ASSERT_EQ(p.answer, S_OK);
    // Only alpha is compared, so the loss in the colours doesn't matter and the edges can be
    // checked exactly.
    EXPECT_EQ(pixel_at(p.bitmap.handle, 128, 43) >> 24, 255u);   // the picture's first row
    EXPECT_EQ(pixel_at(p.bitmap.handle, 128, 42) >> 24, 0u);     // the margin above it
    EXPECT_EQ(pixel_at(p.bitmap.handle, 128, 212) >> 24, 255u);  // its last row
    EXPECT_EQ(pixel_at(p.bitmap.handle, 128, 213) >> 24, 0u);
}

// Files that would make libwebp hold much or work long get an outcome
// at once: none, or a thumbnail of what little they hold.
TEST(webp_pictures, hostile_files_get_an_outcome)
{
    // Changes the low byte of the RIFF header's little-endian size, so the declared size no longer
    // matches the bytes present.
    bytes lying = solid(16, 16, red, true);
    lying[4] += 2;
    const bytes dot = image_chunks(solid(1, 1, red, true));
    struct row {
        const char* what;
        bytes picture;
        // The exact answer is compared, so a failure with some other code also fails the row.
        HRESULT answer;
    };
    const row rows[] = {
        {"65,536 Huffman groups in 290 KB", webp_testing::vp8l_groups(1024, 1024, 65536), E_FAIL},
        {"a RIFF size that lies", lying, E_FAIL},
        {"a lossless 16383 x 16384 of a few bytes",
         webp_testing::riff(webp_testing::chunk("VP8L", bytes{0x2F, 0xFE, 0xFF, 0xFF, 0x0F, 0x00, 0x00})), E_FAIL},
        // Decoded at the thumbnail's size, not its own 1 GiB.
        {"a canvas of 16383 x 16383 with a frame of 1 x 1", animation(16383, 16383, {{0, 0, 1, 1, dot}}), S_OK},
    };
    for (const row& r : rows) {
        // The edge of 16 keeps the one row that succeeds small: its huge canvas is only needed at
        // thumbnail size.
        provided p = thumbnail_of(clsid_first_picture, archive_of({deflated("p.webp", r.picture)}), 16);
        EXPECT_EQ(p.answer, r.answer) << r.what;
    }
}

// This route goes from the class factory to IExtractImage2, then through IPersistFile, which loads
// a path instead of a stream. The colour depth is chosen by the caller here, so each row runs at
// 32 and at 24 bits.
TEST(webp_pictures, come_through_the_extract_route_at_its_depth)
{
    const bytes moving = animation(80, 40, {{0, 0, 80, 40, image_chunks(solid(80, 40, blue, true))},
                                            {0, 0, 80, 40, image_chunks(solid(80, 40, red, true))}});
    struct row {
        const char* what;
        zip_member member;
        LONG width, height;  // of the picture in the 40 x 40 box
        uint32_t colour;     // its centre
        // Each channel is c * a + 255 * (1 - a). For blue at alpha 128 of 255, blue stays 255
        // while green and red become 127.
        uint32_t over_white; // its centre at 24 bits: drawn over white
    };
    const row rows[] = {
        {"lossy", deflated("p.webp", solid(80, 40, red, false)), 40, 20, red, red},
        {"lossless with alpha", deflated("p.webp", solid(80, 40, bgra(255, 0, 0, 128), true)), 40, 20,
         bgra(255, 0, 0, 128), bgra(255, 127, 127, 0)},
        {"an animation's first frame", stored("a.webp", moving), 40, 20, blue, blue},
        {"1 x 1, whole", stored("p.webp", solid(1, 1, red, true)), 1, 1, red, red},
        {"named .jpg", stored("p.jpg", solid(80, 40, red, false)), 40, 20, red, red},
    };
    for (const row& r : rows) {
        // Made outside the depth loop, so both extractors load the same file.
        temp_file archive(archive_of({r.member}));
        for (const DWORD depth : {32u, 24u}) {
            com_ref<IClassFactory> factory;
            com_ref<IExtractImage2> extractor;
            com_ref<IPersistFile> file;
            ASSERT_EQ(quessel_dll::get().get_class_object(clsid_first_picture, iid_class_factory, factory.out()), S_OK);
            ASSERT_EQ(factory->CreateInstance(nullptr, iid_extract_image2, extractor.out()), S_OK);
            ASSERT_EQ(extractor->QueryInterface(iid_persist_file, file.out()), S_OK);
            ASSERT_EQ(file->Load(archive.path.c_str(), STGM_READ), S_OK);
            wchar_t buffer[MAX_PATH];
            DWORD priority = 0, flags = 0;
            SIZE box = {40, 40};
            // Has to come before Extract, which has no parameter for the box or the depth.
            ASSERT_EQ(extractor->GetLocation(buffer, MAX_PATH, &priority, &box, depth, &flags), S_OK);
            HBITMAP bitmap = nullptr;
            ASSERT_EQ(extractor->Extract(&bitmap), S_OK) << r.what;
            bitmap_ref owned(bitmap);
            const dib_facts facts = dib_of(bitmap);
            // A picture that fits comes back whole, at the depth it decodes to.
            const bool whole = r.width == 1;
            EXPECT_EQ(facts.width, whole ? 1 : 40) << r.what;
            EXPECT_EQ(facts.height, whole ? 1 : 40) << r.what;
            if (!whole) {
                EXPECT_EQ(facts.bit_count, WORD(depth)) << r.what;
            }
            // In the 40 x 40 bitmap this is (20, 20), inside the picture's rows 10 to 29. For 1 x
            // 1 it is (0, 0).
            const uint32_t centre = pixel_at(bitmap, facts.width / 2, facts.height / 2);
            // Taken from the bitmap, not from the depth asked for, since a picture that fits may
            // come back at another depth.
            const bool alpha = facts.bit_count == 32;
            // Without an alpha channel the top byte means nothing, so it is masked off on both
            // sides. The rows' over_white values differ there too: 255 for red, 0 for the blended
            // blue.
            EXPECT_TRUE(close_to(alpha ? centre : centre & 0x00FFFFFF, alpha ? r.colour : r.over_white & 0x00FFFFFF))
                << r.what << ", depth " << depth << ": " << std::hex << centre;
        }
    }
}

}  // namespace
