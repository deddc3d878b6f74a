#include "imaging/decode_bitmap.h"

#include "picture_support.h"
#include "tests/imaging/flat_jpeg_xr.h"
#include "tests/imaging/hand_made_pictures.h"
#include "scripted_wic.h"
#include "stream/exception.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/memory_stream.h"
#include "stream/stream_com_object.h"
#include "stream/window_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Decodes the bytes the way the thumbnail job does: a stream COM object over
// a library stream, placed at `offset` inside a larger stream.
HBITMAP decode_bytes(const std::vector<uint8_t>& bytes, uint64_t offset = 0)
{
    vek::linked_ptr<vek::stream> whole(new vek::memory_stream());
    const std::vector<uint8_t> before(size_t(offset), 0xEE);
    whole->write(before.data(), before.size());
    whole->write(bytes.data(), bytes.size());
    whole->write("trailing", 8);
    vek::linked_ptr<vek::stream> member(new vek::window_stream(whole, offset, bytes.size()));
    vek::stream_com_object::owner object(member, vek::linked_array<wchar_t>());
    return decode_bitmap(test_factory(), object.as_istream());
}

// Lists the pixels in the order of the expected lists, top row first, whatever the order in
// memory. Pixels of a 24-bit bitmap are expected with 0 in the top byte, so such lists need alpha
// 0.
std::vector<uint32_t> pixels_of(HBITMAP bitmap)
{
    const dib_facts facts = dib_of(bitmap);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < facts.height; ++y)
        for (int x = 0; x < facts.width; ++x)
            pixels.push_back(pixel_at(bitmap, x, y));
    return pixels;
}

// A 3 x 2 picture whose every pixel differs, top row first.
const uint32_t colours[6] = {
    bgra(0, 0, 255, 255), bgra(0, 255, 0, 128), bgra(255, 0, 0, 0),
    bgra(255, 255, 255, 255), bgra(30, 20, 10, 1), bgra(200, 100, 50, 254),
};

frame_pixels frame_of(const WICPixelFormatGUID& format, int bytes_per_pixel)
{
    frame_pixels f = {3, 2, format, {}, {}};
    // Takes the low bytes of each colour, lowest first: bgra(30, 20, 10, 1) gives 30, 20, 10 for
    // three bytes per pixel and 30, 20, 10, 1 for four. Three bytes thus drop the alpha, and the
    // format passed in must have this B, G, R order.
    for (uint32_t c : colours)
        for (int i = 0; i < bytes_per_pixel; ++i)
            f.pixels.push_back(uint8_t(c >> (8 * i)));
    return f;
}

frame_pixels grey_frame()
{
    // One byte per pixel. A correct conversion repeats it in all three colour bytes, so 40 comes
    // out as bgra(40, 40, 40, 0).
    return {3, 2, GUID_WICPixelFormat8bppGray, {0, 40, 90, 160, 254, 255}, {}};
}

// Entry 2 is fully transparent: its colour survives, its alpha does not.
frame_pixels palette_frame(uint8_t first_index)
{
    frame_pixels f = {3, 2, GUID_WICPixelFormat8bppIndexed, {}, {0xFF102030, 0xFFF0E0D0, 0x00406080, 0xFF00FF00}};
    // Six pixels over four entries wrap round: a first index of 2 gives 2, 3, 0, 1, 2, 3. Each
    // entry is used at least once, and another first index gives another picture.
    for (int i = 0; i < 6; ++i)
        f.pixels.push_back(uint8_t((first_index + i) % 4));
    return f;
}

// A WICColor is 0xAARRGGBB, the same layout as the expected pixels, so clearing the top byte is
// enough: 0xFF102030 becomes 0x00102030, with no swap of red and blue.
uint32_t opaque_rgb(WICColor c)
{
    return c & 0x00FFFFFF;
}

// The palette frame's pixels as a 24-bit bitmap holds them, or with alpha
// as a 32-bit one does.
std::vector<uint32_t> palette_picture(uint8_t first_index, bool with_alpha = false)
{
    const frame_pixels f = palette_frame(first_index);
    std::vector<uint32_t> out;
    // Index 2 gives 0x00406080 with alpha or without, since that entry's alpha is 0 already; the
    // other entries keep 0xFF in their top byte only when alpha is asked for.
    for (uint8_t i : f.pixels)
        out.push_back(with_alpha ? f.palette[i] : opaque_rgb(f.palette[i]));
    return out;
}

