/*
 * Checks picture_thumbnail against slower references built from the same file. Pictures are made
 * from random or patterned pixels, wrapped in a memory stream and drawn; the returned bitmap is
 * copied into a drawn value, deleted, and compared byte for byte. The references are the
 * whole-frame path of decode and scale, a pixel-by-pixel turn for orientations, and a direct
 * reduction of a scaled decode. Where the route matters and not just the picture, a wrapping
 * factory misreports sizes or formats, or fails copies, and records which decoders and copies were
 * used.
 */
#include "imaging/picture_thumbnail.h"

#include "imaging/decode_account.h"
#include "imaging/decode_bitmap.h"
#include "imaging/reduce.h"
#include "imaging/scale_bitmap.h"
#include "imaging/thumbnail_fit.h"
#include "picture_support.h"
#include "scaling_factory.h"
#include "tests/imaging/exif_block.h"
#include "tests/imaging/flat_jpeg_xr.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/imaging/picture_bombs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// What a call gave: no bitmap, or one with its facts and every byte of it.
struct drawn {
    // A default drawn means no bitmap. Two of them compare equal, so tests comparing results also
    // check that the expected one was made or has the right width.
    bool made = false;
    LONG width = 0;
    LONG height = 0;
    WORD bit_count = 0;
    bytes pixels;

    // The pixels include the padding at the end of each row, so a difference there counts as well.
    bool operator==(const drawn& o) const
    {
        return made == o.made && width == o.width && height == o.height && bit_count == o.bit_count &&
               pixels == o.pixels;
    }
};

size_t stride_of(LONG width, WORD bit_count)
{
    // DIB rows end on a four-byte boundary. A 24-bit row of 37 pixels takes 111 bytes, which
    // becomes (111 + 3) & ~3 = 112; 32-bit rows need no padding.
    return bit_count == 32 ? 4 * size_t(width) : (3 * size_t(width) + 3) & ~size_t(3);
}

// Takes the bitmap and deletes it.
drawn take(HBITMAP bitmap)
{
    drawn d;
    if (bitmap == nullptr)
        return d;
    // The facts point into the bitmap's own memory, so the bytes are copied out before
    // DeleteObject. The length needs a positive height, that is, a bottom-up DIB.
    const dib_facts f = dib_of(bitmap);
    d.made = f.ok;
    d.width = f.width;
    d.height = f.height;
    d.bit_count = f.bit_count;
    if (f.ok)
        d.pixels.assign(f.pixels, f.pixels + stride_of(f.width, f.bit_count) * size_t(f.height));
    DeleteObject(bitmap);
    return d;
}

std::ostream& operator<<(std::ostream& out, const drawn& d)
{
    // Prints the shape alone; first_difference supplies the differing byte, so a failure does not
    // dump whole pictures.
    if (!d.made)
        return out << "no bitmap";
    return out << d.width << "x" << d.height << "x" << d.bit_count;
}

// Where the bytes of two bitmaps part, for the failure message.
std::string first_difference(const drawn& a, const drawn& b)
{
    // Guards the loop below, which indexes b by the length of a.
    if (a.pixels.size() != b.pixels.size())
        return "sizes differ";
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(a.pixels[i]) + " against " +
                   std::to_string(b.pixels[i]);
    return "none";
}

// The whole-frame path: decode_bitmap, then scale_bitmap.
drawn whole_frame(const bytes& file, thumbnail_size box, int32_t depth)
{
    // Serves as the reference for the banded path, so it must stay independent of
    // picture_thumbnail.
    IStream* stream = memory_istream(file);
    HBITMAP decoded = decode_bitmap(test_factory(), stream);
    stream->Release();
    if (decoded == nullptr)
        return {};
    // Depth 0 asks for the picture's own depth, which here is taken from the decoded bitmap.
    if (depth == 0)
        depth = dib_of(decoded).bit_count;
    HBITMAP result = scale_bitmap(decoded, box, depth);
    // scale_bitmap can hand back the bitmap it was given. Deleting it in that case would destroy
    // the result before take reads it.
    if (result != decoded)
        DeleteObject(decoded);
    return take(result);
}

drawn thumbnail(const bytes& file, thumbnail_size box, int32_t depth, uint32_t band_rows = 0,
                IWICImagingFactory* factory = test_factory())
{
    // Zero band_rows leaves the band size to picture_thumbnail. The stream is released before the
    // bitmap is read, so the result may not depend on it.
    IStream* stream = memory_istream(file);
    HBITMAP result = picture_thumbnail(factory, stream, box, depth, band_rows);
    stream->Release();
    return take(result);
}

enum class kind { png_rgb, png_rgba, bmp_32, png_grey, jpeg, png_palette_alpha, gif_alpha, png_rgba64 };

// Kept by hand beside the enum: a new kind is not tested by the loops until it is listed here.
const kind every_kind[] = {kind::png_rgb,  kind::png_rgba,          kind::bmp_32,    kind::png_grey,
                           kind::jpeg,     kind::png_palette_alpha, kind::gif_alpha, kind::png_rgba64};

const char* name_of(kind k)
{
    // JPEG is the default case, so a new kind without a case of its own would be reported as JPEG.
    switch (k) {
    case kind::png_rgb: return "PNG RGB";
    case kind::png_rgba: return "PNG RGBA";
    case kind::bmp_32: return "BMP 32-bit";
    case kind::png_grey: return "PNG grey";
    case kind::png_palette_alpha: return "PNG palette with tRNS";
    case kind::gif_alpha: return "GIF with a transparent colour";
    case kind::png_rgba64: return "PNG 64-bit RGBA";
    default: return "JPEG";
    }
}

