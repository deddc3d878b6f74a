#include "shell/thumbnail_job.h"

#include "stream/exception.h"
#include "stream/memory_stream.h"
#include "stream/stream_com_object.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/archive/zip_bombs.h"
#include "tests/shell/shell_support.h"
#include "tests/stream/stream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace zip_testing;

using stream_testing::memory_of;

// What a job made: nothing (null bitmap), an error, or a bitmap's facts and
// pixels (the facts' pixel address dies with the bitmap).
struct outcome {
    bool raised = false;
    uint32_t code = 0;
    dib_facts facts = {};
    bool bitmap = false;
    std::vector<uint32_t> pixels;

    bool operator==(const outcome& o) const
    {
        return raised == o.raised && code == o.code && bitmap == o.bitmap && facts.width == o.facts.width &&
               facts.height == o.facts.height && facts.bit_count == o.facts.bit_count && pixels == o.pixels;
    }
};

outcome run_job(const bytes& archive, thumbnail_size box = {256, 256}, int32_t depth = 32)
{
    outcome o;
    try {
        bitmap_ref result(make_thumbnail(memory_of(archive), box, depth));
        o.bitmap = result.handle != nullptr;
        if (o.bitmap) {
            o.facts = dib_of(result.handle);
            for (int y = 0; y < o.facts.height; ++y)
                for (int x = 0; x < o.facts.width; ++x)
                    o.pixels.push_back(pixel_at(result.handle, x, y));
        }
    } catch (const vek::exception& e) {
        o.raised = true;
        o.code = uint32_t(e.hresult);
    }
    return o;
}

size_t busy_bytes(HANDLE heap)
{
    size_t total = 0;
    if (!HeapLock(heap))
        return 0;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heap, &entry))
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
            total += entry.cbData;
    HeapUnlock(heap);
    return total;
}

// What the process holds that a job could leave behind: room for more GDI
// objects (Wine's GetGuiResources is a stub, so the room is measured by
// making brushes until GDI refuses), and the bytes in use on the two heaps
// this module allocates from: the C runtime's (new, malloc) and the process
// heap (COM objects, CoTaskMemAlloc). The codecs' own heap is left out: under
// Wine, CreateDecoderFromStream on a PNG cut short leaks 32 bytes there.
struct holdings {
    size_t gdi_room = 0;
    size_t crt_heap_bytes = 0;
    size_t process_heap_bytes = 0;

    bool operator==(const holdings& o) const
    {
        return gdi_room == o.gdi_room && crt_heap_bytes == o.crt_heap_bytes &&
               process_heap_bytes == o.process_heap_bytes;
    }
};

holdings held_now()
{
    holdings h;
    {
        std::vector<HBRUSH> brushes;
        brushes.reserve(70000);
        for (HBRUSH b; brushes.size() < 70000 && (b = CreateSolidBrush(RGB(1, 2, 3))) != nullptr;)
            brushes.push_back(b);
        h.gdi_room = brushes.size();
        for (HBRUSH b : brushes)
            DeleteObject(b);
    }
    h.crt_heap_bytes = busy_bytes(reinterpret_cast<HANDLE>(_get_heap_handle()));
    h.process_heap_bytes = busy_bytes(GetProcessHeap());
    return h;
}

std::ostream& operator<<(std::ostream& out, const holdings& h)
{
    return out << h.gdi_room << " GDI objects of room, " << h.crt_heap_bytes << " C heap bytes, "
               << h.process_heap_bytes << " process heap bytes";
}

TEST(make_thumbnail, raises_no_more_items_when_nothing_qualifies)
{
    const bytes empty_archive = archive_of({});
    const bytes only_housekeeping = archive_of({stored("desktop.ini", "x"), stored("a/Thumbs.db", "x"),
                                                stored("inner.zip", archive_of({stored(".DS_Store", "x")}))});
    for (const bytes* archive : {&empty_archive, &only_housekeeping}) {
        const outcome o = run_job(*archive);
        EXPECT_TRUE(o.raised);
        EXPECT_EQ(o.code, 0x80070103u);
    }
}

TEST(make_thumbnail, reader_errors_pass_through)
{
    const outcome o = run_job(archive_of({stored(std::string(1025, 'n'), solid_png(2, 2, 0))}));
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.code, 0x8007006Fu);  // buffer overflow: a name over 1024 bytes

    // A member it cannot read is passed over: with nothing else, there is
    // no member to try.
    zip_member encrypted = stored("a.png", solid_png(2, 2, 0));
    encrypted.flags = 1;
    const outcome none = run_job(archive_of({encrypted}));
    EXPECT_TRUE(none.raised);
    EXPECT_EQ(none.code, 0x80070103u);
}