// The palette frame's colours as R, G, B triplets.
hand_made::bytes rgb_palette()
{
    hand_made::bytes out;
    // The alpha is left out because neither file format has room for it in its colour table: the
    // PNG made from these triplets carries it in a separate list, the GIF as the index of its
    // transparent colour.
    for (const WICColor c : palette_frame(0).palette)
        out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    return out;
}

// The colours as a 16-bit RGBA PNG, each sample its byte twice over.
hand_made::bytes png64()
{
    std::vector<hand_made::bytes> rows(2);
    // The shifts turn the stored B, G, R, A into the R, G, B, A order of PNG. Writing a byte twice
    // multiplies it by 257, so 128 becomes 0x8080 and scales back to exactly 128; the test can
    // then ask for equality.
    for (size_t i = 0; i < 6; ++i)
        for (const int shift : {16, 8, 0, 24})
            rows[i / 3].insert(rows[i / 3].end(), 2, uint8_t(colours[i] >> shift));
    return hand_made::png_file(3, 2, 16, 6, rows);
}

// Premultiplied pixels whose straight colours are whole numbers.
frame_pixels premultiplied_frame()
{
    frame_pixels f = {3, 2, GUID_WICPixelFormat32bppPBGRA, {}, {}};
    // A straight value is the stored one times 255 divided by alpha: in the fifth pixel 10, 20, 30
    // at alpha 51 stand for 50, 100, 150. The third pixel has alpha 0 and so no colour to recover;
    // it is expected as plain zeros.
    f.pixels = {0, 0, 255, 255, 0, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255, 10, 20, 30, 51, 51, 0, 51, 51};
    return f;
}

// Callers pass 0 for what a 24-bit bitmap holds, 255 for an opaque 32-bit one, and -1 where the
// file's own alpha must survive.
std::vector<uint32_t> colours_with_alpha(int alpha)  // -1: as in the picture
{
    std::vector<uint32_t> out;
    for (uint32_t c : colours)
        out.push_back(alpha < 0 ? c : (c & 0x00FFFFFF) | uint32_t(alpha) << 24);
    return out;
}

// A 32-bit BI_RGB BMP of the colours, with the fourth byte of every pixel 0
// as most writers leave it.
std::vector<uint8_t> bmp32(int32_t width, int32_t height, bool with_pixels = true)
{
    std::vector<uint32_t> top_down;
    // The flag is tested first, so a header for 40000 x 40000 is made without filling 1.6 billion
    // entries. Larger pictures than 3 x 2 repeat the six colours.
    for (int32_t i = 0; with_pixels && i < width * height; ++i)
        top_down.push_back(colours[size_t(i) % 6] & 0x00FFFFFF);
    return hand_made::bmp_file(width, height, 32, top_down);
}

// One file with the exact bitmap it must give. The file is empty when the encoder could not write
// it, which the test checks before decoding.
struct lossless_case {
    const char* what;
    std::vector<uint8_t> file;
    WORD bit_count;
    std::vector<uint32_t> expected;  // top row first; A = 0 for 24 bits
};