// Pictures whose frames come in formats that carry transparency but not as
// 32bppBGRA: indexed with transparent entries, and 16 bits a sample.
bytes random_transparent_picture(kind k, UINT width, UINT height, std::mt19937& random)
{
    std::vector<hand_made::bytes> rows(height);
    // Four samples of 16 bits make eight bytes a pixel. Alpha is as random as the colours.
    if (k == kind::png_rgba64) {
        for (hand_made::bytes& row : rows)
            for (UINT i = 0; i < 8 * width; ++i)
                row.push_back(uint8_t(random()));
        return hand_made::png_file(width, height, 16, 6, rows);
    }
    hand_made::bytes palette, alpha, indices;
    for (int i = 0; i < 16; ++i) {
        for (int lane = 0; lane < 3; ++lane)
            palette.push_back(uint8_t(random()));
        // Of the 16 entries, 0, 4, 8 and 12 are fully transparent, 1, 5, 9 and 13 fully opaque and
        // the rest random, so both extremes occur in the palette.
        alpha.push_back(i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : uint8_t(random()));
    }
    for (hand_made::bytes& row : rows)
        for (UINT x = 0; x < width; ++x) {
            // The remainder keeps each index within the 16 palette entries. The same index goes
            // into the PNG's separate rows and into the one flat run the GIF writer takes.
            row.push_back(uint8_t(random() % 16));
            indices.push_back(row.back());
        }
    if (k == kind::gif_alpha)
        return hand_made::gif_file(uint16_t(width), uint16_t(height), palette, 4, indices);
    return hand_made::png_file(width, height, 8, 3, rows, palette, alpha);
}

// A picture of random pixels (alphas included) in one of the frame formats
// the module meets: 24bppBGR, 32bppBGRA, 32bppBGR, one that is converted,
// and a lossy one.
bytes random_picture(kind k, UINT width, UINT height, std::mt19937& random)
{
    // The colours are drawn for every kind, including those passed on to
    // random_transparent_picture, so each picture depends on the seed and on all pictures made
    // before it.
    std::vector<uint32_t> colours(size_t(width) * height);
    for (uint32_t& c : colours) {
        c = uint32_t(random());
        // A quarter of the pixels become opaque, three sixteenths fully transparent and the rest
        // keep a random alpha. Plain random bytes would hit 0 or 255 too rarely to exercise those
        // edges.
        const uint32_t a = random() % 4 == 0 ? 255 : random() % 4 == 0 ? 0 : c >> 24;
        c = (c & 0x00FFFFFF) | a << 24;
    }
    if (k == kind::bmp_32)
        return hand_made::bmp_file(int32_t(width), int32_t(height), 32, colours);
    if (k == kind::png_palette_alpha || k == kind::gif_alpha || k == kind::png_rgba64)
        return random_transparent_picture(k, width, height, random);
    frame_pixels f = {width, height, GUID_WICPixelFormat24bppBGR, {}, {}};
    if (k == kind::png_grey) {
        f.format = GUID_WICPixelFormat8bppGray;
        // The lowest byte of each word serves as the grey sample.
        for (uint32_t c : colours)
            f.pixels.push_back(uint8_t(c));
        return encode_picture(GUID_ContainerFormatPng, {f});
    }
    const int n = k == kind::png_rgba ? 4 : 3;
    if (n == 4)
        f.format = GUID_WICPixelFormat32bppBGRA;
    // Takes the lanes from the low byte up, which gives B, G, R and, for four lanes, A: the order
    // both pixel formats expect.
    for (uint32_t c : colours)
        for (int i = 0; i < n; ++i)
            f.pixels.push_back(uint8_t(c >> (8 * i)));
    // JPEG does not return the pixels put in, so its results are compared with another decode of
    // the same file and not with these colours.
    return encode_picture(k == kind::jpeg ? GUID_ContainerFormatJpeg : GUID_ContainerFormatPng, {f});
}

TEST(picture_thumbnail, bands_give_the_whole_frame_result_byte_for_byte)
{
    struct size_case {
        UINT width;
        UINT height;
        thumbnail_size box;
    };
    const size_case sizes[] = {
        {37, 23, {16, 16}},    // coprime with the box both ways
        {23, 37, {16, 16}},
        {40, 20, {39, 39}},    // shrunk by one pixel
        {97, 61, {30, 20}},
        {64, 64, {63, 63}},
        {5, 300, {17, 17}},    // hundreds of rows under one destination row
        {20, 2, {16, 16}},     // one row high once reduced
        {2, 20, {16, 16}},     // one column wide once reduced
        {1, 20, {16, 16}},     // one pixel wide: too thin to keep a column
        {20, 1, {16, 16}},     // one pixel high
        {300, 299, {256, 256}},
    };
    // A fixed seed makes a failure repeatable, as long as the order of kinds and sizes stays the
    // same.
    std::mt19937 random(21);
    for (const kind k : every_kind) {
        for (const size_case& s : sizes) {
            const bytes file = random_picture(k, s.width, s.height, random);
            // encode_picture returns an empty vector when the platform refuses the format; without
            // this check the failure would look like a drawing fault.
            ASSERT_FALSE(file.empty()) << name_of(k);
            // Depth 0 lets the picture choose, so formats that carry transparency must come out at
            // 32 bits.
            for (const int32_t depth : {32, 24, 0}) {
                const drawn expected = whole_frame(file, s.box, depth);
                ASSERT_TRUE(expected.made);
                // A shrunk picture fills the box's full width even when it is thin itself: the
                // bitmap has the size of the box, and margins surround the picture.
                ASSERT_EQ(expected.width, s.box.cx);
                if (depth == 0 && (k == kind::png_palette_alpha || k == kind::gif_alpha || k == kind::png_rgba64)) {
                    ASSERT_EQ(expected.bit_count, 32) << name_of(k) << ": transparency kept";
                }
                // Bands of one row, bands that split a destination row's
                // rows, and the default band.
                for (const uint32_t rows : {1u, 2u, 3u, 7u, 0u}) {
                    // At 97 x 61 into 30 x 20, more than three source rows feed each destination
                    // row. Bands of one or two rows therefore end in the middle of a destination
                    // row, and the partial sums must carry over into the next band.
                    const drawn actual = thumbnail(file, s.box, depth, rows);
                    EXPECT_TRUE(actual == expected)
                        << name_of(k) << " " << s.width << "x" << s.height << " depth " << depth << " bands of "
                        << rows << ": " << actual << " against " << expected << ", first difference "
                        << first_difference(actual, expected);
                }
            }
            // Stops after the first failing size, since the other depths and bands have already
            // been reported and further sizes would mostly repeat them.
            if (HasFailure())
                return;
        }
    }
}