// Archives of huge zero runs end with no bitmap, after only the member's
// first bytes are read; a picture that declares 4 GiB still decodes.
TEST(make_thumbnail, huge_members_that_are_no_picture_give_nothing)
{
    for (const zip_testing::zero_bomb& c : zip_testing::zero_bombs) {
        const outcome o = run_job(c.build());
        EXPECT_FALSE(o.raised) << c.what;
        EXPECT_FALSE(o.bitmap) << c.what;
    }

    zip_member declared = deflated("p.png", solid_png(6, 3, bgra(1, 2, 3, 0)));
    declared.uncompressed_size = zip_testing::largest_declared_size;
    const outcome o = run_job(archive_of({declared}));
    ASSERT_TRUE(o.bitmap);
    EXPECT_EQ(o.facts.width, 6);
}

TEST(make_thumbnail, depth_zero_keeps_the_decoded_depth)
{
    struct row {
        bool alpha;      // an RGBA PNG decodes to 32 bits, an RGB one to 24
        int32_t depth;
        WORD expected;
    };
    const row rows[] = {
        {true, 0, 32}, {false, 0, 24}, {false, 32, 32}, {true, 24, 24}, {true, 8, 24},
    };
    for (const row& r : rows) {
        const bytes archive = archive_of({deflated("p.png", solid_png(40, 20, bgra(9, 9, 9, 200), r.alpha))});
        const outcome o = run_job(archive, {10, 10}, r.depth);
        ASSERT_TRUE(o.bitmap);
        EXPECT_EQ(o.facts.bit_count, r.expected) << r.alpha << " " << r.depth;
        EXPECT_EQ(o.facts.width, 10);
        EXPECT_EQ(o.facts.height, 10);
    }
}

TEST(make_thumbnail, a_picture_that_fits_comes_back_as_decoded)
{
    const outcome o = run_job(archive_of({deflated("p.png", solid_png(5, 4, 0))}), {256, 256}, 32);
    ASSERT_TRUE(o.bitmap);
    EXPECT_EQ(o.facts.width, 5);
    EXPECT_EQ(o.facts.height, 4);
    EXPECT_EQ(o.facts.bit_count, 24);  // not widened on this route
}

TEST(make_thumbnail, exact_pixels_of_a_deflated_png)
{
    // 4x2 into a 2x2 box: the width limits, so the picture takes 2x1 with one
    // transparent margin row above it; each result pixel is the rounded mean
    // of a 2x2 block, opaque because the source has no alpha.
    const std::vector<uint32_t> picture = {
        bgra(30, 20, 10, 0), bgra(50, 40, 30, 0), bgra(0, 0, 200, 0), bgra(100, 100, 100, 0),
        bgra(70, 60, 50, 0), bgra(91, 80, 70, 0), bgra(0, 200, 0, 0), bgra(100, 100, 101, 0),
    };
    const bytes archive = archive_of({stored("Thumbs.db", "x"), deflated("shots/p.png", png_of(4, 2, picture, false))});
    bitmap_ref result(make_thumbnail(memory_of(archive), {2, 2}, 32));
    ASSERT_NE(result.handle, nullptr);
    const dib_facts facts = dib_of(result.handle);
    ASSERT_EQ(facts.bit_count, 32);
    ASSERT_EQ(facts.width, 2);
    ASSERT_EQ(facts.height, 2);
    // B: (30+50+70+91)/4 = 60.25; G: (20+40+60+80)/4 = 50; R: (10+30+50+70)/4 = 40
    // B: (0+100+0+100)/4 = 50; G: (0+100+200+100)/4 = 100; R: (200+100+0+101)/4 = 100.25
    EXPECT_EQ(pixel_at(result.handle, 0, 0), 0u);
    EXPECT_EQ(pixel_at(result.handle, 1, 0), 0u);
    EXPECT_EQ(pixel_at(result.handle, 0, 1), bgra(60, 50, 40, 255));
    EXPECT_EQ(pixel_at(result.handle, 1, 1), bgra(50, 100, 100, 255));
}

}  // namespace

