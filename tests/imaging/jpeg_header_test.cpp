/*
 * Checks the walk over a JPEG's markers: how it finds the frame, how far into the input it reads,
 * and how it counts scans and limits their work. Several tests hand a table of made pictures to a
 * shared checker. Where the distance read is what matters, a function of the offset gives each
 * byte, so an input can be as long as 4 GiB. The scan tests build on progressive_jpeg, whose
 * result has two scans more than its third argument, and edit it at fixed distances from its start
 * or end.
 */
#include "imaging/jpeg_header.h"

#include "imaging/jpeg_segments.h"
#include "tests/imaging/header_fixtures.h"
#include "tests/imaging/picture_bombs.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

TEST(jpeg_header, walks_to_the_frame_as_a_decoder_does)
{
    // Three segments of 65537 bytes come to 196611, just over 192 KiB (196608), so the frame lies
    // past that mark. The Exif segment sits between the second and the third, and its orientation
    // 6 must survive the rest of the walk.
    const bytes far_frame = with_segments(jpeg_header(7000, 5000), {full_segment(0xE2), full_segment(0xE2),
                                                                      exif_segment(orientation_block(false, 6)),
                                                                      full_segment(0xED)});
    expect_oriented({
        {"a stray byte before the frame", before_frame(jpeg_header(20000, 20000), {0x00}), 20000, 20000, 1},
        {"stray bytes that look like a length", before_frame(jpeg_header(300, 200), {0x12, 0x34, 0xC0}), 300,
         200, 1},
        {"fill bytes", before_frame(jpeg_header(300, 200), {0xFF, 0xFF, 0xFF}), 300, 200, 1},
        {"a stuffed zero", before_frame(jpeg_header(300, 200), {0xFF, 0x00}), 300, 200, 1},
        {"a restart marker", before_frame(jpeg_header(300, 200), {0xFF, 0xD3}), 300, 200, 1},
        {"the frame past 192 KiB, Exif before it", far_frame, 7000, 5000, 6},
    });
}

