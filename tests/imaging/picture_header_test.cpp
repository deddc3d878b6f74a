/*
 * Checks what is learnt about a picture before a codec opens it: its format, sides, orientation,
 * the bytes and passes decoding will take, and whether it is to be refused. Pictures are built in
 * memory, or made byte by byte by a source that records how far it was read, and go through
 * vek::read_picture_header in tables of rows. Many rows are repeated with read chunks of 1 and 5
 * bytes, so that no result depends on where a window ends. Other tests hold the reader to its
 * limits on distance, stray bytes, scans, frames and strips, and test the window beneath it alone.
 */
#include "imaging/picture_header.h"

#include "imaging/jpeg_segments.h"
#include "imaging/memory_byte_source.h"
#include "imaging/source_window.h"
#include "tests/imaging/exif_block.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/imaging/picture_bombs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace exif_testing;

void put32be(bytes& b, uint32_t v)
{
    put32(b, true, v);
}

// A PNG signature and IHDR chunk (no CRC check is needed to read the size).
bytes png_header(uint32_t width, uint32_t height)
{
    // The width lands at offset 16 and the height at 20, after the signature, the chunk length and
    // the type. Tests below cut at 22, inside the height, and overwrite offset 12, where the type
    // begins.
    bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    put32be(b, width);
    put32be(b, height);
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// A PNG's signature, IHDR of these fields and the chunks given, then an
// empty IDAT.
bytes png_ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, uint8_t interlace = 0,
               const std::vector<std::pair<const char*, bytes>>& chunks = {})
{
    // The chunks are written in the order given, so a caller lists PLTE before tRNS, as PNG
    // requires, and both come before the IDAT.
    bytes b = hand_made::png_head(width, height, depth, colour, interlace);
    for (const auto& c : chunks)
        hand_made::png_chunk(b, c.first, c.second);
    hand_made::png_chunk(b, "IDAT", {});
    return b;
}

// A GIF89a with a global colour table of 4 entries, a graphic control and a
// comment extension, then the first image descriptor.
bytes gif_header(uint16_t screen_w, uint16_t screen_h, uint16_t image_w, uint16_t image_h)
{
    bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(b, false, screen_w);
    put16(b, false, screen_h);
    b.insert(b.end(), {0x81, 0, 0});
    b.insert(b.end(), 12, 0x33);
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    b.insert(b.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
    // The descriptor is the last 10 bytes: 0x2C, four bytes of position, four of sides and a flags
    // byte. Tests that turn it into a trailer find it at size - 10, so nothing may be appended
    // after it here.
    b.insert(b.end(), {0x2C, 0, 0, 0, 0});
    put16(b, false, image_w);
    put16(b, false, image_h);
    b.push_back(0);
    return b;
}

TEST(header_size, reads_the_size_each_format_states)
{
    struct row {
        const char* what;
        bytes header;
        uint32_t width;
        uint32_t height;
    };
    const row rows[] = {
        {"PNG", png_header(30000, 30000), 30000, 30000},
        {"PNG, small", png_header(3, 2), 3, 2},
        {"BMP 32-bit", hand_made::bmp_header(32768, 32767, 32), 32768, 32767},
        {"BMP top-down", hand_made::bmp_header(640, -480, 32), 640, 480},
        {"BMP with the largest negative height", hand_made::bmp_header(1, INT32_MIN, 32), 1, 0x80000000u},
        {"BMP V5 header", hand_made::bmp_header(70000, 5000, 32, 124), 70000, 5000},
        {"BMP core header", hand_made::bmp_header(300, 200, 24, 12), 300, 200},
        {"GIF, the first image's own size", gif_header(65535, 65535, 40, 30), 40, 30},
        {"JPEG baseline", jpeg_header(6000, 4000), 6000, 4000},
        {"JPEG progressive", jpeg_header(65535, 65535, 0xC2), 65535, 65535},
        {"JPEG with Exif first", with_segments(jpeg_header(120, 90), {exif_segment(orientation_block(true, 6))}),
         120, 90},
        {"TIFF, SHORT sides", tiff_block(false, {{256, short_type, 1, 500}, {257, short_type, 1, 400}}), 500, 400},
        {"TIFF, LONG sides", tiff_block(true, {{256, long_type, 1, 70000}, {257, long_type, 1, 80000}}), 70000,
         80000},
    };
    for (const row& r : rows) {
        const vek::picture_size s = vek::header_size(r.header.data(), r.header.size());
        EXPECT_EQ(s.width, r.width) << r.what;
        EXPECT_EQ(s.height, r.height) << r.what;
    }
}

TEST(header_size, says_nothing_when_the_bytes_do_not_tell)
{
    bytes png_cut = png_header(30000, 30000);
    png_cut.resize(22);
    bytes gif_cut = gif_header(10, 10, 20, 20);
    // Leaves 4 of the descriptor's 10 bytes, so the image is announced but its sides are missing.
    // The screen size of 10 by 10 is still there and must not be given in their place.
    gif_cut.resize(gif_cut.size() - 6);
    bytes gif_no_image = gif_header(10, 10, 20, 20);
    gif_no_image[gif_no_image.size() - 10] = 0x3B;  // the trailer where the image should be
    bytes png_other_chunk = png_header(5, 5);
    png_other_chunk[12] = 'X';
    bytes jpeg_cut = jpeg_header(100, 100);
    jpeg_cut.resize(90);  // SOI, APP0, the quantisation table, part of the frame header
    const std::string text = "[.ShellClassInfo]";
    struct row {
        const char* what;
        bytes header;
    };
    const row rows[] = {
        {"no bytes", {}},
        {"text", bytes(text.begin(), text.end())},
        {"PNG cut inside IHDR", png_cut},
        {"PNG whose first chunk is not IHDR", png_other_chunk},
        {"BMP without an info header", bytes{'B', 'M', 0, 0}},
        {"BMP with a negative width", hand_made::bmp_header(-5, 5, 32)},
        {"BMP with an unknown header size", hand_made::bmp_header(5, 5, 32, 13)},
        {"GIF cut before the image", gif_cut},
        {"GIF without an image", gif_no_image},
        {"JPEG with its height in a DNL segment", jpeg_header(100, 0)},
        {"JPEG cut before its frame header", jpeg_cut},
        {"TIFF without a length", tiff_block(false, {{256, short_type, 1, 500}})},
    };
    for (const row& r : rows) {
        const vek::picture_size s = vek::header_size(r.header.data(), r.header.size());
        EXPECT_EQ(s.width, 0u) << r.what;
        EXPECT_EQ(s.height, 0u) << r.what;
    }
}

}  // namespace