TEST(picture_thumbnail, a_picture_that_fits_comes_back_whole)
{
    std::mt19937 random(22);
    for (const kind k : {kind::png_rgb, kind::png_rgba, kind::bmp_32, kind::png_grey, kind::png_palette_alpha,
                         kind::gif_alpha, kind::png_rgba64}) {
        const bytes file = random_picture(k, 30, 20, random);
        for (const int32_t depth : {32, 24, 0}) {
            // The box equals the picture, so nothing is scaled; the depths must still agree with
            // the whole-frame path.
            const drawn expected = whole_frame(file, {30, 20}, depth);
            // Shows that the reference exists, since two missing bitmaps would compare equal.
            EXPECT_EQ(expected.width, 30);
            EXPECT_TRUE(thumbnail(file, {30, 20}, depth) == expected) << name_of(k) << " " << depth;
            // A box with a zero side sets no limit, so the picture comes back at its own size.
            EXPECT_TRUE(thumbnail(file, {0, 20}, depth) == expected) << name_of(k) << " no box";
        }
    }
}

// A translucent picture: the same colour and alpha whether it fits or not.
TEST(picture_thumbnail, a_translucent_picture_keeps_its_colour_and_alpha_when_shrunk)
{
    frame_pixels f = {40, 20, GUID_WICPixelFormat32bppBGRA, {}, {}};
    // Colour is expected unmultiplied: at alpha 128 a premultiplied blue of 200 would read about
    // 100, which the exact comparisons below would catch.
    for (int i = 0; i < 40 * 20; ++i)
        f.pixels.insert(f.pixels.end(), {200, 100, 50, 128});
    const bytes png = encode_picture(GUID_ContainerFormatPng, {f});
    for (const thumbnail_size box : {thumbnail_size{40, 40}, thumbnail_size{39, 39}, thumbnail_size{8, 8}}) {
        IStream* stream = memory_istream(png);
        HBITMAP result = picture_thumbnail(test_factory(), stream, box, 32);
        stream->Release();
        ASSERT_NE(result, nullptr);
        const dib_facts facts = dib_of(result);
        // 40 x 20 fits the 40 box and keeps its 20 rows. In the 39 box it shrinks to 39 x 19,
        // which leaves 20 margin rows and puts the top at (39 - 19 + 1) / 2 = 10.
        const int picture_rows = box.cx == 40 ? 20 : box.cx / 2;
        const int top = (facts.height - picture_rows + 1) / 2;  // the odd margin row lies above
        EXPECT_EQ(pixel_at(result, facts.width / 2, top + picture_rows / 2), bgra(200, 100, 50, 128)) << box.cx;
        EXPECT_EQ(pixel_at(result, 0, top), bgra(200, 100, 50, 128)) << box.cx;
        // The unscaled result has no margin: its corner pixel belongs to the picture.
        if (box.cx != 40) {
            EXPECT_EQ(pixel_at(result, 0, 0), 0u) << box.cx;  // the transparent margin
        }
        DeleteObject(result);
    }
}

// A real 16 x 8 JPEG of one colour.
bytes small_jpeg()
{
    frame_pixels f = {16, 8, GUID_WICPixelFormat24bppBGR, {}, {}};
    // One flat colour survives lossy coding almost unchanged, so a test can look for blue near 40.
    for (int i = 0; i < 16 * 8; ++i)
        f.pixels.insert(f.pixels.end(), {40, 120, 200});
    return encode_picture(GUID_ContainerFormatJpeg, {f});
}

// Frame headers and directories far into the picture are read where they
// lie: the size within the bound lets the codec on, the orientation turns
// the thumbnail.
TEST(picture_thumbnail, headers_far_into_the_picture_are_read_where_they_lie)
{
    // 200 x 120: the pixels take more than 64 KiB before the directory.
    std::vector<uint32_t> stored(200 * 120);
    // Blue holds the column and green the row, so each pixel names its own place and a wrong turn
    // or a shifted row shows up.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = bgra(uint32_t(i % 200), uint32_t(i / 200), 77, 0);
    struct far_case {
        const char* what;
        bytes file;
        LONG width;
        LONG height;
    };
    // A JPEG segment's length field ends at 65,535, so with its marker a segment takes at most
    // 65,537 bytes. Three of them make 196,611, just past the 196,608 of 192 KiB.
    const far_case cases[] = {
        {"JPEG, a stray byte before its frame", exif_testing::before_frame(small_jpeg(), {0x00}), 16, 8},
        {"JPEG, its frame past 192 KiB",
         exif_testing::with_segments(small_jpeg(), {exif_testing::full_segment(0xE2), exif_testing::full_segment(0xE2),
                                                    exif_testing::full_segment(0xED)}),
         16, 8},
        {"TIFF 200 x 120, orientation 6, its directory after the pixels",
         hand_made::tiff_file(200, 120, stored, 6, true), 120, 200},
        {"TIFF 200 x 120, orientation 6, its directory first", hand_made::tiff_file(200, 120, stored, 6, false), 120,
         200},
    };
    for (const far_case& c : cases) {
        SCOPED_TRACE(c.what);
        IStream* stream = memory_istream(c.file);
        HBITMAP result = picture_thumbnail(test_factory(), stream, {256, 256}, 32);
        stream->Release();
        ASSERT_NE(result, nullptr);
        const dib_facts facts = dib_of(result);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        // Width 120 marks the turned TIFFs. Stored pixel (x, 0) must appear at (119, x), sampled
        // at x = 0, 39, 78, 117, 156 and 195; the mask leaves the top byte out.
        if (c.width == 120) {
            // Turned a quarter clockwise: the stored top row runs down the
            // right-hand column.
            for (int x = 0; x < 200; x += 39)
                EXPECT_EQ(pixel_at(result, 119, x) & 0x00FFFFFF, stored[size_t(x)]) << x;
        } else {
            // The JPEG is lossy, so its blue may stray by 4 from the 40 it was made with.
            EXPECT_NEAR(int(pixel_at(result, 5, 5) & 0xFF), 40, 4);
        }
        DeleteObject(result);
    }
}