TEST(jpeg_header, a_jpeg_whose_header_cannot_say_is_unreadable)
{
    bytes scan_first = jpeg_header(300, 200);
    // A whole SOS segment for one component: the marker, then a length of 8 that counts itself and
    // the six bytes after it. It is well formed, so only its place ahead of the frame makes the
    // picture unreadable.
    scan_first = before_frame(scan_first, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
    bytes second_image = before_frame(jpeg_header(300, 200), {0xFF, 0xD8});
    // A segment's length counts its own two bytes, so 1 is impossible; a step of that size would
    // land inside the length field.
    bytes zero_length = before_frame(jpeg_header(300, 200), {0xFF, 0xFE, 0, 1});
    expect_unreadable(vek::picture_format::jpeg, {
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
    });
}

TEST(jpeg_header, walks_no_further_than_its_bounds)
{
    // The last value in each row is the furthest the walk may read. Two chunks are allowed on top
    // where the limit is a count of stray bytes or segments, since reading goes by chunks and may
    // pass the byte where the walk stops. The stuffed zeros of the last row count against
    // max_segments at two bytes each.
    expect_bounded_walks({
        {"SOI and 400 MiB of zeros", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t { return at == 0 ? 0xFF : at == 1 ? 0xD8 : 0; },
         vek::jpeg_segments::max_stray_bytes + 2 * vek::source_window::default_chunk},
        {"SOI and comments with stray bytes between them", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t {
             if (at < 2)
                 return at == 0 ? 0xFF : 0xD8;
             // Each period of 8 bytes is an empty comment and 4 stray zeros, so the stray limit is
             // used up after max_stray_bytes / 4 periods. Stray bytes must add up across segments:
             // a count that restarted at each marker would never pass 4.
             const uint8_t comment[8] = {0xFF, 0xFE, 0x00, 0x02, 0, 0, 0, 0};
             return comment[(at - 2) % 8];
         },
         8 * vek::jpeg_segments::max_stray_bytes / 4 + 2 * vek::source_window::default_chunk},
        {"SOI and full segments to 4 GiB", uint64_t(4) << 30,
         [](uint64_t at) -> uint8_t {
             // FF E2 FF FF, then the payload, every 65537 bytes from byte 2.
             if (at < 2)
                 return at == 0 ? 0xFF : 0xD8;
             // A period is the two marker bytes and the 65535 that the length FF FF states. No
             // stray byte falls between segments, so the limit on the whole walk is the one
             // tested.
             const uint64_t in = (at - 2) % 65537;
             return in == 0 || in == 2 || in == 3 ? 0xFF : in == 1 ? 0xE2 : 0x20;
         },
         vek::max_header_walk},
        {"SOI and comments with 60 stray bytes after each", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t {
             if (at < 2)
                 return at == 0 ? 0xFF : 0xD8;
             // Four bytes of comment and 60 stray bytes make a period of 64. The bound adds one
             // period because max_stray_bytes / 60 rounds down.
             const uint64_t in = (at - 2) % 64;
             return in == 0 ? 0xFF : in == 1 ? 0xFE : in == 2 ? 0x00 : in == 3 ? 0x02 : 0x20;
         },
         64 * (vek::jpeg_segments::max_stray_bytes / 60 + 1) + 2 * vek::source_window::default_chunk},
        {"SOI and comments of no payload", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t {
             if (at < 2)
                 return at == 0 ? 0xFF : 0xD8;
             // With neither payload nor stray bytes, the segment count is what stops this walk, at
             // four bytes a segment.
             const uint8_t comment[4] = {0xFF, 0xFE, 0x00, 0x02};
             return comment[(at - 2) % 4];
         },
         4 * vek::jpeg_segments::max_segments + 2 * vek::source_window::default_chunk},
        {"SOI and stuffed zeros", uint64_t(400) << 20,
         [](uint64_t at) -> uint8_t { return at == 1 ? 0xD8 : at % 2 == 0 ? 0xFF : 0x00; },
         2 * vek::jpeg_segments::max_segments + 2 * vek::source_window::default_chunk},
    });
}

// A sequential frame whose first scan holds every component is that scan
// alone: the decoder makes rows as it reads it, and the header reader
// looks no further. Scans of a progressive frame, or of a sequential one
// scanned a component at a time, are walked: each is a pass.
TEST(jpeg_header, a_sequential_jpeg_is_its_first_scan)
{
    struct row {
        const char* what;
        uint8_t frame_marker;
        uint8_t components;
        uint8_t in_scan;
        bool walked;
    };
    // The last row has its one component in the first scan, as baseline grey does, yet is walked:
    // the progressive marker 0xC2 decides it. In the row before, the scan holds one component of
    // three, so others must follow.
    const row rows[] = {
        {"baseline grey", 0xC0, 1, 1, false},
        {"baseline colour, interleaved", 0xC0, 3, 3, false},
        {"extended colour, interleaved", 0xC1, 3, 3, false},
        {"baseline colour, a component a scan", 0xC0, 3, 1, true},
        {"progressive grey", 0xC2, 1, 1, true},
    };
    const uint64_t size = uint64_t(8) << 20;
    for (const row& r : rows) {
        // The source is given only a function, so the head reaches it through made_head, which has
        // to be set before anything is read.
        made_head = jpeg_head(r.frame_marker, r.components, r.in_scan);
        made_source source(size, made_head_then_zeros);
        const vek::picture_header h = vek::read_picture_header(source);
        EXPECT_FALSE(h.unreadable) << r.what;
        EXPECT_EQ(h.passes, 1u) << r.what;
        // Only zeros follow the head, so a walk looking for another marker runs to the very end of
        // the 8 MiB, while a reader content with the first scan stays within two chunks.
        if (r.walked)
            EXPECT_EQ(source.furthest, size) << r.what;
        else
            EXPECT_LE(source.furthest, 2 * vek::source_window::default_chunk) << r.what;
    }
}

// What the JPEG decoder holds: a byte a component; every scan counted.
TEST(jpeg_header, states_what_the_codec_will_hold)
{
    expect_held(vek::picture_format::jpeg, {
        {"JPEG grey, one scan", with_segments(jpeg_header(300, 200), {}), 300 * 200, 1},
        {"JPEG progressive, every scan counted", picture_bombs::progressive_jpeg(64, 32, 5), 64 * 32, 7},
        {"JPEG in colour", [] {
             bytes b = picture_bombs::progressive_jpeg(64, 32, 0);
             // SOF2 of three components.
             const bytes colour = {0xFF, 0xC2, 0, 17, 8, 0, 32, 0, 64, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
             // The grey frame segment starts here and takes 13 bytes: marker, length, precision,
             // height, width, count and three bytes for its component. Two more components make
             // the new one 19 bytes, so it is erased and inserted, not overwritten.
             const size_t at = 2 + 69;
             b.erase(b.begin() + at, b.begin() + at + 13);
             b.insert(b.begin() + at, colour.begin(), colour.end());
             return b;
         }(),
         64 * 32 * 3, 2},
    });
}

// Limits no real JPEG comes near, one past each refused and each reached
// still read.
TEST(jpeg_header, refuses_more_work_than_any_real_jpeg)
{
    // Taking 2 from a limit gives a picture of exactly that many scans, and taking 1 gives one too
    // many. The 64 x 64 rows test the scan count alone; the larger ones test pixels times scans.
    // So 6000 x 4000 with 20 scans, 480 million, is read, while 2^28 pixels with 4 scans, 2^30, is
    // refused.
    expect_limits(vek::picture_format::jpeg, {
        {"JPEG of the most scans", picture_bombs::progressive_jpeg(64, 64, int(vek::max_jpeg_scans) - 2), false},
        {"JPEG of a scan more", picture_bombs::progressive_jpeg(64, 64, int(vek::max_jpeg_scans) - 1), true},
        {"JPEG of 2^28 pixels and the most scans",
         picture_bombs::progressive_jpeg(16384, 16384, int(vek::max_jpeg_scan_pixels >> 28) - 2), false},
        {"JPEG of 2^28 pixels and a scan more",
         picture_bombs::progressive_jpeg(16384, 16384, int(vek::max_jpeg_scan_pixels >> 28) - 1), true},
        {"a 6000 x 4000 photo of 20 scans", picture_bombs::progressive_jpeg(6000, 4000, 18), false},
        // Seconds under Wine's decoder (bench/codec_bench): 4.9 s and 1.6 s.
        {"a grey 6552 x 6552 frame of 100 scans", picture_bombs::progressive_jpeg(6552, 6552, 98), true},
        {"2^28 pixels of 4 scans", picture_bombs::progressive_jpeg(16384, 16384, 2), true},
        {"a grey 6552 x 6552 frame of the most scans",
         picture_bombs::progressive_jpeg(6552, 6552, int(vek::max_jpeg_scan_pixels / (6552 * 6552)) - 2), false},
        {"a grey 6552 x 6552 frame of a scan more",
         picture_bombs::progressive_jpeg(6552, 6552, int(vek::max_jpeg_scan_pixels / (6552 * 6552)) - 1), true},
    });
}

// A JPEG's scans are walked whatever their distance from the start, one
// step per marker: as far as the codec reads.
TEST(jpeg_header, walks_every_scan_to_the_end)
{
    // Scans after 20 MiB of other segments.
    bytes jpeg = picture_bombs::progressive_jpeg(64, 64, 3);
    // Counted back from the end: two bytes of EOI, ten of the last SOS and four of its data. The
    // filler must go in exactly at that SOS, or it would split the scan.
    const size_t last_scan = jpeg.size() - 2 - 10 - 4;
    bytes filler;
    // Each comment takes 65537 bytes: the marker, the length FF FF and 0xFFFD of payload. 330 of
    // them make 21627210 bytes, a little over 20 MiB.
    for (int i = 0; i < 330; ++i)
        filler.insert(filler.end(), {0xFF, 0xFE, 0xFF, 0xFF}), filler.resize(filler.size() + 0xFFFD, 0x20);
    jpeg.insert(jpeg.begin() + ptrdiff_t(last_scan), filler.begin(), filler.end());
    // Without this the count below would prove nothing: the last scan has to lie beyond
    // max_header_walk. A walk that stopped there would find 4 scans, not 5.
    ASSERT_GT(jpeg.size(), size_t(vek::max_header_walk));
    EXPECT_EQ(header_of(jpeg).passes, 5u);
    // Stuffed zeros, restarts and fill bytes inside a scan are no markers.
    bytes stuffed = picture_bombs::progressive_jpeg(64, 64, 0);
    // Inserted just before EOI, so these bytes become part of the second scan's data. FF FF D4 is
    // a fill byte and then a restart marker.
    stuffed.insert(stuffed.end() - 2, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0xFF, 0xFF, 0xD4, 0x56});
    EXPECT_EQ(header_of(stuffed).passes, 2u);
    // A real SOS after the same data must still be counted, which shows that the bytes above did
    // not end the walk early.
    stuffed.insert(stuffed.end() - 2, {0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 63, 0x10});
    EXPECT_EQ(header_of(stuffed).passes, 3u);
}

}  // namespace

namespace {

// Between and after its scans the decoder steps over every segment: the
// walk counts them, scans included, and refuses a JPEG of more.
TEST(jpeg_header, refuses_more_segments_after_its_scan_than_any_jpeg_has)
{
    // After the first scan: the second scan, then comments.
    const auto with_comments = [](uint64_t count) {
        bytes b = picture_bombs::progressive_jpeg(64, 64, 0);
        bytes comments;
        for (uint64_t i = 0; i < count; ++i)
            comments.insert(comments.end(), {0xFF, 0xFE, 0, 2});
        b.insert(b.end() - 2, comments.begin(), comments.end());
        return b;
    };
    // The second scan is itself one of the segments counted, so the limit less one in comments
    // reaches it exactly.
    const std::vector<limit_case> cases = {
        {"the most segments", with_comments(vek::max_jpeg_segments_after_scan - 1), false},
        {"a segment more", with_comments(vek::max_jpeg_segments_after_scan), true},
    };
    expect_limits(vek::picture_format::jpeg, cases);
    // Both scans come before the comments, so the pass count is 2 even for the picture that is
    // refused.
    for (const limit_case& c : cases)
        EXPECT_EQ(header_of(c.picture).passes, 2u) << c.what;
}

}  // namespace