namespace {

// Reads the header of bytes held in memory. A small chunk makes the fields of a header straddle
// the edges of the window, which the tables use to show that the answer stays the same.
vek::picture_header header_of(const bytes& b, size_t chunk = vek::source_window::default_chunk)
{
    vek::memory_byte_source source(b.data(), b.size());
    return vek::read_picture_header(source, chunk);
}

TEST(read_picture_header, walks_to_the_frame_as_a_decoder_does)
{
    // The Exif segment stands between full segments, so the walk has to keep its orientation while
    // it goes on to a frame header several windows away.
    const bytes far_frame = with_segments(jpeg_header(7000, 5000), {full_segment(0xE2), full_segment(0xE2),
                                                                      exif_segment(orientation_block(false, 6)),
                                                                      full_segment(0xED)});
    struct row {
        const char* what;
        bytes picture;
        uint32_t width;
        uint32_t height;
        int orientation;
    };
    // The strays 0x12, 0x34, 0xC0 end in the code of a baseline frame, but with no 0xFF before it
    // that is no marker. 0xFF 0xD3 is a restart marker, which has no length field: reading the
    // next two bytes as a length would skip into or past the frame header.
    const row rows[] = {
        {"a stray byte before the frame", before_frame(jpeg_header(20000, 20000), {0x00}), 20000, 20000, 1},
        {"stray bytes that look like a length", before_frame(jpeg_header(300, 200), {0x12, 0x34, 0xC0}), 300,
         200, 1},
        {"fill bytes", before_frame(jpeg_header(300, 200), {0xFF, 0xFF, 0xFF}), 300, 200, 1},
        {"a stuffed zero", before_frame(jpeg_header(300, 200), {0xFF, 0x00}), 300, 200, 1},
        {"a restart marker", before_frame(jpeg_header(300, 200), {0xFF, 0xD3}), 300, 200, 1},
        {"the frame past 192 KiB, Exif before it", far_frame, 7000, 5000, 6},
        {"TIFF with its directory after the pixels",
         tiff_block(false, {{256, short_type, 1, 640}, {257, long_type, 1, 480}, {orientation_tag, short_type, 1, 6}},
                    300000),
         640, 480, 6},
        {"big-endian TIFF with its directory after the pixels",
         tiff_block(true, {{256, long_type, 1, 90000}, {257, long_type, 1, 90000}, {orientation_tag, short_type, 1, 8}},
                    70001),
         90000, 90000, 8},
    };
    for (const row& r : rows) {
        for (const size_t chunk : {size_t(1), size_t(5), vek::source_window::default_chunk}) {
            SCOPED_TRACE(testing::Message() << r.what << ", chunk " << chunk);
            const vek::picture_header h = header_of(r.picture, chunk);
            EXPECT_FALSE(h.unreadable);
            EXPECT_EQ(h.size.width, r.width);
            EXPECT_EQ(h.size.height, r.height);
            EXPECT_EQ(h.orientation, r.orientation);
            // A header that is read in full may still be refused for its size. The sides must be
            // filled in either way, and in these rows the frame's bound is the sole ground for
            // refusal.
            EXPECT_EQ(h.refused(), !vek::frame_within_bound(r.width, r.height));
        }
    }
}

TEST(read_picture_header, a_picture_whose_header_cannot_say_is_unreadable)
{
    // A scan header of length 8, for one component, placed before the frame that should describe
    // it.
    bytes scan_first = jpeg_header(300, 200);
    scan_first = before_frame(scan_first, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
    bytes second_image = before_frame(jpeg_header(300, 200), {0xFF, 0xD8});
    // A segment's length counts its own two bytes, so 2 is the least it can be; with 1 the walk
    // would step back into the length field.
    bytes zero_length = before_frame(jpeg_header(300, 200), {0xFF, 0xFE, 0, 1});
    bytes directory_past_end = tiff_block(false, {{256, short_type, 1, 5}, {257, short_type, 1, 5}});
    // Bytes 4 to 7 hold the directory's offset, low byte first, so it becomes 0x40 = 64. With two
    // entries the block ends at 8 + 2 + 24 + 4 = 38.
    directory_past_end[4] = 0x40;
    struct row {
        const char* what;
        bytes picture;
    };
    // The PNG rows break the format's own pairs: a palette allows at most 8 bits, grey with alpha
    // needs 8 or 16, there is no colour type 5, and interlace is 0 or 1. The ICO's directory takes
    // 6 + 16 = 22 bytes and names 256 bytes at offset 22, of which one is there.
    const row rows[] = {
        {"SOI alone", {0xFF, 0xD8}},
        {"SOI then a megabyte of zeros", [] {
             bytes b(1 << 20, 0);
             b[0] = 0xFF;
             b[1] = 0xD8;
             return b;
         }()},
        {"the scan before any frame", scan_first},
        {"a second SOI", second_image},
        {"a segment length below 2", zero_length},
        {"a frame of no rows (height in DNL)", jpeg_header(100, 0)},
        {"a frame of no columns", jpeg_header(0, 100)},
        {"TIFF whose directory lies past the end", directory_past_end},
        {"TIFF without a width", tiff_block(true, {{257, short_type, 1, 5}}, 4000)},
        {"TIFF of no strips",
         tiff_block(false, {{256, short_type, 1, 5}, {257, short_type, 1, 5}, {273, long_type, 0, 0}})},
        {"BMP without an info header", {'B', 'M', 0, 0}},
        {"GIF without a screen", {'G', 'I', 'F', '8', '9', 'a'}},
        {"GIF without an image", [] {
             bytes b = gif_header(10, 10, 20, 20);
             // Puts the trailer's code over the descriptor's 0x2C, so the GIF ends properly but
             // holds no image.
             b[b.size() - 10] = 0x3B;
             return b;
         }()},
        {"PNG cut inside IHDR", [] {
             bytes b = png_header(5, 5);
             b.resize(22);
             return b;
         }()},
        {"PNG of 16-bit palette entries", png_ihdr(5, 5, 16, 3)},
        {"PNG of 8-bit grey and alpha at 4 bits", png_ihdr(5, 5, 4, 4)},
        {"PNG of an unknown colour type", png_ihdr(5, 5, 8, 5)},
        {"PNG of an unknown interlace", png_ihdr(5, 5, 8, 6, 2)},
        {"ICO whose image is cut", bytes{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 1, 0, 0, 22, 0, 0, 0, 40}},
        {"DDS cut in its header", bytes{'D', 'D', 'S', ' ', 124, 0, 0, 0}},
    };
    // Unreadable must also mean refused, so that a caller who asks refused() alone does not pass
    // such a picture on.
    for (const row& r : rows) {
        const vek::picture_header h = header_of(r.picture);
        EXPECT_TRUE(h.unreadable) << r.what;
        EXPECT_TRUE(h.refused()) << r.what;
    }
    // Bytes of no format read here go to the codecs unread.
    for (const bytes& other : {bytes{}, bytes(100, 7), bytes{'I', 'I', 0xBC, 1, 8, 0, 0, 0}}) {
        // The third sample starts with II as a little-endian TIFF does, but has 0xBC where a TIFF
        // has 42, so the two letters alone must not settle the format. Unlike an unreadable
        // picture, a format of other is not refused.
        EXPECT_EQ(header_of(other).format, vek::picture_format::other);
        EXPECT_FALSE(header_of(other).refused());
    }
}

// Bytes made on request, as many as the test claims, with a record of how
// far they were read.
class made_source : public vek::byte_source {
public:
    // The byte function is a plain pointer, so a lambda given here can capture nothing; a test
    // whose bytes vary from row to row keeps them at namespace scope.
    made_source(uint64_t size, uint8_t (*byte_at)(uint64_t)) : size_(size), byte_at_(byte_at) {}

    // Fills the buffer up to the source's end and returns the count, which is short at the end and
    // 0 beyond it. This lets a test claim gigabytes without holding them.
    size_t read_at(uint64_t offset, uint8_t* buffer, size_t count) override
    {
        size_t n = 0;
        for (; n < count && offset + n < size_; ++n)
            buffer[n] = byte_at_(offset + n);
        read += n;
        // A read that yields nothing does not count as reaching its offset; without the test for n
        // > 0, a try past the end would push furthest beyond the size.
        if (n > 0 && offset + n > furthest)
            furthest = offset + n;
        return n;
    }

    // The sum of bytes served, so a byte read twice counts twice.
    uint64_t read = 0;
    // One past the highest offset served. A reader that skips ahead raises this far more than
    // read, which is why the tests bound the two apart.
    uint64_t furthest = 0;

private:
    uint64_t size_;
    uint8_t (*byte_at_)(uint64_t);
};

TEST(read_picture_header, walks_no_further_than_its_bounds)
{
    struct row {
        const char* what;
        uint64_t size;
        uint8_t (*byte_at)(uint64_t);
        // The cap on the bytes read in total, mostly what the limit in question allows plus two
        // windows for reading ahead.
        uint64_t most_read;
    };
    const row rows[] = {
        {"SOI and 400 MiB of zeros", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t { return at == 0 ? 0xFF : at == 1 ? 0xD8 : 0; },
         vek::jpeg_segments::max_stray_bytes + 2 * vek::source_window::default_chunk},
        {"SOI and comments with stray bytes between them", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t {
             if (at < 2)
                 return at == 0 ? 0xFF : 0xD8;
             // Four bytes of comment with no payload, then four stray bytes, repeated. The stray
             // limit is used up after max_stray_bytes / 4 comments of 8 bytes each, so strays must
             // be summed over the whole walk and not counted anew after each segment.
             const uint8_t comment[8] = {0xFF, 0xFE, 0x00, 0x02, 0, 0, 0, 0};
             return comment[(at - 2) % 8];
         },
         8 * vek::jpeg_segments::max_stray_bytes / 4 + 2 * vek::source_window::default_chunk},
        {"SOI and full segments to 4 GiB", uint64_t(4) << 30,
         [](uint64_t at) -> uint8_t {
             // FF E2 FF FF, then the payload, every 65537 bytes from byte 2.
             if (at < 2)
                 return at == 0 ? 0xFF : 0xD8;
             // A length of 0xFFFF plus the two marker bytes makes a period of 65,537. There are no
             // stray bytes and few segments for the distance, so the limit on the walk itself has
             // to stop this one.
             const uint64_t in = (at - 2) % 65537;
             return in == 0 || in == 2 || in == 3 ? 0xFF : in == 1 ? 0xE2 : 0x20;
         },
         vek::max_header_walk},
        {"SOI and comments with 60 stray bytes after each", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t {
             if (at < 2)
                 return at == 0 ? 0xFF : 0xD8;
             // Four bytes of comment and 60 stray ones make a period of 64. The stray limit falls
             // within at most max_stray_bytes / 60 + 1 periods, the 1 covering the division's
             // remainder.
             const uint64_t in = (at - 2) % 64;
             return in == 0 ? 0xFF : in == 1 ? 0xFE : in == 2 ? 0x00 : in == 3 ? 0x02 : 0x20;
         },
         64 * (vek::jpeg_segments::max_stray_bytes / 60 + 1) + 2 * vek::source_window::default_chunk},
        {"SOI and comments of no payload", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t {
             if (at < 2)
                 return at == 0 ? 0xFF : 0xD8;
             // Comments back to back leave no strays to count and advance 4 bytes at a time, so
             // here the number of segments is what runs out.
             const uint8_t comment[4] = {0xFF, 0xFE, 0x00, 0x02};
             return comment[(at - 2) % 4];
         },
         4 * vek::jpeg_segments::max_segments + 2 * vek::source_window::default_chunk},
        {"SOI and stuffed zeros", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t { return at == 1 ? 0xD8 : at % 2 == 0 ? 0xFF : 0x00; },
         2 * vek::jpeg_segments::max_segments + 2 * vek::source_window::default_chunk},
        {"TIFF whose directory lies at 4 GiB", uint64_t(5) << 30,
         [](uint64_t at) -> uint8_t {
             // The directory's offset is 0xFF000000, 16 MiB short of 4 GiB and well inside the 5
             // GiB source. It is refused for its distance and not for lying past the end, after a
             // single window has been read.
             const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0xFF};
             return at < 8 ? header[at] : 0x01;
         },
         vek::source_window::default_chunk},
    };
    for (const row& r : rows) {
        made_source source(r.size, r.byte_at);
        const vek::picture_header h = vek::read_picture_header(source);
        EXPECT_TRUE(h.unreadable) << r.what;
        // This bound holds for the whole table; most_read below it is the tighter one for each
        // row's own limit.
        EXPECT_LE(source.furthest, vek::max_header_walk) << r.what;
        EXPECT_LE(source.read, r.most_read) << r.what;
    }
}

// An 8 x 8 JPEG up to its first scan's header, then entropy-coded zeros
// to the end of the bytes: SOI, a frame header of the given marker and
// components, and a scan of the first `in_scan` of them.
bytes jpeg_head(uint8_t frame_marker, uint8_t components, uint8_t in_scan)
{
    // The frame's length counts itself, the precision, both sides and the component count, 8
    // bytes, plus 3 a component: 11 for grey and 17 for colour. Quantisation and Huffman tables
    // are left out, since the test expects the header to be readable without them.
    bytes j = {0xFF, 0xD8, 0xFF, frame_marker, 0, uint8_t(8 + 3 * components), 8, 0, 8, 0, 8, components};
    for (uint8_t c = 1; c <= components; ++c)
        j.insert(j.end(), {c, 0x11, 0});
    // The scan's length is 2 for itself, 1 for the count, 2 a component and 3 for the closing
    // fields: 8 for one component, 12 for three.
    j.insert(j.end(), {0xFF, 0xDA, 0, uint8_t(6 + 2 * in_scan), in_scan});
    for (uint8_t c = 1; c <= in_scan; ++c)
        j.insert(j.end(), {c, 0});
    j.insert(j.end(), {0, 63, 0});
    return j;
}

// Kept at namespace scope because made_source takes a plain function pointer. A row must set it
// before its source is read, and it must not change during the read.
bytes made_head;  // what made_head_then_zeros serves before its zeros

uint8_t made_head_then_zeros(uint64_t at) { return at < made_head.size() ? made_head[size_t(at)] : 0; }

// A sequential frame whose first scan holds every component is that scan
// alone: the decoder makes rows as it reads it, and the header reader
// looks no further. Scans of a progressive frame, or of a sequential one
// scanned a component at a time, are walked: each is a pass.
TEST(read_picture_header, a_sequential_jpeg_is_its_first_scan)
{
    struct row {
        const char* what;
        uint8_t frame_marker;
        uint8_t components;
        uint8_t in_scan;
        // Whether the reader has to go on past the first scan's header in search of more scans.
        bool walked;
    };
    const row rows[] = {
        {"baseline grey", 0xC0, 1, 1, false},
        {"baseline colour, interleaved", 0xC0, 3, 3, false},
        {"extended colour, interleaved", 0xC1, 3, 3, false},
        {"baseline colour, a component a scan", 0xC0, 3, 1, true},
        {"progressive grey", 0xC2, 1, 1, true},
    };
    // 8 MiB of zeros hold no marker, so a walk over them runs to the very end, while a reader that
    // stops at the first scan stays within the first windows.
    const uint64_t size = uint64_t(8) << 20;
    for (const row& r : rows) {
        made_head = jpeg_head(r.frame_marker, r.components, r.in_scan);
        made_source source(size, made_head_then_zeros);
        const vek::picture_header h = vek::read_picture_header(source);
        EXPECT_FALSE(h.unreadable) << r.what;
        // One pass in both cases: the bytes hold a single scan header, even where three components
        // would call for more scans.
        EXPECT_EQ(h.passes, 1u) << r.what;
        // made_source clips reads at its size, so a full walk ends at exactly that offset.
        if (r.walked)
            EXPECT_EQ(source.furthest, size) << r.what;
        else
            EXPECT_LE(source.furthest, 2 * vek::source_window::default_chunk) << r.what;
    }
}

// A TIFF's first directory far past the walk's bound: followed when the
// caller says the bytes there cost no more than the first ones, with one
// read where it lies; refused otherwise, without reading that far.
TEST(read_picture_header, follows_a_far_tiff_directory_within_its_reach)
{
    // 300 MiB is 0x12C00000, stored low byte first as 00 00 C0 12 in the header below. The 64
    // bytes after it leave room for the directory's 2 + 3 * 12 = 38.
    constexpr uint64_t directory = uint64_t(300) << 20;
    constexpr uint64_t size = directory + 64;
    const auto far_tiff = [](uint64_t at) -> uint8_t {
        static const uint8_t header[8] = {'I', 'I', 42, 0, 0x00, 0x00, 0xC0, 0x12};  // 300 MiB
        // Three entries of 12 bytes, each a tag, a type, a count and a value, low byte first:
        // 0x100 is the width as a LONG, 0x101 the height as a LONG and 0x112 the orientation as a
        // SHORT. For instance 0x88, 0x13 is 0x1388 = 5000.
        static const uint8_t ifd[2 + 3 * 12] = {3,   0, 0x00, 1, 4, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0,   // 5000
                                                0x01, 1, 4,   0, 1, 0, 0, 0, 0xB8, 0x0B, 0, 0,           // 3000
                                                0x12, 1, 3,   0, 1, 0, 0, 0, 6,    0,    0, 0};          // 6
        if (at < sizeof header)
            return header[at];
        if (at >= directory && at - directory < sizeof ifd)
            return ifd[at - directory];
        return 0x01;
    };
    struct row {
        const char* what;
        uint64_t source_size;
        // An offset the directory's entries must end within: a reach of directory + 38 finds them,
        // and a reach of directory, where they begin, does not.
        uint64_t reach;
        bool found;
    };
    // The last row allows any distance but ends the source where the directory would begin, so a
    // generous reach must not turn missing bytes into a found directory.
    const row rows[] = {
        {"the walk's bound", size, vek::max_header_walk, false},
        {"any distance", size, vek::any_directory_reach, true},
        {"just past the directory", size, directory + 2 + 3 * 12, true},
        {"short of the directory", size, directory, false},
        {"any distance, the bytes ending before it", directory, vek::any_directory_reach, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        made_source source(r.source_size, far_tiff);
        const vek::picture_header h = vek::read_picture_header(source, vek::source_window::default_chunk, r.reach);
        EXPECT_EQ(h.unreadable, !r.found);
        if (r.found) {
            EXPECT_EQ(h.size.width, 5000u);
            EXPECT_EQ(h.size.height, 3000u);
            EXPECT_EQ(h.orientation, 6);
        }
        // The bytes before the directory are never read, however far it lies.
        EXPECT_LE(source.read, 2 * vek::source_window::default_chunk);
    }
}

TEST(source_window, serves_any_read_as_the_bytes_hold_it)
{
    bytes b(1000);
    // Values stay below 0xAB, so that byte occurs nowhere until it is planted for the search.
    // Adding i / 256 shifts the pattern, which otherwise repeats after 171 bytes, so a read from
    // the wrong place is likelier to show.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t((i * 7 + i / 256) % 0xAB);
    for (const size_t chunk : {size_t(1), size_t(3), size_t(64), size_t(4096)}) {
        vek::memory_byte_source source(b.data(), b.size());
        // The window is limited to 900 of the 1000 bytes, so the bytes past the limit exist in the
        // source but must not be served.
        vek::source_window window(source, 900, chunk);
        // Forwards, backwards, across the limit and past the end.
        for (const uint64_t at : {0, 500, 3, 899, 898, 62, 63, 64, 850, 900, 5000}) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk << " at " << at);
            // Asks for 100 bytes even where the chunk is 1, 3 or 64: a request larger than the
            // chunk must still come back whole and in one piece.
            const vek::byte_reader got = window.at(at, 100);
            // At 850 this gives 50, at 899 it gives 1, and at 900 or 5000 it gives 0. The
            // comparison comes first because 900 - at is unsigned and would wrap for 5000.
            const size_t expected = at >= 900 ? 0 : size_t(std::min<uint64_t>(100, 900 - at));
            // Fatal on a mismatch, since the loop below indexes by the size that was returned.
            ASSERT_EQ(got.size(), expected);
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got.data()[i], b[size_t(at) + i]);
        }
        // One mark inside the window's limit of 900 and one beyond it.
        b[700] = 0xAB;
        b[950] = 0xAB;
        uint64_t found = 0;
        // A new source and window, so that nothing read before the marks were planted can answer
        // the search.
        vek::memory_byte_source changed(b.data(), b.size());
        vek::source_window search(changed, 900, chunk);
        // The end of 5000 lies past the limit and is no error; the search covers what there is and
        // stops at 700.
        EXPECT_TRUE(search.find(600, 5000, 0xAB, found));
        EXPECT_FALSE(search.find(600, 700, 0xAB, found)) << "the end comes first";
        // Still 700 after the failed search, which must leave the caller's variable as it was.
        EXPECT_EQ(found, 700u);
        EXPECT_FALSE(search.find(701, 5000, 0xAB, found)) << "the one at 950 lies past the limit";
        // Puts the pattern back, as the next chunk size runs over the same bytes and relies on
        // 0xAB being absent.
        b[700] = uint8_t((700 * 7 + 700 / 256) % 0xAB);
        b[950] = uint8_t((950 * 7 + 950 / 256) % 0xAB);
    }
}