// A PNG signature, IHDR and end: enough for a codec to report the size.
bytes png_header_only(uint32_t width, uint32_t height)
{
    bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores its numbers with the high byte first.
    exif_testing::put32(b, true, width);
    exif_testing::put32(b, true, height);
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods 0. The
    // last four zeros fill the CRC field.
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    b.insert(b.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return b;
}

TEST(picture_thumbnail, a_header_claiming_a_huge_frame_is_refused_before_any_decoder)
{
    struct huge {
        const char* what;
        bytes file;
    };
    // The smallest frame refused here for its size is 16385 x 16384: 268,451,840 pixels, one
    // column of 16,384 more than 2^28. The files themselves stay small, as the claim in the header
    // is what counts.
    const huge cases[] = {
        {"PNG 30000 x 30000", png_header_only(30000, 30000)},
        {"PNG 20000 x 20000", png_header_only(20000, 20000)},
        {"BMP 32768 x 32767 x 32", hand_made::bmp_file(32768, 32767, 32, {})},
        {"BMP 16385 x 16384", hand_made::bmp_file(16385, 16384, 24, {})},
        {"JPEG 65535 x 65535", exif_testing::jpeg_header(65535, 65535)},
        {"JPEG 20000 x 20000, a stray byte before its frame",
         exif_testing::before_frame(exif_testing::with_frame_size(small_jpeg(), 20000, 20000), {0x00})},
        {"JPEG 20000 x 20000, its frame past 128 KiB",
         exif_testing::with_segments(exif_testing::with_frame_size(small_jpeg(), 20000, 20000),
                                     {exif_testing::full_segment(0xE2), exif_testing::full_segment(0xE2)})},
        {"TIFF 20000 x 20000, its directory after the pixels", [] {
             bytes tiff = hand_made::tiff_file(200, 120, std::vector<uint32_t>(200 * 120, 0x808080), 6, true);
             // Reads the directory offset from the TIFF header, low byte first. Three bytes are
             // enough for a file of this size.
             const size_t directory = tiff[4] | size_t(tiff[5]) << 8 | size_t(tiff[6]) << 16;
             // A directory starts with a two-byte count, followed by entries of 12 bytes whose
             // value lies at byte 8. The loop thus patches the values of the first two entries;
             // only the low two bytes change, since 200 and 120 leave the upper ones zero.
             for (const size_t side : {directory + 2 + 8, directory + 2 + 12 + 8}) {
                 tiff[side] = 0x20;  // 20000, little-endian
                 tiff[side + 1] = 0x4E;
             }
             return tiff;
         }()},
        // No size to be found: refused all the same.
        {"SOI and a megabyte of zeros", [] {
             // After the start marker no further marker follows, so a search for the frame header
             // runs through zeros without finding one.
             bytes b(1 << 20, 0);
             b[0] = 0xFF;
             b[1] = 0xD8;
             return b;
         }()},
        {"TIFF whose directory lies past its end", [] {
             bytes tiff = hand_made::tiff_file(4, 2, std::vector<uint32_t>(8, 0x808080), 1, true);
             // Byte 7 is the highest byte of the directory offset, so this adds 0x10000000, about
             // 268 million, to an offset in a file of eight pixels.
             tiff[7] = 0x10;
             return tiff;
         }()},
    };
    for (const huge& c : cases) {
        // One record spans both calls below, so the second zero check covers picture_thumbnail and
        // decode_bitmap together.
        scaling_record record;
        IWICImagingFactory* counting = make_scaling_factory(test_factory(), {}, &record);
        EXPECT_FALSE(thumbnail(c.file, {256, 256}, 32, 0, counting).made) << c.what;
        EXPECT_EQ(record.decoders, 0) << c.what;
        // Repeated with the platform's own factory, so that the refusal does not hang on the
        // wrapper.
        EXPECT_FALSE(thumbnail(c.file, {256, 256}, 32).made) << c.what;
        IStream* stream = memory_istream(c.file);
        EXPECT_EQ(decode_bitmap(counting, stream), nullptr) << c.what;
        stream->Release();
        EXPECT_EQ(record.decoders, 0) << c.what;
        counting->Release();
    }
}

TEST(picture_thumbnail, a_frame_reporting_more_than_the_bound_gets_no_pixel_copied)
{
    std::mt19937 random(23);
    const bytes file = random_picture(kind::png_rgb, 40, 30, random);
    // The file's header truthfully says 40 x 30 and passes; only the decoded frame claims 16385 x
    // 16384. The size therefore has to be checked again once the codec reports it.
    scaling_behaviour lying;
    lying.reported_width = 16385;
    lying.reported_height = 16384;
    scaling_record record;
    IWICImagingFactory* factory = make_scaling_factory(test_factory(), lying, &record);
    EXPECT_FALSE(thumbnail(file, {16, 16}, 32, 0, factory).made);
    IStream* stream = memory_istream(file);
    EXPECT_EQ(decode_bitmap(factory, stream), nullptr);
    stream->Release();
    // One decoder for each of the two calls, which shows that the header check let the file
    // through and that the refusal came from the frame's size.
    EXPECT_EQ(record.decoders, 2);
    EXPECT_EQ(record.frame_copies, 0);
    EXPECT_EQ(record.transform_copies, 0);
    factory->Release();
}

TEST(picture_thumbnail, a_frame_that_gives_no_row_gives_no_thumbnail)
{
    for (const int bits : {24, 32}) {
        // Inside the 64 x 64 box 3 x 2 fits as it is, while the other two must be shrunk, so both
        // ways of reading rows meet a file that has a header and no pixels.
        for (const auto& size : {std::pair<int32_t, int32_t>{3, 2}, {300, 200}, {3000, 1}}) {
            const bytes header = hand_made::bmp_file(size.first, size.second, bits, {});
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << "x" << bits);
            for (const int32_t depth : {32, 24}) {
                EXPECT_FALSE(thumbnail(header, {64, 64}, depth).made);
                EXPECT_FALSE(whole_frame(header, {64, 64}, depth).made);
            }
        }
    }
}