// The expected depth follows from the file and not from the frame put into it: the same kind of
// palette frame is expected as 32-bit with alpha out of a PNG, but as 24-bit out of a BMP or the
// encoder's GIF. In the GIF of two frames the second starts at index 3 instead of 2, so taking the
// wrong frame changes the pixels.
std::vector<lossless_case> lossless_cases()
{
    return {
        {"PNG RGB", encode_picture(GUID_ContainerFormatPng, {frame_of(GUID_WICPixelFormat24bppBGR, 3)}), 24,
         colours_with_alpha(0)},
        {"PNG RGBA keeps its alpha", encode_picture(GUID_ContainerFormatPng, {frame_of(GUID_WICPixelFormat32bppBGRA, 4)}),
         32, colours_with_alpha(-1)},
        {"PNG grey", encode_picture(GUID_ContainerFormatPng, {grey_frame()}), 24,
         {bgra(0, 0, 0, 0), bgra(40, 40, 40, 0), bgra(90, 90, 90, 0), bgra(160, 160, 160, 0), bgra(254, 254, 254, 0),
          bgra(255, 255, 255, 0)}},
        // Formats that can be transparent keep their alpha; the colour of a
        // transparent pixel stays as it was.
        {"PNG palette with a transparent entry", encode_picture(GUID_ContainerFormatPng, {palette_frame(0)}), 32,
         palette_picture(0, true)},
        {"PNG palette with tRNS, made by hand", hand_made::png_file(3, 2, 8, 3, {{0, 1, 2}, {3, 0, 1}}, rgb_palette(),
                                                                   {0xFF, 0xFF, 0x00}),
         32, palette_picture(0, true)},
        {"GIF with a transparent colour", hand_made::gif_file(3, 2, rgb_palette(), 2, {2, 3, 0, 1, 2, 3}), 32,
         palette_picture(2, true)},
        {"PNG 64-bit RGBA", png64(), 32, colours_with_alpha(-1)},
        {"TIFF 32bppPBGRA", encode_picture(GUID_ContainerFormatTiff, {premultiplied_frame()}), 32,
         {bgra(0, 0, 255, 255), bgra(0, 255, 0, 128), bgra(0, 0, 0, 0), bgra(255, 255, 255, 255),
          bgra(50, 100, 150, 51), bgra(255, 0, 255, 51)}},
        {"BMP 8-bit palette", encode_picture(GUID_ContainerFormatBmp, {palette_frame(1)}), 24, palette_picture(1)},
        // The fourth byte of 32bppBGR is no alpha: the picture is opaque.
        {"BMP 32-bit", bmp32(3, 2), 32, colours_with_alpha(255)},
        {"GIF, first of two frames", encode_picture(GUID_ContainerFormatGif, {palette_frame(2), palette_frame(3)}), 24,
         palette_picture(2)},
        {"TIFF RGBA", encode_picture(GUID_ContainerFormatTiff, {frame_of(GUID_WICPixelFormat32bppBGRA, 4)}), 32,
         colours_with_alpha(-1)},
    };
}

TEST(decode_bitmap, lossless_pictures_come_out_pixel_for_pixel_top_row_last_in_memory)
{
    for (const lossless_case& c : lossless_cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.empty()) << "the platform could not write the picture";
        // Each file is decoded at the start of the larger stream and again 7 bytes into it, where
        // positions in the file and in that stream differ.
        for (uint64_t offset : {uint64_t(0), uint64_t(7)}) {
            HBITMAP bitmap = decode_bytes(c.file, offset);
            ASSERT_NE(bitmap, nullptr);
            // From here on the checks are EXPECT, which carries on after a failure, so
            // DeleteObject is still reached.
            const dib_facts facts = dib_of(bitmap);
            EXPECT_EQ(facts.width, 3);
            EXPECT_EQ(facts.height, 2);  // positive: bottom-up
            EXPECT_EQ(facts.bit_count, c.bit_count);
            EXPECT_EQ(pixels_of(bitmap), c.expected);
            DeleteObject(bitmap);
        }
    }
}

// Guards the PNG palette case above: if the encoder left out the transparency chunk, the file
// would be opaque and that case would no longer test alpha. The chunk's name stands as plain
// letters in the file, so a search of the bytes finds it.
TEST(decode_bitmap, the_palette_fixture_carries_transparency)
{
    const std::vector<uint8_t> png = encode_picture(GUID_ContainerFormatPng, {palette_frame(0)});
    const std::string bytes(png.begin(), png.end());
    EXPECT_NE(bytes.find("tRNS"), std::string::npos);
}

TEST(decode_bitmap, rows_are_padded_and_stored_bottom_up)
{
    // 24-bit rows of 5 pixels take 16 bytes: 15 of pixels, 1 of padding.
    frame_pixels f = {5, 3, GUID_WICPixelFormat24bppBGR, {}, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Blue tells both row and column, green the row, red the column. The bottom right
            // pixel is 10 * 2 + 4 = 24, 102, 204, so a shifted, mirrored or colour-swapped result
            // shows up.
            f.pixels.push_back(uint8_t(10 * y + x));
            f.pixels.push_back(uint8_t(100 + y));
            f.pixels.push_back(uint8_t(200 + x));
        }
    HBITMAP bitmap = decode_bytes(encode_picture(GUID_ContainerFormatPng, {f}));
    ASSERT_NE(bitmap, nullptr);
    const dib_facts facts = dib_of(bitmap);
    // Memory row 0 is the picture's bottom row (y = 2).
    for (int row = 0; row < 3; ++row) {
        // Reads the memory directly, as pixel_at would hide the row order and the padding. The
        // stride is 16: 5 * 24 = 120 bits, rounded up to 128. With 15 the second row would start
        // on the padding byte.
        const uint8_t* p = facts.pixels + 16 * row;
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(p[3 * x], 10 * (2 - row) + x);
            EXPECT_EQ(p[3 * x + 1], 100 + (2 - row));
            EXPECT_EQ(p[3 * x + 2], 200 + x);
        }
    }
    DeleteObject(bitmap);
}