// A TIFF of these entries whose bits per sample, three SHORTs, lie after
// its directory.
bytes tiff_with_bits(std::vector<tiff_entry> entries, uint16_t bits)
{
    // Header, entry count, entries and the offset of the next directory. The + 1 is for the entry
    // added below, so this must be worked out first: with three entries passed in it is 8 + 2 + 48
    // + 4 = 62.
    const uint32_t after = uint32_t(8 + 2 + 12 * (entries.size() + 1) + 4);
    // Three SHORTs take 6 bytes and do not fit an entry's 4-byte value, so the entry holds their
    // offset.
    entries.push_back({258, short_type, 3, after});
    // TIFF wants the entries in ascending order of tag, and 258 was added at the end.
    std::sort(entries.begin(), entries.end(), [](const tiff_entry& a, const tiff_entry& b) { return a.tag < b.tag; });
    bytes b = tiff_block(false, entries);
    // Appended straight after the block, so the offset above is right as long as tiff_block ends
    // with its directory.
    for (int i = 0; i < 3; ++i)
        put16(b, false, bits);
    return b;
}

// An ICO whose one entry holds the picture.
bytes ico_of(const bytes& picture)
{
    // The two side bytes of the entry are 0, so a test that expects 64 by 48 shows that the sides
    // come from the picture held and not from the entry. The directory takes 6 + 16 = 22 bytes,
    // the offset written below.
    bytes b = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    put32(b, false, uint32_t(picture.size()));
    put32(b, false, 22);
    b.insert(b.end(), picture.begin(), picture.end());
    return b;
}