// The eight orientations composed of a mirror and quarter turns clockwise,
// as the EXIF definitions describe them.
struct turn {
    bool mirror;       // left to right, first
    int quarter_turns; // then clockwise
};
// Indexed by the EXIF orientation, 1 to 8, with entry 0 as filler. Orientation 5, for example,
// mirrors red green / blue white into green red / white blue; three clockwise turns then give red
// blue / green white.
const turn turns[9] = {{}, {false, 0}, {true, 0}, {false, 2}, {true, 2}, {true, 3}, {false, 1}, {true, 1}, {false, 3}};

// The decoded bitmap as a viewer shows it, by mirroring and turning a
// pixel grid step by step.
HBITMAP turned_copy(HBITMAP stored, int orientation)
{
    // Reads one pixel at a time through pixel_at, slow but independent of the code under test. The
    // stored bitmap stays with the caller, who also owns the new one returned.
    const dib_facts f = dib_of(stored);
    int w = f.width, h = f.height;
    std::vector<uint32_t> grid;
    // The grid runs from the top row down, the order make_dib expects.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grid.push_back(pixel_at(stored, x, y));
    if (turns[orientation].mirror)
        for (int y = 0; y < h; ++y)
            std::reverse(grid.begin() + y * w, grid.begin() + (y + 1) * w);
    for (int q = 0; q < turns[orientation].quarter_turns; ++q) {
        // Pixel (x, y) moves to column h - 1 - y of row x, and a new row is h long. In a 64 x 32
        // picture the bottom-left pixel (0, 31) lands at (0, 0).
        std::vector<uint32_t> next(grid.size());
        // A clockwise quarter turn: the old bottom row becomes the left column.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                next[size_t(x) * h + size_t(h - 1 - y)] = grid[size_t(y) * w + x];
        grid.swap(next);
        // The sides change places with each turn, so the next turn indexes the grid by its new
        // shape.
        std::swap(w, h);
    }
    return make_dib(w, h, f.bit_count, grid);
}

// A JPEG of four flat quarters, red, green / blue, white, with an Exif
// segment carrying the orientation spliced in after SOI.
bytes quarters_jpeg(UINT width, UINT height, uint32_t orientation)
{
    frame_pixels f = {width, height, GUID_WICPixelFormat24bppBGR, {}, {}};
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            // Splitting at half of each side gives four areas, so the colour in each corner tells
            // mirrored and turned results apart.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const uint32_t c = !bottom ? (right ? bgra(0, 255, 0, 0) : bgra(0, 0, 255, 0))
                                       : (right ? bgra(255, 255, 255, 0) : bgra(255, 0, 0, 0));
            f.pixels.insert(f.pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
    const bytes jpeg = encode_picture(GUID_ContainerFormatJpeg, {f});
    // Even orientations pass true to orientation_block and odd ones false, so a run from 1 to 8
    // covers both settings.
    return exif_testing::with_segments(
        jpeg, {exif_testing::exif_segment(exif_testing::orientation_block(orientation % 2 == 0, orientation))});
}

bool close_colour(uint32_t a, uint32_t b)
{
    // Compares blue, green and red and leaves out alpha. Each may differ by up to 24, which
    // absorbs JPEG loss while the four quarter colours remain distinct.
    for (int lane = 0; lane < 24; lane += 8)
        if (std::abs(int((a >> lane) & 0xFF) - int((b >> lane) & 0xFF)) > 24)
            return false;
    return true;
}

TEST(picture_thumbnail, draws_each_orientation_upright)
{
    // What a viewer shows in the top-left corner: the stored corner that
    // each orientation brings there.
    const uint32_t red = bgra(0, 0, 255, 0), green = bgra(0, 255, 0, 0), blue = bgra(255, 0, 0, 0),
                   white = bgra(255, 255, 255, 0);
    // Indexed by orientation, with entry 0 as filler. Orientation 6 turns clockwise and so brings
    // the stored bottom-left quarter, blue, to the top left.
    const uint32_t top_left[9] = {0, red, green, white, blue, red, blue, white, green};
    for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation);
        const bytes jpeg = quarters_jpeg(64, 32, orientation);
        IStream* stream = memory_istream(jpeg);
        HBITMAP stored = decode_bitmap(test_factory(), stream);
        stream->Release();
        ASSERT_NE(stored, nullptr);
        HBITMAP upright = turned_copy(stored, int(orientation));
        DeleteObject(stored);
        // Checks the reference itself against the hand-written table before the thumbnails are
        // compared with it.
        EXPECT_TRUE(close_colour(pixel_at(upright, 2, 2), top_left[orientation] & 0xFFFFFF));

        // Fits: the decoded picture turned. Does not fit: the turned picture
        // scaled, the fit taken on the upright size.
        const drawn whole = thumbnail(jpeg, {100, 100}, 32);
        const dib_facts u = dib_of(upright);
        EXPECT_EQ(whole.width, u.width);
        EXPECT_EQ(whole.height, u.height);
        // The stride follows the upright bitmap's own bit count, so a picture that fits must keep
        // its decoded depth even though 32 was asked for.
        EXPECT_TRUE(whole.pixels == bytes(u.pixels, u.pixels + stride_of(u.width, u.bit_count) * size_t(u.height)));
        for (const thumbnail_size box : {thumbnail_size{20, 20}, thumbnail_size{17, 40}}) {
            for (const int32_t depth : {32, 24}) {
                HBITMAP scaled = scale_bitmap(upright, box, depth);
                // Both boxes are too small for 64 x 32 and for 32 x 64, so a new bitmap is due.
                // Had the same one come back, take would delete upright while later rounds still
                // need it.
                ASSERT_NE(scaled, upright);
                const drawn expected = take(scaled);
                for (const uint32_t rows : {1u, 3u, 0u}) {
                    const drawn actual = thumbnail(jpeg, box, depth, rows);
                    EXPECT_TRUE(actual == expected) << box.cx << "x" << box.cy << " depth " << depth << " bands of "
                                                    << rows << ": " << first_difference(actual, expected);
                }
            }
        }
        DeleteObject(upright);
    }
}