namespace {

// A small archive whose picture is deflated and nested, with every byte
// flipped in turn (three ways): every job ends in one of the defined
// outcomes, and a flip in the central directory (which the walk never reads)
// changes nothing. A second pass over the same inputs, once everything the
// codecs set up on first use exists, gives the same outcomes and leaves no
// GDI object and no heap byte behind.
TEST(make_thumbnail, survives_every_single_byte_corruption)
{
    const bytes picture = solid_png(6, 4, bgra(10, 20, 30, 0));
    const bytes inner = archive_of({stored("Thumbs.db", "x"), deflated("p.png", picture)});
    const bytes good = archive_of({stored("desktop.ini", "x"), deflated("inner.zip", inner)});
    const outcome reference = run_job(good, {4, 4}, 32);
    ASSERT_TRUE(reference.bitmap);
    // The end record (22 bytes, no comment) gives the directory's offset.
    const size_t directory = size_t(good[good.size() - 6]) | size_t(good[good.size() - 5]) << 8 |
                             size_t(good[good.size() - 4]) << 16 | size_t(good[good.size() - 3]) << 24;
    ASSERT_LT(directory, good.size());

    const uint32_t defined_codes[] = {
        0x8007000Du,  // invalid data: a record or deflate stream that makes no sense
        0x80070032u,  // not supported: a method, flag or size the reader refuses
        0x8007006Fu,  // buffer overflow: a name too long
        0x8007001Eu,  // read fault: a record cut short
        0x80070019u,  // seek: a member running past the end of its archive
        0x80070103u,  // no more items: nothing but housekeeping
    };
    const uint8_t masks[] = {0x01, 0x80, 0xFF};
    auto sweep = [&](auto&& each) {
        for (size_t at = 0; at < good.size(); ++at)
            for (size_t m = 0; m < 3; ++m) {
                bytes bad = good;
                bad[at] ^= masks[m];
                each(at * 3 + m, run_job(bad, {4, 4}, 32));
            }
    };
    std::vector<outcome> first(good.size() * 3);
    sweep([&](size_t i, outcome o) { first[i] = std::move(o); });

    int bitmaps = 0, errors = 0, nothing = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        const outcome& o = first[i];
        SCOPED_TRACE(testing::Message() << "byte " << i / 3 << " ^ " << int(masks[i % 3]));
        if (o.raised) {
            ++errors;
            EXPECT_NE(std::find(std::begin(defined_codes), std::end(defined_codes), o.code), std::end(defined_codes))
                << std::hex << o.code;
        } else if (o.bitmap) {
            ++bitmaps;
            EXPECT_LE(o.facts.width, 4);
            EXPECT_LE(o.facts.height, 4);
            EXPECT_TRUE(o.facts.bit_count == 24 || o.facts.bit_count == 32);
        } else {
            ++nothing;
        }
        if (i / 3 >= directory) {
            EXPECT_TRUE(o == reference);
        }
    }
    EXPECT_GT(bitmaps, 0);
    EXPECT_GT(errors, 0);
    EXPECT_GT(nothing, 0);

    size_t differing = 0;
    const holdings before = held_now();
    sweep([&](size_t i, const outcome& o) { differing += o == first[i] ? 0 : 1; });
    const holdings after = held_now();
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(after, before);
}

}  // namespace

namespace {

// Each codec gives back every reference it took on the member's stream: no
// member stream outlives the job that made it, whether the member was a
// picture or not.
TEST(make_thumbnail, every_codec_releases_the_member_stream)
{
    frame_pixels f = {6, 4, GUID_WICPixelFormat24bppBGR, std::vector<uint8_t>(6 * 4 * 3, 90), {}};
    const bytes png = encode_picture(GUID_ContainerFormatPng, {f});
    bytes icon = {0, 0, 1, 0, 1, 0, 6, 4, 0, 0, 1, 0, 32, 0};
    hand_made::put32le(icon, uint32_t(png.size()));
    hand_made::put32le(icon, 22);
    icon.insert(icon.end(), png.begin(), png.end());
    struct row {
        const char* what;
        bytes picture;
        bool thumbnail;
    };
    const row rows[] = {
        {"PNG", png, true},
        {"JPEG", encode_picture(GUID_ContainerFormatJpeg, {f}), true},
        {"GIF", hand_made::gif_file(2, 1, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, -1, {1, 0}), true},
        {"BMP", encode_picture(GUID_ContainerFormatBmp, {f}), true},
        {"TIFF", encode_picture(GUID_ContainerFormatTiff, {f}), true},
        {"ICO", icon, true},
        {"a PNG cut short", bytes(png.begin(), png.begin() + png.size() / 2), false},
        {"no picture", bytes(200, 'x'), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const LONG live_before = vek::stream_com_object::live_objects();
        const outcome o = run_job(archive_of({stored("p.bin", r.picture)}), {16, 16});
        EXPECT_EQ(o.bitmap, r.thumbnail);
        EXPECT_EQ(vek::stream_com_object::live_objects(), live_before);
    }
}

}  // namespace