// Builds a DDS header with no pixels. fourcc must point to at least four characters, as exactly
// four are copied.
bytes dds_of(uint32_t width, uint32_t height, const char* fourcc, uint32_t dxgi_format = 0)
{
    bytes b = {'D', 'D', 'S', ' '};
    put32(b, false, 124);
    put32(b, false, 0x1007);
    // The height comes before the width in this format, at offsets 12 and 16.
    put32(b, false, height);
    put32(b, false, width);
    // The pixel format block starts at 76: its size, its flags and then the four-character code at
    // 84.
    b.resize(76, 0);
    put32(b, false, 32);
    put32(b, false, 4);
    b.insert(b.end(), fourcc, fourcc + 4);
    // The magic and the 124-byte header end at 128. The 20 bytes from there to 148 are the
    // extended header that the code DX10 announces.
    b.resize(128, 0);
    put32(b, false, dxgi_format);
    put32(b, false, 3);
    b.resize(148, 0);
    return b;
}

bytes tga_of(uint16_t width, uint16_t height, uint8_t type, uint8_t depth)
{
    // There is no signature to go by: the header is 18 bytes with the type at offset 2, the sides
    // at 12 and 14, and the depth at 16.
    bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, false, width);
    put16(b, false, height);
    b.insert(b.end(), {depth, 0});
    b.resize(b.size() + 64, 0);
    return b;
}