// Pictures from real EXIF writers (fuzz/make-exif-seeds): 16 x 12 as
// stored, upright 12 x 16 for orientations 5 to 8.
TEST(picture_thumbnail, real_jpegs_and_tiffs_come_out_upright)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUESSEL_EXIF_SEEDS)) {
        const std::string name = entry.path().filename().string();
        // The digit after "-o" in the file name is the orientation, so "-o6" reads as 6. Files
        // without the mark are passed over.
        const size_t mark = name.find("-o");
        if (mark == std::string::npos)
            continue;
        const int orientation = name[mark + 2] - '0';
        std::ifstream in(entry.path(), std::ios::binary);
        const bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const drawn d = thumbnail(file, {256, 256}, 32);
        ASSERT_TRUE(d.made) << name;
        EXPECT_EQ(d.width, orientation >= 5 ? 12 : 16) << name;
        EXPECT_EQ(d.height, orientation >= 5 ? 16 : 12) << name;
        ++checked;
    }
    // Without this floor a folder with no matching files would pass unnoticed.
    EXPECT_GE(checked, 30);
}

// The reference for a scaled decode: the frame's scaled picture reduced by
// the whole-source kernel into the rectangle the full size fits to.
drawn scaled_reference(const bytes& file, UINT divisor, thumbnail_size box, int32_t depth)
{
    IStream* stream = memory_istream(file);
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    test_factory()->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    decoder->GetFrame(0, &frame);
    UINT w = 0, h = 0;
    frame->GetSize(&w, &h);
    WICPixelFormatGUID format;
    frame->GetPixelFormat(&format);
    // Frames other than 24bppBGR are read as four bytes a pixel, so callers should pass only
    // pictures that decode to 24 or 32 bits.
    const int bytes_per_pixel = IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ? 3 : 4;
    // The fourth byte of 32bppBGR carries no meaning; it is set to 255 below so that the kernel
    // does not read it as transparency.
    const bool opaque = IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) != 0;
    UINT sw = 0, sh = 0;
    const bytes scaled = scaled_pixels(frame, divisor, bytes_per_pixel, &sw, &sh);
    frame->Release();
    decoder->Release();
    stream->Release();

    const WORD bits = WORD(8 * bytes_per_pixel);
    const size_t source_stride = stride_of(LONG(sw), bits);
    // Turns the tightly packed, top-down scaled rows into a bottom-up DIB layout with padded rows:
    // row y goes to row sh - 1 - y.
    bytes source(source_stride * sh);
    for (UINT y = 0; y < sh; ++y)
        for (UINT x = 0; x < sw; ++x)
            for (int c = 0; c < bytes_per_pixel; ++c)
                source[(sh - 1 - y) * source_stride + x * bytes_per_pixel + c] =
                    c == 3 && opaque ? 255 : scaled[(size_t(y) * sw + x) * bytes_per_pixel + c];

    drawn d;
    d.made = true;
    d.width = box.cx;
    d.height = box.cy;
    d.bit_count = depth == 32 ? 32 : 24;
    const size_t stride = stride_of(box.cx, d.bit_count);
    // The margin is filled first, transparent at 32 bits and white at 24, because the kernels are
    // given just the fitted rectangle.
    d.pixels.assign(stride * size_t(box.cy), depth == 32 ? 0 : 0xFF);
    // The fit is taken from the full size w x h, not from sw x sh, so that rounding in the scaled
    // decode cannot move the rectangle.
    const vek::thumbnail_fit fit = vek::fit_thumbnail(int32_t(w), int32_t(h), box, depth);
    const vek::pixel_view to = {d.pixels.data(), box.cx, box.cy, int32_t(stride)};
    const vek::pixel_view from = {source.data(), int32_t(sw), int32_t(sh), int32_t(source_stride)};
    // Picks the kernel by source and destination depth; alpha is carried through only when both
    // have 32 bits.
    if (bits == 32 && depth == 32)
        vek::reduce_bgra_to_bgra(to, fit.dx, fit.dy, fit.dw, fit.dh, from, sw, sh);
    else if (depth == 32)
        vek::reduce_bgr_to_bgra(to, fit.dx, fit.dy, fit.dw, fit.dh, from, sw, sh);
    else if (bits == 32)
        vek::reduce_bgra_to_bgr(to, fit.dx, fit.dy, fit.dw, fit.dh, from, sw, sh);
    else
        vek::reduce_bgr_to_bgr(to, fit.dx, fit.dy, fit.dw, fit.dh, from, sw, sh);
    return d;
}

