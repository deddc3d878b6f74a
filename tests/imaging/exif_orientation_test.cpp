/*
 * Checks that vek::exif_orientation finds tag 274 in JPEG and TIFF bytes and answers 1 when there
 * is no usable value from 1 to 8. Inputs are mostly built in memory: a TIFF block is wrapped in an
 * APP1 segment and spliced in behind a JPEG's SOI, so a test can change one byte at a known
 * offset. The window test calls the reader directly, because it passes a size smaller than the
 * buffer. The last test reads picture files from the QUESSEL_EXIF_SEEDS directory and compares
 * their header size too.
 */
#include "imaging/exif_orientation.h"

#include "tests/imaging/exif_block.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace exif_testing;

int orientation_of(const bytes& b)
{
    return vek::exif_orientation(b.data(), b.size());
}

TEST(exif_orientation, reads_each_value_from_jpegs_and_tiffs_in_both_byte_orders)
{
    for (const bool big_endian : {false, true}) {
        for (uint32_t value = 1; value <= 8; ++value) {
            SCOPED_TRACE(testing::Message() << (big_endian ? "MM " : "II ") << value);
            const bytes block = orientation_block(big_endian, value);
            EXPECT_EQ(orientation_of(with_segments(jpeg_header(30, 20), {exif_segment(block)})), int(value));
            EXPECT_EQ(orientation_of(block), int(value));  // a TIFF file's own first directory
        }
    }
}

TEST(exif_orientation, reads_past_other_segments_and_only_the_first_exif_one)
{
    // This segment has Exif's own marker, APP1, so only the payload's first bytes tell the two
    // apart.
    const bytes xmp = {0xFF, 0xE1, 0, 12, 'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.'};
    const bytes icc = {0xFF, 0xE2, 0, 4, 0, 0};
    const bytes six = exif_segment(orientation_block(true, 6));
    const bytes three = exif_segment(orientation_block(false, 3));
    EXPECT_EQ(orientation_of(with_segments(jpeg_header(8, 8), {xmp, icc, six, three})), 6);
    // Fill bytes before a marker are allowed.
    bytes filled = six;
    filled.insert(filled.begin(), {0xFF, 0xFF});
    EXPECT_EQ(orientation_of(with_segments(jpeg_header(8, 8), {filled})), 6);
}