TEST(decode_bitmap, a_wide_converted_picture_is_complete)
{
    // Wider than one piece of any row-by-row fallback, and grey so that it
    // needs a conversion.
    frame_pixels f = {2500, 2, GUID_WICPixelFormat8bppGray, {}, {}};
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 2500; ++x)
            f.pixels.push_back(uint8_t((x * 7 + y * 3) % 256));
    HBITMAP bitmap = decode_bytes(encode_picture(GUID_ContainerFormatPng, {f}));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(dib_of(bitmap).bit_count, 24);
    // Mismatches are counted, so that a broken decode reports one number and not up to 5000
    // messages.
    int wrong = 0;
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 2500; ++x) {
            const uint32_t v = (x * 7 + y * 3) % 256;
            wrong += pixel_at(bitmap, int(x), int(y)) != bgra(v, v, v, 0);
        }
    EXPECT_EQ(wrong, 0);
    DeleteObject(bitmap);
}

TEST(decode_bitmap, jpegs_decode_at_their_size)
{
    struct jpeg_case {
        const char* what;
        frame_pixels frame;
    };
    // One flat colour, stored as B, G, R. Without edges the lossy coding has little to distort,
    // which allows the narrow tolerance of 4 below.
    frame_pixels colour = {16, 8, GUID_WICPixelFormat24bppBGR, std::vector<uint8_t>(16 * 8 * 3), {}};
    for (size_t i = 0; i < colour.pixels.size(); i += 3) {
        colour.pixels[i] = 40;
        colour.pixels[i + 1] = 120;
        colour.pixels[i + 2] = 200;
    }
    const frame_pixels grey = {16, 8, GUID_WICPixelFormat8bppGray, std::vector<uint8_t>(16 * 8, 128), {}};
    const jpeg_case cases[] = {{"colour", colour}, {"grey, converted", grey}};
    for (const jpeg_case& c : cases) {
        SCOPED_TRACE(c.what);
        HBITMAP bitmap = decode_bytes(encode_picture(GUID_ContainerFormatJpeg, {c.frame}));
        ASSERT_NE(bitmap, nullptr);
        const dib_facts facts = dib_of(bitmap);
        EXPECT_EQ(facts.width, 16);
        EXPECT_EQ(facts.height, 8);
        EXPECT_EQ(facts.bit_count, 24);
        // Lossy, but a flat picture stays close to its colour (never black).
        const uint32_t p = pixel_at(bitmap, 5, 5);
        const uint8_t* expected = c.frame.pixels.data();
        // The buffer's size tells the cases apart: 128 bytes for grey, 384 for colour. Grey has a
        // single value to compare with all three lanes.
        const bool is_grey = c.frame.pixels.size() == 16 * 8;
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_NEAR(int((p >> (8 * lane)) & 0xFF), int(expected[is_grey ? 0 : lane]), 4) << lane;
        DeleteObject(bitmap);
    }
}

// Wine's JPEG XR decoder faults on a stride other than the row's own bytes:
// its frames are copied at that stride, then spread to the bitmap's rows.
TEST(decode_bitmap, a_jpeg_xr_of_padded_rows_decodes)
{
    HBITMAP bitmap = decode_bytes(flat_jpeg_xr);
    ASSERT_NE(bitmap, nullptr);
    const dib_facts facts = dib_of(bitmap);
    EXPECT_EQ(facts.width, 5);
    EXPECT_EQ(facts.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixel_at(bitmap, x, y) & 0xFFFFFF, bgra(120, 80, 40, 0)) << x << ", " << y;
    DeleteObject(bitmap);
}