TEST(picture_thumbnail, takes_a_scaled_decode_that_covers_the_picture)
{
    std::mt19937 random(24);
    struct scaled_case {
        kind k;
        UINT width;
        UINT height;
        thumbnail_size box;
        int32_t depth;
        UINT divisor;  // the smallest decode still covering the fit
    };
    // 120 x 90 fits the 40 x 40 box as 40 x 30: halves give 60 x 45 and cover it, quarters give 30
    // x 23 and do not. 300 x 200 fits as 100 x 66, where quarters would give 75 x 50, hence
    // divisor 2.
    const scaled_case cases[] = {
        {kind::png_rgb, 200, 150, {32, 32}, 32, 4},   // fit 32 x 24: 50 x 38 covers, 25 x 19 does not
        {kind::png_rgb, 201, 151, {25, 25}, 24, 8},   // 26 x 19 covers 25 x 18
        {kind::png_rgba, 120, 90, {40, 40}, 32, 2},
        {kind::bmp_32, 97, 203, {12, 12}, 32, 8},     // made opaque like the frame's own rows
        {kind::jpeg, 300, 200, {100, 100}, 0, 2},
    };
    for (const scaled_case& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.k) << " " << c.width << "x" << c.height);
        const bytes file = random_picture(c.k, c.width, c.height, random);
        scaling_record record;
        IWICImagingFactory* factory = make_scaling_factory(test_factory(), {}, &record);
        const drawn actual = thumbnail(file, c.box, c.depth, 3, factory);
        factory->Release();
        // Depth 0 occurs in the JPEG row alone, and that picture is drawn at 24 bits.
        const vek::thumbnail_fit fit = vek::fit_thumbnail(int32_t(c.width), int32_t(c.height), c.box, c.depth == 0 ? 24 : c.depth);
        EXPECT_EQ(record.asked_width, UINT(fit.dw));
        EXPECT_EQ(record.asked_height, UINT(fit.dh));
        EXPECT_EQ(record.scale, c.divisor);
        EXPECT_EQ(record.frame_copies, 0);
        // Both divisions round up. For 150 rows and divisor 4 the scaled picture has 38 rows, and
        // bands of three rows take (38 + 2) / 3 = 13 copies.
        EXPECT_EQ(record.transform_copies, int((c.height + c.divisor - 1) / c.divisor + 2) / 3);
        EXPECT_FALSE(record.other_transform);
        EXPECT_FALSE(record.wrong_size);
        const drawn expected = scaled_reference(file, c.divisor, c.box, c.depth == 0 ? 24 : c.depth);
        EXPECT_TRUE(actual == expected) << actual << " against " << expected << ", first difference "
                                        << first_difference(actual, expected);
    }
}

TEST(picture_thumbnail, a_turned_picture_asks_for_its_stored_rectangle)
{
    const bytes jpeg = quarters_jpeg(64, 32, 6);
    scaling_record record;
    IWICImagingFactory* factory = make_scaling_factory(test_factory(), {}, &record);
    const drawn actual = thumbnail(jpeg, {8, 8}, 32, 2, factory);
    factory->Release();
    // Upright 32 x 64 fits as 4 x 8; stored that is 8 x 4, which 1/8 covers.
    EXPECT_EQ(record.asked_width, 8u);
    EXPECT_EQ(record.asked_height, 4u);
    EXPECT_EQ(record.scale, 8u);
    EXPECT_EQ(record.frame_copies, 0);
    ASSERT_TRUE(actual.made);
    EXPECT_EQ(actual.width, 8);
    // The stored left half (red over blue) becomes the upright top half,
    // blue on the left.
    const auto pixel = [&](int x, int y) {
        // Eight pixels at 32 bits make a row of 32 bytes, and the rows lie bottom-up, so row y
        // from the top is stored as row 7 - y.
        const uint8_t* p = actual.pixels.data() + size_t(7 - y) * 32 + size_t(x) * 4;
        return bgra(p[0], p[1], p[2], p[3]);
    };
    // The 4 x 8 picture is centred in the box and takes columns 2 to 5, so these samples lie on
    // its outermost columns, one row in from the top and bottom.
    EXPECT_TRUE(close_colour(pixel(2, 1), bgra(255, 0, 0, 255)));
    EXPECT_TRUE(close_colour(pixel(5, 1), bgra(0, 0, 255, 255)));
    EXPECT_TRUE(close_colour(pixel(2, 6), bgra(255, 255, 255, 255)));
    EXPECT_TRUE(close_colour(pixel(5, 6), bgra(0, 255, 0, 255)));
}

TEST(picture_thumbnail, leaves_a_scaled_decode_it_cannot_use_for_the_full_one)
{
    std::mt19937 random(25);
    const bytes file = random_picture(kind::png_rgba, 200, 150, random);
    // With the scaled decode rejected, the result must match the full-size path exactly, not a
    // reduction of the scaled picture.
    const drawn expected = whole_frame(file, {32, 32}, 32);
    scaling_behaviour too_small;
    too_small.sizes = scaling_behaviour::too_small;
    scaling_behaviour other_format;
    other_format.other_format = true;
    // Two separate reasons to reject: a scaled size that does not cover the fit, and rows in a
    // pixel format other than the frame's.
    for (const scaling_behaviour& b : {too_small, other_format}) {
        scaling_record record;
        IWICImagingFactory* factory = make_scaling_factory(test_factory(), b, &record);
        const drawn actual = thumbnail(file, {32, 32}, 32, 5, factory);
        factory->Release();
        // The rejection has to come before any scaled pixel is copied, and the rows must then come
        // from the frame itself.
        EXPECT_EQ(record.transform_copies, 0);
        EXPECT_GT(record.frame_copies, 0);
        EXPECT_TRUE(actual == expected) << first_difference(actual, expected);
    }
}

// A tiled TIFF's tiles are decoded whole and one at a time: rows are pulled
// in bands of whole rows of tiles, whatever band was asked for, so that
// each tile is decoded once.
TEST(picture_thumbnail, pulls_a_tiled_tiff_in_whole_rows_of_tiles)
{
    // The tiles stand 64 across and 4 down. The last row of tiles holds just 200 - 192 = 8 rows of
    // the picture.
    const bytes file = picture_bombs::tiled_tiff_of_zeros(4096, 200, 64, 64, false);
    // The default, two bands smaller than a tile, one exact tile height, and one row more than a
    // tile.
    for (const uint32_t band_rows : {0u, 1u, 5u, 64u, 65u}) {
        SCOPED_TRACE(testing::Message() << "bands of " << band_rows);
        // A scaled decode in another format is passed over: the frame's
        // own rows are pulled.
        scaling_behaviour unscaled;
        unscaled.other_format = true;
        scaling_record record;
        IWICImagingFactory* factory = make_scaling_factory(test_factory(), unscaled, &record);
        EXPECT_TRUE(thumbnail(file, {32, 32}, 32, band_rows, factory).made);
        ASSERT_FALSE(record.frame_rects.empty());
        UINT next = 0;
        // Each pull must start on a tile boundary and end on one, except for a pull that ends at
        // the picture's last row, 200. After the loop, next is the bottom of the final pull.
        for (const WICRect& r : record.frame_rects) {
            EXPECT_EQ(r.Y % 64, 0);
            EXPECT_TRUE(r.Height % 64 == 0 || r.Y + r.Height == 200) << r.Y << " + " << r.Height;
            next = UINT(r.Y + r.Height);
        }
        EXPECT_EQ(next, 200u);
        factory->Release();
    }
}

