/*
 * Checks what read_picture_header reports of WebP files built in memory: canvas size, bytes held,
 * passes and refusal. Where it can, a test also asks libwebp_decodes about the same bytes, so that
 * the header reader and the library agree on what is readable. The expected bytes are summed from
 * the file's size, the codec's buffers and the tables the stream asks for. Further tests step
 * across each limit by one, and pass the worst stream through admit_picture to see it refused
 * without a charge.
 */
#include "imaging/webp_header.h"

#include "imaging/admit_picture.h"
#include "imaging/memory_byte_source.h"
#include "tests/imaging/webp_fixtures.h"

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdlib>

namespace {

using namespace webp_testing;

// The chunk sets how the source is read in pieces; the header must come out the same whatever its
// value.
vek::picture_header header_of(const bytes& b, size_t chunk = vek::source_window::default_chunk)
{
    vek::memory_byte_source source(b.data(), b.size());
    return vek::read_picture_header(source, chunk);
}

// What libwebp's lossless decoder holds for the pixels of an image of this
// size without transforms: the image and the rows it is unpacked through.
uint64_t vp8l_pixels(uint64_t width, uint64_t height) { return (width * height + width * 17) * 4; }

// Whether libwebp decodes the picture, an animation's first frame through
// its demuxer.
bool libwebp_decodes(const bytes& b)
{
    int w = 0, h = 0;
    uint8_t* pixels = WebPDecodeBGRA(b.data(), b.size(), &w, &h);
    // WebPFree accepts null, so it comes before the test; afterwards the pointer is compared but
    // not read.
    WebPFree(pixels);
    if (pixels != nullptr)
        return true;
    // WebPData borrows the bytes without copying them, so b must outlive the demuxer.
    const WebPData data = {b.data(), b.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    WebPIterator frame;
    bool decoded = false;
    // The demuxer counts frames from 1; 0 would ask for the last. The iterator is filled, and has
    // to be released, only if this succeeds.
    if (demuxer != nullptr && WebPDemuxGetFrame(demuxer, 1, &frame)) {
        // The fragment is the frame's own image as a still picture, so the simple decoder can read
        // it.
        pixels = WebPDecodeBGRA(frame.fragment.bytes, frame.fragment.size, &w, &h);
        decoded = pixels != nullptr;
        WebPFree(pixels);
        WebPDemuxReleaseIterator(&frame);
    }
    // Comes after the iterator's release, and accepts the null of a file the demuxer refused.
    WebPDemuxDelete(demuxer);
    return decoded;
}

TEST(webp_header, states_the_canvas_and_what_libwebp_holds)
{
    const bytes lossy = encoded(64, 48, false, false);
    const bytes lossy_alpha = encoded(64, 48, true, false);
    const bytes lossless = encoded(64, 48, true, true);
    const bytes one = encoded(1, 1, false, false);
    const bytes plain_alpha = lossy_with_plain_alpha(64, 48, 0x80);
    // The predictor's blocks are 1 << 2 = 4 pixels a side, so its image is 2048 / 4 by 1024 / 4,
    // which is the 512 x 256 in the bounds below.
    const bytes predicted = vp8l_predicted(2048, 1024, 2);
    const bytes moving = animation(100, 80, {{10, 20, 64, 48, image_chunks(lossy)}, {0, 0, 1, 1, image_chunks(one)}});
    struct row {
        const char* what;
        bytes picture;
        uint32_t width, height;
        // The two are equal where the sum is known exactly. They differ where a compressed stream
        // adds tables, for which up to 256 KiB is allowed.
        uint64_t least, most;  // held_bytes
        uint64_t passes;
    };
    // The lossy decoder's buffers depend on the width alone here, so the files 64 pixels wide
    // share this figure. So does the animation, whose canvas is 100 wide but whose first frame is
    // 64.
    const uint64_t vp8 = vek::vp8_held_bytes(64);
    // For the 64 x 48 lossless picture the pixels are (64 * 48 + 64 * 17) * 4 = 16640 bytes. The
    // animation adds 4 * 64 + 2 * 128 = 512 bytes for its four chunks and two frames.
    const row rows[] = {
        {"lossy: the file and the rows", lossy, 64, 48, lossy.size() + vp8, lossy.size() + vp8, 1},
        {"lossy with alpha: the plane twice, and its stream", lossy_alpha, 64, 48,
         lossy_alpha.size() + vp8 + 2 * 64 * 48 + 64 * 48, lossy_alpha.size() + vp8 + 8 * 64 * 48 + 256 * 1024, 1},
        {"lossy with a plain alpha plane, held twice", plain_alpha, 64, 48, plain_alpha.size() + vp8 + 2 * 64 * 48,
         plain_alpha.size() + vp8 + 2 * 64 * 48, 1},
        {"lossless with a predictor in blocks of 4 x 4: its image", predicted, 2048, 1024,
         predicted.size() + vp8l_pixels(2048, 1024) + 512 * 256 * 4,
         predicted.size() + vp8l_pixels(2048, 1024) + 512 * 256 * 4 + 256 * 1024, 1},
        {"lossless: its pixels and headers", lossless, 64, 48, lossless.size() + vp8l_pixels(64, 48),
         lossless.size() + vp8l_pixels(64, 48) + 256 * 1024, 1},
        {"1 x 1", one, 1, 1, one.size() + vek::vp8_held_bytes(1), one.size() + vek::vp8_held_bytes(1), 1},
        {"animation: the canvas, the first frame, a record a chunk and a frame", moving, 100, 80,
         moving.size() + vp8 + 4 * 64 + 2 * 128, moving.size() + vp8 + 4 * 64 + 2 * 128, 2},
    };
    for (const row& r : rows) {
        // Shows that the built file is a real picture, so that the figures are not checked on
        // something libwebp would refuse.
        EXPECT_TRUE(libwebp_decodes(r.picture)) << r.what;
        // With pieces of 1 and 7 bytes, the fields of the headers fall across the ends of reads.
        for (const size_t chunk : {size_t(1), size_t(7), vek::source_window::default_chunk}) {
            SCOPED_TRACE(testing::Message() << r.what << ", chunk " << chunk);
            const vek::picture_header h = header_of(r.picture, chunk);
            EXPECT_EQ(h.format, vek::picture_format::webp);
            EXPECT_FALSE(h.refused());
            EXPECT_EQ(h.size.width, r.width);
            EXPECT_EQ(h.size.height, r.height);
            EXPECT_GE(h.held_bytes, r.least);
            EXPECT_LE(h.held_bytes, r.most);
            EXPECT_EQ(h.passes, r.passes);
        }
    }
}

// A lossless stream's entropy image names the Huffman groups whose tables
// libwebp makes, some 12 KiB each, from a few bits each.
TEST(webp_header, counts_the_huffman_groups_a_lossless_stream_names)
{
    // Comes to 2954 * 4 + 576 = 12392 bytes a group.
    const uint64_t group = (630 * 3 + 410 + 654) * 4 + 576;
    struct row {
        const char* what;
        uint32_t groups;
    };
    // The counts 1000 and 1001 lie on either side of the point where the map of used groups is
    // added, 4 * 1001 = 4004 bytes for the second.
    const row rows[] = {{"one group", 1}, {"a thousand", 1000}, {"past a thousand, as used", 1001}, {"65,536", 65536}};
    for (const row& r : rows) {
        const bytes b = vp8l_groups(1024, 1024, r.groups);
        // libwebp itself is asked only for the counts up to a thousand, which spares the test the
        // tables of the larger ones.
        if (r.groups <= 1000) {
            EXPECT_TRUE(libwebp_decodes(b)) << r.what;
        }
        const vek::picture_header h = header_of(b);
        EXPECT_FALSE(h.refused()) << r.what;
        // The entropy image; past a thousand, the map of the groups used.
        const uint64_t fixed = b.size() + vp8l_pixels(1024, 1024) + 256 * 256 * 4 + (r.groups > 1000 ? 4 * r.groups : 0);
        // A thousand groups must add at least 12,392,000 bytes to the fixed part. The upper bound
        // leaves room for one more group and 256 KiB of headers.
        EXPECT_GE(h.held_bytes, fixed + r.groups * group) << r.what;
        EXPECT_LE(h.held_bytes, fixed + (r.groups + 1) * group + 256 * 1024) << r.what;
    }
    // Admitted by the bytes it is made of, the largest is refused: some
    // 800 MiB of tables from 290 KB.
    const bytes bomb = vp8l_groups(1024, 1024, 65536);
    EXPECT_LT(bomb.size(), 300u * 1024);
    vek::memory_byte_source source(bomb.data(), bomb.size());
    vek::decode_account account;
    vek::picture_header h;
    EXPECT_FALSE(vek::admit_picture(account, source, bomb.size(), vek::max_header_walk, h));
    // A refusal must leave the account as it was, which lets the same account serve the next
    // picture.
    EXPECT_EQ(account.held(), 0u);
    const bytes fine = vp8l_groups(1024, 1024, 1);
    vek::memory_byte_source small(fine.data(), fine.size());
    // The same canvas with one group is admitted, so it was the groups that had the other refused
    // and not its size.
    EXPECT_TRUE(vek::admit_picture(account, small, fine.size(), vek::max_header_walk, h));
}

TEST(webp_header, the_canvas_frames_and_chunks_at_each_limit_and_past_it)
{
    const bytes one = image_chunks(encoded(1, 1, false, true));
    // A canvas of 2^28 pixels is within the frame bound, one row more is not.
    for (const uint32_t height : {16384u, 16385u}) {
        // The frame is a single pixel, so the canvas alone decides: 16384 * 16384 is 2^28, and
        // another row adds 16384 pixels.
        const bytes b = animation(16384, height, {{0, 0, 1, 1, one}});
        EXPECT_EQ(header_of(b).refused(), height > 16384) << height;
        // The size is reported even when the picture is refused.
        EXPECT_EQ(header_of(b).size.height, height);
    }
    // Frames of an animation.
    for (const uint64_t frames : {vek::max_webp_frames, vek::max_webp_frames + 1}) {
        // The frames are appended to the VP8X and ANIM chunks, and riff wraps them at the end,
        // when the whole length is known.
        bytes chunks = vp8x(vp8x_animation, 2, 2) + anim();
        const bytes frame = anmf(0, 0, 1, 1, one);
        for (uint64_t i = 0; i < frames; ++i)
            chunks.insert(chunks.end(), frame.begin(), frame.end());
        const vek::picture_header h = header_of(riff(chunks));
        // beyond_limits tells a file with too much in it from one that cannot be read; refused
        // holds as well.
        EXPECT_EQ(h.beyond_limits, frames > vek::max_webp_frames) << frames;
        EXPECT_EQ(h.refused(), frames > vek::max_webp_frames) << frames;
    }
    // Chunks before a still picture's image, the VP8X and the image counted.
    for (const uint64_t chunks : {vek::max_webp_chunks, vek::max_webp_chunks + 1}) {
        bytes b = vp8x(0, 1, 1);
        const bytes empty = chunk("XTRA", {});
        // Starts at 2 because the VP8X and the image count too: for a total of n chunks, n - 2
        // empty ones are put between them.
        for (uint64_t i = 2; i < chunks; ++i)
            b.insert(b.end(), empty.begin(), empty.end());
        b = riff(b + one);
        EXPECT_EQ(header_of(b).beyond_limits, chunks > vek::max_webp_chunks) << chunks;
        // A file exactly at the limit is still one that libwebp decodes.
        if (chunks == vek::max_webp_chunks) {
            EXPECT_TRUE(libwebp_decodes(b));
        }
    }
}

TEST(webp_header, what_libwebp_would_refuse_is_unreadable)
{
    const bytes lossy = encoded(16, 16, true, false);
    const bytes lossless = encoded(16, 16, true, true);
    bytes lying = lossless;
    // Byte 4 is the lowest of the RIFF size, which is stored little-endian after the four letters.
    lying[4] += 2;  // a RIFF size two bytes more than the file holds
    bytes lossy_lossless_frame = lossless;
    // Offset 20 is the first byte of the image data, after the 12 bytes of the RIFF header and the
    // 8 of the chunk's.
    lossy_lossless_frame[20] = 0;  // not the lossless signature
    // A stream that states 16383 x 16383 and has a few bytes of it.
    bytes huge = riff(chunk("VP8L", bytes{0x2F, 0xFE, 0xBF, 0xFF, 0x0F, 0x00, 0x00}));
    struct row {
        const char* what;
        bytes picture;
    };
    // The two frames off the canvas differ in what they state. The first says 2 + 16 = 18 of 16
    // columns; the second says 2 + 14 = 16, which fits, but its image is still 16 wide.
    const row rows[] = {
        {"a RIFF size that lies", lying},
        {"no lossless signature", lossy_lossless_frame},
        {"a lossless stream of 16383 x 16383 cut short", huge},
        {"a still VP8X canvas that is not its image's size", riff(vp8x(0, 17, 16) + image_chunks(lossless))},
        {"an animation frame off the canvas", animation(16, 16, {{2, 0, 16, 16, image_chunks(lossless)}})},
        {"an animation frame whose image is off the canvas, whatever its frame says",
         animation(16, 16, {{2, 0, 14, 16, image_chunks(lossless)}})},
        {"no image", riff(vp8x(0, 16, 16))},
    };
    for (const row& r : rows) {
        EXPECT_FALSE(libwebp_decodes(r.picture)) << r.what;
        const vek::picture_header h = header_of(r.picture);
        // The file is still recognised as WebP, so the refusal is of its contents and not of an
        // unknown format.
        EXPECT_EQ(h.format, vek::picture_format::webp) << r.what;
        EXPECT_TRUE(h.refused()) << r.what;
    }
    // Cut at every byte, as a download cut short: refused unless whole.
    const bytes moving = animation(32, 32, {{0, 0, 16, 16, image_chunks(lossy)}, {16, 16, 16, 16, image_chunks(lossless)}});
    for (const bytes& whole : {lossy, lossless, moving})
        for (size_t cut = 12; cut <= whole.size(); ++cut) {
            const bytes b(whole.begin(), whole.begin() + cut);
            EXPECT_EQ(header_of(b).refused(), cut < whole.size()) << cut;
        }
}

}  // namespace