TEST(decode_bitmap, what_no_codec_reads_gives_null)
{
    std::vector<uint8_t> png = encode_picture(GUID_ContainerFormatPng, {frame_of(GUID_WICPixelFormat24bppBGR, 3)});
    // Without this check a failed encode would make the halved PNG empty, and the case would only
    // repeat the one called "empty".
    ASSERT_FALSE(png.empty());
    png.resize(png.size() / 2);
    const std::string text = "[.ShellClassInfo]\r\nIconResource=C:\\x.ico,0\r\n";
    const std::vector<uint8_t> bmp = bmp32(3, 2);
    struct bad_case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The last case keeps 20 bytes: the 14 of the BMP file header and the first 6 of the header
    // after it, so the signature is there but the picture's description breaks off.
    const bad_case cases[] = {
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"empty", {}},
        {"a PNG cut in half", png},
        {"a BMP header alone", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 20)},
    };
    for (const bad_case& c : cases)
        EXPECT_EQ(decode_bytes(c.bytes), nullptr) << c.what;
}

TEST(decode_bitmap, a_failing_stream_gives_null)
{
    class broken : public vek::stream {
    public:
        uint64_t read(void*, uint64_t) override { throw vek::read_fault_exception(vek::read_fault_code); }
        uint64_t write(const void*, uint64_t) override { return 0; }
        int64_t seek(int64_t, int32_t) override { return 0; }
        int64_t size() override { return 1000; }
    };
    vek::stream_com_object::owner object(vek::linked_ptr<vek::stream>(new broken()), vek::linked_array<wchar_t>());
    EXPECT_EQ(decode_bitmap(test_factory(), object.as_istream()), nullptr);
}

TEST(decode_bitmap, without_a_factory_gives_null)
{
    IStream* stream = memory_istream(bmp32(3, 2));
    EXPECT_EQ(decode_bitmap(nullptr, stream), nullptr);
    // The test owns the one reference memory_istream gave it and must return it itself, as
    // decode_bitmap takes over no reference of its caller.
    stream->Release();
}

// Frames whose rows or whole buffer the 32-bit stride and size of CopyPixels
// cannot describe. The header alone is enough for the codec to report them.
TEST(decode_bitmap, frames_too_large_to_copy_give_null)
{
    struct size_case {
        int32_t width;
        int32_t height;
    };
    // At 4 bytes per pixel, the first has rows that fit 32 bits but a total that does not. The
    // second's row is 0x100000004 bytes, which cut to 32 bits would be 4. The third's total is 4
    // GiB plus 262144, which would be cut to 262144. Arithmetic in 32 bits would thus take the
    // last two for small pictures.
    const size_case cases[] = {
        {40000, 40000},     // 6.4 GB in all, rows of 160000 bytes
        {0x40000001, 1},    // one row longer than 4 GiB
        {65536, 16385},     // just over 4 GiB
    };
    for (const size_case& c : cases) {
        const std::vector<uint8_t> header = bmp32(c.width, c.height, false);
        IStream* stream = memory_istream(header);
        IWICBitmapDecoder* decoder = nullptr;
        IWICBitmapFrameDecode* frame = nullptr;
        UINT width = 0;
        UINT height = 0;
        // Shows first that the codec accepts the header and reports the full size. Otherwise a
        // null bitmap could merely mean that no decoder was found, and the size limits would go
        // untested.
        ASSERT_EQ(test_factory()->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder),
                  S_OK);
        ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
        ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
        EXPECT_EQ(width, UINT(c.width));
        EXPECT_EQ(height, UINT(c.height));
        frame->Release();
        decoder->Release();
        // The decoder above has read from this stream, so it is rewound to give decode_bitmap the
        // picture from its first byte.
        LARGE_INTEGER start = {};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        EXPECT_EQ(decode_bitmap(test_factory(), stream), nullptr) << c.width << " x " << c.height;
        stream->Release();
    }
}

TEST(decode_bitmap, keeps_no_reference_to_the_stream)
{
    IStream* stream = memory_istream(encode_picture(GUID_ContainerFormatGif, {palette_frame(0), palette_frame(1)}));
    ASSERT_NE(stream, nullptr);
    HBITMAP bitmap = decode_bitmap(test_factory(), stream);
    ASSERT_NE(bitmap, nullptr);
    DeleteObject(bitmap);
    // AddRef returning 2 means that the test's own reference was the only one left. A decoder or
    // frame not released would still hold the stream and raise the count. The two Release calls
    // then give back this reference and the first one, which ends the stream.
    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
}