TEST(exif_orientation, anything_missing_damaged_or_out_of_range_is_upright)
{
    const bytes jpeg = jpeg_header(30, 20);
    const auto in_jpeg = [&](const bytes& tiff) { return with_segments(jpeg, {exif_segment(tiff)}); };
    // The TIFF block starts at byte 12 of this JPEG and tag 274's entry at byte 34, with its value
    // at 42; 40 bytes reach only into the entry's count field.
    bytes cut = in_jpeg(orientation_block(false, 6));
    cut.resize(40);  // the window ends inside the directory, before tag 274's value
    const bytes six = exif_segment(orientation_block(false, 6));
    bytes after_scan = jpeg;  // the header ends with the scan's
    after_scan.insert(after_scan.end(), six.begin(), six.end());
    // The entry count is at bytes 8 and 9 and entries of 12 bytes start at 10, so 10 + 12 is the
    // low byte of the second tag: 0x0112 becomes 0x0113. With no orientation to find early, the
    // reader has to stop at the end of the data by itself.
    bytes many_entries = orientation_block(false, 6);
    many_entries[8] = 0xFF;  // 65535 entries claimed, four there, then the end
    many_entries[9] = 0xFF;
    many_entries[10 + 12] = 0x13;  // and tag 274 renamed

    struct damaged {
        const char* what;
        bytes picture;
    };
    // Many cases still carry a 6, so a reader that skipped the check would return 6 instead of 1:
    // the ASCII entry and the two-value entry both store 06 00 00 00, whose first two bytes read
    // as 6. The zero-length segment has a good one behind it that must not be reached, since a
    // length counts its own two bytes and cannot be below 2.
    const damaged cases[] = {
        {"no bytes", {}},
        {"SOI only", {0xFF, 0xD8}},
        {"a JPEG without Exif", jpeg},
        {"text", bytes{'h', 'e', 'l', 'l', 'o'}},
        {"a PNG", bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}},
        {"orientation 0", in_jpeg(orientation_block(true, 0))},
        {"orientation 9", in_jpeg(orientation_block(true, 9))},
        {"orientation 65535", in_jpeg(orientation_block(false, 65535))},
        {"an ASCII orientation", in_jpeg(tiff_block(false, {{orientation_tag, ascii_type, 1, 6}}))},
        {"two orientations in one entry", in_jpeg(tiff_block(false, {{orientation_tag, short_type, 2, 6}}))},
        {"a directory beyond the block", [&] {
             // Byte 7 is the low byte of the big-endian directory offset, which now points to 200
             // in a block of 26 bytes.
             bytes b = tiff_block(true, {{orientation_tag, short_type, 1, 6}});
             b[7] = 200;
             return in_jpeg(b);
         }()},
        {"a directory inside the header", [&] {
             bytes b = tiff_block(false, {{orientation_tag, short_type, 1, 6}});
             b[4] = 2;
             return in_jpeg(b);
         }()},
        {"a bad byte-order mark", [&] {
             bytes b = tiff_block(false, {{orientation_tag, short_type, 1, 6}});
             b[1] = 'M';
             return in_jpeg(b);
         }()},
        {"cut inside the directory", cut},
        {"Exif after the scan starts", after_scan},
        {"a directory claiming 65535 entries", in_jpeg(many_entries)},
        {"a zero-length segment", with_segments(jpeg, {{0xFF, 0xE1, 0, 0}, six})},
    };
    for (const damaged& c : cases)
        EXPECT_EQ(orientation_of(c.picture), 1) << c.what;
}

TEST(exif_orientation, reads_what_lies_within_the_window)
{
    const bytes picture = with_segments(jpeg_header(30, 20), {exif_segment(orientation_block(true, 8))});
    // SOI (2), APP1 header and Exif (10), TIFF header (8), count (2), two
    // entries (24): the orientation's value field ends at byte 46.
    EXPECT_EQ(vek::exif_orientation(picture.data(), 46), 8);
    // The SHORT itself lies in bytes 42 and 43, inside this window; the answer is still 1 because
    // the 12-byte entry is not complete.
    EXPECT_EQ(vek::exif_orientation(picture.data(), 45), 1);
    // The segment runs on past the window, as a long Exif block does.
    bytes long_segment = picture;
    // Bytes 4 and 5 are the APP1 length, now 65535 in a picture of 184 bytes.
    long_segment[4] = 0xFF;
    long_segment[5] = 0xFF;
    EXPECT_EQ(vek::exif_orientation(long_segment.data(), long_segment.size()), 8);
}

}  // namespace

#include "imaging/picture_header.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The fuzzer's seeds were written by Pillow and exiftool (fuzz/make-exif-seeds);
// a name with "-oN" carries orientation N, every other picture none. All are
// 16 x 12 as stored.
TEST(exif_orientation, reads_what_real_writers_wrote)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUESSEL_EXIF_SEEDS)) {
        const std::string name = entry.path().filename().string();
        std::ifstream file(entry.path(), std::ios::binary);
        const bytes picture{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // The first "-o" in the name counts and one digit is read after it, so a seed without
        // orientation must not have "-o" anywhere in its name.
        const size_t mark = name.find("-o");
        const int expected = mark == std::string::npos ? 1 : name[mark + 2] - '0';
        EXPECT_EQ(vek::exif_orientation(picture.data(), picture.size()), expected) << name;
        // The size must not be turned with the orientation: a "-o6" picture still reports 16 x 12.
        const vek::picture_size size = vek::header_size(picture.data(), picture.size());
        EXPECT_EQ(size.width, 16u) << name;
        EXPECT_EQ(size.height, 12u) << name;
        ++checked;
    }
    // Without this floor an empty seed directory would pass with nothing checked.
    EXPECT_GE(checked, 38);
}

}  // namespace