// What each codec holds once created, as measured under the platform's
// codecs: the frame in its own pixel format, every GIF frame, one TIFF strip.
TEST(read_picture_header, states_what_the_codec_will_hold)
{
    const bytes key = {0, 1};
    struct row {
        const char* what;
        bytes picture;
        vek::picture_format format;
        // Bytes held, with rows rounded as the format stores them: 9 pixels of 1 bit take 2 bytes
        // in a PNG, while a BMP row of 33 such pixels takes 5, rounded up to 8. For a TIFF the
        // largest strip counts once and the overhead once a strip: 50 pixels at 6 bits make 38
        // bytes a row, 152 for 4 rows, plus 10 overheads.
        uint64_t held;
        // How often the decoder goes over the picture: 7 for an interlaced PNG, the frames of a
        // GIF, the scans of a JPEG, the strips or tiles of a TIFF. Tiles of 16 over 50 by 40 make
        // 4 * 3 = 12.
        uint64_t passes;
    };
    // A colour key widens the pixels, as transparency needs an alpha channel: RGB goes from 3
    // bytes to 4, and from 6 to 8 at 16 bits. A transparent palette stays at one byte a pixel.
    const row rows[] = {
        {"PNG RGBA", png_ihdr(3, 2, 8, 6), vek::picture_format::png, 3 * 2 * 4, 1},
        {"PNG RGBA, 16 bits, interlaced", png_ihdr(3, 2, 16, 6, 1), vek::picture_format::png, 3 * 2 * 8, 7},
        {"PNG RGB", png_ihdr(100, 10, 8, 2), vek::picture_format::png, 100 * 10 * 3, 1},
        {"PNG RGB with a colour key", png_ihdr(100, 10, 8, 2, 0, {{"tRNS", {0, 1, 0, 2, 0, 3}}}),
         vek::picture_format::png, 100 * 10 * 4, 1},
        {"PNG RGB, 16 bits, with a colour key", png_ihdr(100, 10, 16, 2, 0, {{"tRNS", {0, 1, 0, 2, 0, 3}}}),
         vek::picture_format::png, 100 * 10 * 8, 1},
        {"PNG grey", png_ihdr(100, 10, 8, 0), vek::picture_format::png, 100 * 10, 1},
        {"PNG grey, 16 bits", png_ihdr(100, 10, 16, 0), vek::picture_format::png, 100 * 10 * 2, 1},
        {"PNG grey with a colour key after text", png_ihdr(100, 10, 8, 0, 0, {{"tEXt", bytes(30, 'a')}, {"tRNS", key}}),
         vek::picture_format::png, 100 * 10 * 4, 1},
        {"PNG grey and alpha", png_ihdr(100, 10, 8, 4), vek::picture_format::png, 100 * 10 * 4, 1},
        {"PNG palette of 1 bit, rows of whole bytes", png_ihdr(9, 10, 1, 3, 0, {{"PLTE", bytes(6, 0)}}),
         vek::picture_format::png, 2 * 10, 1},
        {"PNG palette of 8 bits", png_ihdr(9, 10, 8, 3, 0, {{"PLTE", bytes(6, 0)}, {"tRNS", {0}}}),
         vek::picture_format::png, 9 * 10, 1},
        {"BMP 24-bit, rows of four bytes", hand_made::bmp_header(5, 3, 24), vek::picture_format::bmp, 16 * 3, 1},
        {"BMP 32-bit, top-down", hand_made::bmp_header(5, -3, 32), vek::picture_format::bmp, 20 * 3, 1},
        {"BMP 1-bit", hand_made::bmp_header(33, 2, 1), vek::picture_format::bmp, 8 * 2, 1},
        {"BMP run-length, decoded to 32 bits", hand_made::rle8_bmp(100, 100, 0), vek::picture_format::bmp,
         100 * 100 * 4, 1},
        {"BMP core header", hand_made::bmp_header(5, 3, 8, 12), vek::picture_format::bmp, 8 * 3, 1},
        {"GIF, every frame", picture_bombs::gif_of_zeros({{10, 10}, {20, 5}, {1, 1}}), vek::picture_format::gif,
         100 + 100 + 1 + 3 * vek::gif_frame_overhead, 3},
        {"GIF with a comment of three blocks", gif_header(10, 10, 40, 30), vek::picture_format::gif,
         40 * 30 + vek::gif_frame_overhead + 3 * vek::gif_block_overhead, 1},
        {"JPEG grey, one scan", with_segments(jpeg_header(300, 200), {}), vek::picture_format::jpeg, 300 * 200,
         1},
        {"JPEG progressive, every scan counted", picture_bombs::progressive_jpeg(64, 32, 5),
         vek::picture_format::jpeg, 64 * 32, 7},
        {"JPEG in colour", [] {
             bytes b = picture_bombs::progressive_jpeg(64, 32, 0);
             // SOF2 of three components.
             const bytes colour = {0xFF, 0xC2, 0, 17, 8, 0, 32, 0, 64, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
             // The frame header follows SOI, 2 bytes, and the quantisation table, 5 + 64 = 69. The
             // grey one is 13 bytes long and gives way to the 19 of three components, so a change
             // to the segments progressive_jpeg writes first would move this offset.
             const size_t at = 2 + 69;
             b.erase(b.begin() + at, b.begin() + at + 13);
             b.insert(b.begin() + at, colour.begin(), colour.end());
             return b;
         }(),
         vek::picture_format::jpeg, 64 * 32 * 3, 2},
        {"TIFF, one strip of 8-bit RGB",
         tiff_with_bits({{256, short_type, 1, 50}, {257, short_type, 1, 40}, {277, short_type, 1, 3}}, 8),
         vek::picture_format::tiff, 50 * 40 * 3 + vek::tiff_strip_overhead, 1},
        {"TIFF, strips of 4 rows at 16 bits",
         tiff_with_bits({{256, short_type, 1, 50}, {257, short_type, 1, 40}, {273, long_type, 10, 500},
                         {277, short_type, 1, 3}, {278, short_type, 1, 4}},
                        16),
         vek::picture_format::tiff, 50 * 4 * 6 + 10 * vek::tiff_strip_overhead, 10},
        {"TIFF, strips of 4 rows at 2 bits a sample",
         tiff_with_bits({{256, short_type, 1, 50}, {257, short_type, 1, 40}, {273, long_type, 10, 500},
                         {277, short_type, 1, 3}, {278, short_type, 1, 4}},
                        2),
         vek::picture_format::tiff, (50 * 6 + 7) / 8 * 4 + 10 * vek::tiff_strip_overhead, 10},
        {"TIFF, tiles of 16 x 16, bilevel",
         tiff_block(false, {{256, short_type, 1, 50}, {257, short_type, 1, 40}, {322, short_type, 1, 16},
                            {323, short_type, 1, 16}, {324, long_type, 12, 500}}),
         vek::picture_format::tiff, 2 * 16 + 12 * vek::tiff_strip_overhead, 12},
        {"TIFF, JPEG-compressed, as RGBA",
         tiff_with_bits({{256, short_type, 1, 50}, {257, short_type, 1, 40}, {259, short_type, 1, 7},
                         {277, short_type, 1, 3}},
                        8),
         vek::picture_format::tiff, 50 * 40 * 4 + vek::tiff_strip_overhead, 1},
        {"ICO holding a PNG, copied to 32 bits", ico_of(png_ihdr(64, 48, 8, 2)), vek::picture_format::ico,
         64 * 48 * 3 + 64 * 48 * 4, 1},
        {"ICO holding a BMP of colour and mask rows", ico_of([] {
             // An ICO's bitmap states twice its height, 64 for 32 rows, because the mask's rows
             // follow the colour's; it also goes without the 14-byte file header. The expected
             // bytes are 32 * 32 of colour, 4 * 32 of mask and 32 * 32 * 4 for the copy.
             const bytes bmp = hand_made::bmp_header(32, 64, 8);
             return bytes(bmp.begin() + 14, bmp.end());
         }()),
         vek::picture_format::ico, 32 * 32 + 4 * 32 + 32 * 32 * 4, 1},
        {"TGA, expanded to 32 bits", tga_of(300, 200, 2, 24), vek::picture_format::tga, 300 * 200 * 4, 1},
        {"TGA run-length", tga_of(300, 200, 10, 16), vek::picture_format::tga, 300 * 200 * 4, 1},
        {"DDS of blocks, decoded to 32 bits", dds_of(256, 128, "DXT1"), vek::picture_format::dds,
         256 * 128 * 4, 1},
        {"DDS of 128-bit pixels", dds_of(256, 128, "DX10", 2), vek::picture_format::dds, 256 * 128 * 16, 1},
    };
    for (const row& r : rows) {
        // A window of a byte moves at every read, a TIFF's values included.
        for (const size_t chunk : {size_t(1), size_t(5), vek::source_window::default_chunk}) {
            SCOPED_TRACE(testing::Message() << r.what << ", chunk " << chunk);
            const vek::picture_header h = header_of(r.picture, chunk);
            EXPECT_EQ(h.format, r.format);
            EXPECT_FALSE(h.refused());
            EXPECT_EQ(h.held_bytes, r.held);
            EXPECT_EQ(h.passes, r.passes);
        }
    }
}

// Limits no real picture comes near, one past each refused and each
// reached still read.
TEST(read_picture_header, refuses_more_work_than_any_real_picture)
{
    const auto frames = [](uint64_t count) {
        return picture_bombs::gif_of_zeros(std::vector<picture_bombs::gif_frame>(size_t(count), {1, 1}));
    };
    // One row a strip, so the height equals the number of strips. The offset 500 lies past the end
    // of this small block, yet the picture must count as readable: the number of strips is judged,
    // not their contents.
    const auto strips = [](uint32_t count) {
        return tiff_block(false, {{256, short_type, 1, 8}, {257, long_type, 1, count}, {273, long_type, count, 500},
                                  {278, short_type, 1, 1}});
    };
    struct row {
        const char* what;
        bytes picture;
        bool refused;
    };
    // progressive_jpeg writes two scans besides the refinements, hence the - 2 that lands exactly
    // on the limit. 16384 by 16384 is 2^28 pixels: 16 scans of them, 2^32 pixels in all, must pass
    // and one scan more must not.
    const row rows[] = {
        {"JPEG of the most scans", picture_bombs::progressive_jpeg(64, 64, int(vek::max_jpeg_scans) - 2), false},
        {"JPEG of a scan more", picture_bombs::progressive_jpeg(64, 64, int(vek::max_jpeg_scans) - 1), true},
        {"JPEG of 2^28 pixels and 16 scans", picture_bombs::progressive_jpeg(16384, 16384, 14), false},
        {"JPEG of 2^28 pixels and 17 scans", picture_bombs::progressive_jpeg(16384, 16384, 15), true},
        {"GIF of the most frames", frames(vek::max_gif_frames), false},
        {"GIF of a frame more", frames(vek::max_gif_frames + 1), true},
        {"GIF of the most comment blocks", picture_bombs::gif_of_zeros({{1, 1}}, vek::max_gif_extension_blocks),
         false},
        {"GIF of a comment block more", picture_bombs::gif_of_zeros({{1, 1}}, vek::max_gif_extension_blocks + 1),
         true},
        {"TIFF of the most strips", strips(uint32_t(vek::max_tiff_strips)), false},
        {"TIFF of a strip more", strips(uint32_t(vek::max_tiff_strips) + 1), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const vek::picture_header h = header_of(r.picture);
        // Being beyond the limits is a finding of its own: the header was understood, so
        // unreadable stays false and beyond_limits alone brings the refusal.
        EXPECT_FALSE(h.unreadable);
        EXPECT_EQ(h.beyond_limits, r.refused);
        EXPECT_EQ(h.refused(), r.refused);
    }
    // The walk ends at the limit: of a comment of 400 MiB of one-byte
    // blocks, little more than the blocks counted is read.
    made_source comment(uint64_t(400) << 20, [](uint64_t at) -> uint8_t {
        // Signature, a 1 by 1 screen, the flags of a four-colour table with its 12 bytes, and the
        // opening of a comment: 6 + 4 + 3 + 12 + 2 = 27 bytes.
        static const uint8_t start[27] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 0, 0,
                                          0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0x21, 0xFE};
        // After the start come pairs of a length of 1 and one byte, with no 0 to end the comment.
        // Two bytes a block is where the bound on the bytes read comes from.
        return at < sizeof start ? start[at] : (at - sizeof start) % 2 == 0 ? 1 : 'x';
    });
    const vek::picture_header h = vek::read_picture_header(comment);
    EXPECT_TRUE(h.beyond_limits);
    EXPECT_LE(comment.read, 2 * vek::max_gif_extension_blocks + 2 * vek::source_window::default_chunk);
}

// A GIF's blocks and a JPEG's scans are walked whatever their distance
// from the start, one step per block or marker: as far as the codec reads.
TEST(read_picture_header, walks_every_frame_and_scan_to_the_end)
{
    // Twenty frames of 1024 x 1024 put the last well past the header walk.
    const bytes gif = picture_bombs::gif_of_zeros(std::vector<picture_bombs::gif_frame>(20, {1024, 1024}));
    ASSERT_GT(gif.size(), size_t(0));
    const vek::picture_header g = header_of(gif);
    EXPECT_EQ(g.passes, 20u);
    // Each frame is 1024 * 1024 = 2^20 pixels at a byte apiece, and all twenty are counted as held
    // at once.
    EXPECT_EQ(g.held_bytes, 20 * (uint64_t(1) << 20) + 20 * vek::gif_frame_overhead);
    // Scans after 20 MiB of other segments.
    bytes jpeg = picture_bombs::progressive_jpeg(64, 64, 3);
    const size_t last_scan = jpeg.size() - 2 - 10 - 4;
    bytes filler;
    // Each comment is 4 + 0xFFFD = 65,537 bytes, as the length 0xFFFF includes its own two. 330 of
    // them make 21,627,210 bytes, a little over 20 MiB.
    for (int i = 0; i < 330; ++i)
        filler.insert(filler.end(), {0xFF, 0xFE, 0xFF, 0xFF}), filler.resize(filler.size() + 0xFFFD, 0x20);
    jpeg.insert(jpeg.begin() + ptrdiff_t(last_scan), filler.begin(), filler.end());
    ASSERT_GT(jpeg.size(), size_t(vek::max_header_walk));
    // The DC scan, the first AC scan and three refinements, one of which starts beyond the filler.
    EXPECT_EQ(header_of(jpeg).passes, 5u);
    // Stuffed zeros, restarts and fill bytes inside a scan are no markers.
    bytes stuffed = picture_bombs::progressive_jpeg(64, 64, 0);
    // Goes before the two bytes of the end marker, into the last scan's data: a stuffed zero, the
    // restart 0xD3 and the restart 0xD4 after a fill byte. None of these ends the scan, so the
    // count stays at 2.
    stuffed.insert(stuffed.end() - 2, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0xFF, 0xFF, 0xD4, 0x56});
    EXPECT_EQ(header_of(stuffed).passes, 2u);
    // A true scan header in the same place, to show that the walk still sees one after the bytes
    // it has just passed over.
    stuffed.insert(stuffed.end() - 2, {0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 63, 0x10});
    EXPECT_EQ(header_of(stuffed).passes, 3u);
}

}  // namespace