// Failure paths that no real codec takes on demand, through a factory whose
// decoder, frame and converters answer as each case says. Every reference
// taken on them must be given back, whatever the outcome.
TEST(decode_bitmap, scripted_failures_release_everything)
{
    using scripted_wic::script;
    // The change is made to a fresh script, whose defaults describe a good frame. It is a plain
    // function pointer, so the lambdas in the table cannot capture anything. Cases without a
    // bitmap leave the depth at 0, as it is not looked at.
    struct scripted_case {
        const char* what;
        void (*change)(script&);
        bool bitmap;
        WORD bit_count;
        std::set<UINT> blank_rows;  // rows that keep what the new bitmap held
    };
    // Two kinds of failure are told apart: a row that cannot be copied costs only that row and
    // still gives a bitmap, while a failure before any pixel is copied gives null.
    const scripted_case cases[] = {
        {"a good frame", [](script&) {}, true, 24, {}},
        {"a frame row that fails among good ones", [](script& s) { s.failing_rows = {1}; }, true, 24, {1}},
        {"a 32bppBGR frame with a failing row", [](script& s) {
             s.format = GUID_WICPixelFormat32bppBGR;
             s.failing_rows = {0, 3};
         }, true, 32, {0, 3}},
        // 8bppGray is not used as it comes: a converter makes it 24-bit.
        {"a converted frame", [](script& s) { s.format = GUID_WICPixelFormat8bppGray; }, true, 24, {}},
        {"a converted row that fails among good ones", [](script& s) {
             s.format = GUID_WICPixelFormat8bppGray;
             s.failing_converted_rows = {2};
         }, true, 24, {2}},
        {"no decoder", [](script& s) { s.create_decoder = WINCODEC_ERR_COMPONENTNOTFOUND; }, false, 0, {}},
        {"no frame", [](script& s) { s.get_frame = WINCODEC_ERR_FRAMEMISSING; }, false, 0, {}},
        {"no size", [](script& s) { s.get_size = E_FAIL; }, false, 0, {}},
        {"no pixel format", [](script& s) { s.get_pixel_format = E_FAIL; }, false, 0, {}},
        {"no converter", [](script& s) {
             // The grey format is needed to get as far as a converter. The default format is used
             // as it comes, so this failure would not be met.
             s.format = GUID_WICPixelFormat8bppGray;
             s.create_converter = E_OUTOFMEMORY;
         }, false, 0, {}},
        {"a converter that refuses the frame", [](script& s) {
             s.format = GUID_WICPixelFormat8bppGray;
             s.initialize_converter = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
         }, false, 0, {}},
    };
    // Real picture bytes, for a decoder choice that looks at the stream.
    const std::vector<uint8_t> png =
        encode_picture(GUID_ContainerFormatPng, {frame_of(GUID_WICPixelFormat24bppBGR, 3)});
    ASSERT_FALSE(png.empty());
    for (const scripted_case& c : cases) {
        SCOPED_TRACE(c.what);
        script s;
        c.change(s);
        scripted_wic::factory factory(s, test_factory());
        IStream* stream = memory_istream(png);
        HBITMAP bitmap = decode_bitmap(&factory, stream);
        stream->Release();
        // Checked before the ASSERT below, which would leave the test, so that a leaked reference
        // is reported even when the outcome is wrong as well.
        EXPECT_EQ(factory.outstanding(), 0);
        ASSERT_EQ(bitmap != nullptr, c.bitmap);
        if (bitmap == nullptr)
            continue;
        const dib_facts facts = dib_of(bitmap);
        EXPECT_EQ(facts.width, LONG(s.width));
        EXPECT_EQ(facts.height, LONG(s.height));
        EXPECT_EQ(facts.bit_count, c.bit_count);
        for (UINT y = 0; y < s.height; ++y)
            for (UINT x = 0; x < s.width; ++x) {
                const uint32_t opaque = c.bit_count == 32 ? 0xFF000000u : 0;
                // A blank row is 0 throughout, its alpha included, so the opaque byte is added
                // only to rows that were copied. With 32bppBGR and rows 0 and 3 failing, row 0
                // must be 0 and row 1 its colour with 0xFF on top.
                const uint32_t expected = c.blank_rows.count(y) != 0 ? 0 : scripted_wic::colour_at(x, y) | opaque;
                EXPECT_EQ(pixel_at(bitmap, int(x), int(y)), expected) << x << ", " << y;
            }
        DeleteObject(bitmap);
    }
}

}  // namespace