// Wine's JPEG XR decoder writes rows at their own length whatever the
// stride: bands of padded rows come out whole all the same.
TEST(picture_thumbnail, a_jpeg_xr_of_padded_rows_is_drawn_from_bands)
{
    for (const uint32_t band_rows : {0u, 2u}) {
        const drawn t = thumbnail(flat_jpeg_xr, {2, 2}, 24, band_rows);
        ASSERT_TRUE(t.made);
        EXPECT_EQ(t.width, 2);
        EXPECT_EQ(t.bit_count, 24);
        // The picture's colour, or the white padding around it.
        int coloured = 0;
        for (size_t i = 0; i + 2 < t.pixels.size(); i += 3) {
            const bool colour = t.pixels[i] == 120 && t.pixels[i + 1] == 80 && t.pixels[i + 2] == 40;
            const bool white = t.pixels[i] == 255 && t.pixels[i + 1] == 255 && t.pixels[i + 2] == 255;
            EXPECT_TRUE(colour || white) << i;
            coloured += colour;
        }
        // An all-white bitmap would satisfy the loop above; this count requires the picture itself
        // to be there.
        EXPECT_GE(coloured, 2);
    }
}

// A frame larger than its header said is charged on the codec's word
// before a pixel is copied: what the account cannot hold gets no copy.
TEST(picture_thumbnail, a_frame_larger_than_its_header_is_charged_before_any_copy)
{
    std::mt19937 random(29);
    const bytes file = random_picture(kind::png_rgb, 40, 30, random);
    struct row {
        const char* what;
        UINT width;
        UINT height;
        bool charged;
    };
    const row rows[] = {
        {"as its header says", 0, 0, false},
        {"1000 x 1000, within the floor", 1000, 1000, true},
        {"4096 x 4096, past the floor with the header's charge", 4096, 4096, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scaling_behaviour lying;
        // Both settings rule out the scaled decode, so the rows would come from the frame, whose
        // reported size is what gets charged.
        lying.sizes = scaling_behaviour::too_small;
        lying.other_format = true;
        lying.reported_width = r.width;
        lying.reported_height = r.height;
        scaling_record record;
        IWICImagingFactory* factory = make_scaling_factory(test_factory(), lying, &record);
        vek::decode_account account;
        IStream* stream = memory_istream(file);
        HBITMAP result = picture_thumbnail(factory, stream, {16, 16}, 32, 0, vek::max_header_walk, &account,
                                           file.size());
        stream->Release();
        // The header's charge is 40 x 30 x 3 = 3,600 bytes. At four bytes a pixel the frame adds
        // 4,000,000 for 1000 x 1000 and 67,108,864 for 4096 x 4096.
        const uint64_t header_charge = 40 * 30 * 3;
        const uint64_t frame_charge = uint64_t(r.width) * r.height * 4;
        const bool fits = header_charge + frame_charge <= vek::decode_account::floor;
        // Charges are still held after the call. The three rows expect 3,600, then 4,003,600, then
        // 3,600 again, as a charge that does not fit must leave the account unchanged.
        EXPECT_EQ(account.held(), header_charge + (r.charged && fits ? frame_charge : 0));
        if (r.charged && !fits) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(record.frame_copies, 0);
        }
        if (result != nullptr)
            DeleteObject(result);
        factory->Release();
    }
}

TEST(picture_thumbnail, a_band_that_cannot_be_copied_gives_no_thumbnail)
{
    std::mt19937 random(26);
    const bytes file = random_picture(kind::png_rgb, 200, 150, random);
    // The first copy, the second and the last: 150 rows at a quarter make 38, which bands of three
    // pull in 13 copies.
    for (const int failing : {1, 2, 13}) {
        scaling_behaviour b;
        b.failing_copy = failing;
        scaling_record record;
        IWICImagingFactory* factory = make_scaling_factory(test_factory(), b, &record);
        EXPECT_FALSE(thumbnail(file, {32, 32}, 32, 3, factory).made) << failing;
        // The count includes the failing copy, so equality means that no band was asked for after
        // it.
        EXPECT_EQ(record.transform_copies, failing);
        factory->Release();
    }
}

TEST(picture_thumbnail, keeps_no_reference_to_the_stream)
{
    std::mt19937 random(27);
    IStream* stream = memory_istream(random_picture(kind::png_rgb, 50, 40, random));
    // One box forces a reduction and the other lets the picture through whole, so both routes are
    // checked for leftover references.
    for (const thumbnail_size box : {thumbnail_size{10, 10}, thumbnail_size{100, 100}}) {
        LARGE_INTEGER start = {};
        // The previous call has read from the stream, so it is wound back to the start first.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        HBITMAP result = picture_thumbnail(test_factory(), stream, box, 32);
        EXPECT_NE(result, nullptr);
        DeleteObject(result);
    }
    // AddRef returns the new count: 2 means that just the test's own reference was left. The two
    // releases then bring it to zero and free the stream.
    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
    // A null factory and a null stream must give no bitmap instead of a crash.
    EXPECT_EQ(picture_thumbnail(nullptr, nullptr, {10, 10}, 32), nullptr);
}

}  // namespace
