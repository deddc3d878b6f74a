/*
 * Finds the start of a JPEG XL codestream, either at byte 0 or by stepping through container
 * boxes, and decodes the bit-packed size header behind its signature. The size then gives the held
 * bytes, and the picture is charged one pass. Once either signature has matched the reader returns
 * true whatever follows, and failures are told by the unreadable flag.
 */
#include "imaging/jpeg_xl_header.h"

#include "imaging/codec_cost.h"

namespace vek {

namespace {

constexpr uint8_t codestream_signature[2] = {0xFF, 0x0A};
constexpr uint8_t container_signature[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint32_t codestream_box = 0x6A786C63;  // "jxlc"
constexpr uint32_t partial_box = 0x6A786C70;     // "jxlp", a 4-byte index before its bytes
// Boxes before the codestream: a file type box, perhaps Exif or XMP.
constexpr uint32_t max_boxes_before_codestream = 64;

// Bits of the codestream from at on, least significant first.
class bit_reader {
public:
    bit_reader(source_window& b, uint64_t at) : b_(b), at_(at) {}

    // Bit 0 of value is the first bit read: from the byte 0x06, bits(2) gives 2 and a following
    // bits(3) gives 1. On failure the bits already taken stay consumed, so the caller has to give
    // up.
    bool bits(uint32_t count, uint32_t& value)
    {
        value = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t byte = 0;
            if (!b_.u8(at_ + (position_ >> 3), byte))
                return false;
            value |= ((byte >> (position_ & 7)) & 1) << i;
            ++position_;
        }
        return true;
    }

    // A size as the size header codes it: two bits choose 9, 13, 18 or 30
    // bits of value, plus 1.
    bool size(uint64_t& value)
    {
        static constexpr uint32_t widths[4] = {9, 13, 18, 30};
        uint32_t choice = 0, v = 0;
        if (!bits(2, choice) || !bits(widths[choice], v))
            return false;
        // The stored value is one less than the size, so 9 bits cover 1 to 512 and zero cannot be
        // coded.
        value = uint64_t(v) + 1;
        return true;
    }

private:
    source_window& b_;
    uint64_t at_;
    uint64_t position_ = 0;
};

// The width from the height by the size header's ratio code, 1..7.
uint64_t by_ratio(uint64_t height, uint32_t ratio)
{
    static constexpr uint32_t numerator[8] = {0, 1, 12, 4, 3, 16, 5, 2};
    static constexpr uint32_t denominator[8] = {1, 1, 10, 3, 2, 9, 4, 1};
    // Multiplying first keeps the precision, and the result is rounded down: height 1080 with
    // ratio 5 gives 1080 * 16 / 9 = 1920. Heights reach 2^30 at most, so the product fits in 64
    // bits.
    return height * numerator[ratio] / denominator[ratio];
}

// The size header at the codestream's start (after its signature).
bool size_header(source_window& b, uint64_t at, uint64_t& width, uint64_t& height)
{
    bit_reader r(b, at);
    uint32_t small = 0, ratio = 0, v = 0;
    if (!r.bits(1, small))
        return false;
    // The small form counts in units of 8, so five bits cover 8 to 256: a stored 31 is 256. The
    // height comes first in both forms, and an explicit width follows only when the ratio is 0.
    if (small) {
        if (!r.bits(5, v))
            return false;
        height = (uint64_t(v) + 1) * 8;
        if (!r.bits(3, ratio))
            return false;
        if (ratio == 0) {
            if (!r.bits(5, v))
                return false;
            width = (uint64_t(v) + 1) * 8;
        }
    } else {
        if (!r.size(height) || !r.bits(3, ratio))
            return false;
        if (ratio == 0 && !r.size(width))
            return false;
    }
    if (ratio != 0)
        width = by_ratio(height, ratio);
    return true;
}

}  // namespace

bool read_jpeg_xl_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    uint64_t codestream = 0;
    if (b.matches(0, codestream_signature, sizeof codestream_signature)) {
        codestream = 0;
    } else if (b.matches(0, container_signature, sizeof container_signature)) {
        // Set before the walk, so that each early return below leaves a picture that is known but
        // refused.
        header.format = picture_format::jpeg_xl;
        header.unreadable = true;
        // Boxes stepped over by their sizes to the codestream's first.
        uint64_t at = sizeof container_signature;
        bool found = false;
        for (uint32_t boxes = 0; boxes < max_boxes_before_codestream && !found; ++boxes) {
            uint32_t size = 0, type = 0, high = 0, low = 0;
            if (!b.u32(at, true, size) || !b.u32(at + 4, true, type))
                return true;
            uint64_t length = size, payload = at + 8;
            // A size of 1 means the real length follows in 64 bits, which makes the box header 16
            // bytes long instead of 8.
            if (size == 1) {
                if (!b.u32(at + 8, true, high) || !b.u32(at + 12, true, low))
                    return true;
                length = uint64_t(high) << 32 | low;
                payload = at + 16;
            }
            // Tested before the length checks because the codestream's box need not be stepped
            // over: its size may be 0, meaning it runs to the end of the file.
            if (type == codestream_box || type == partial_box) {
                codestream = payload + (type == partial_box ? 4 : 0);
                // A length shorter than the box's own header would stall the walk or land inside
                // it, and one past UINT64_MAX - at would wrap the position back.
                found = true;
            } else if (size == 0 || length < payload - at || length > UINT64_MAX - at) {
                return true;
            } else {
                at += length;
            }
        }
        if (!found || !b.matches(codestream, codestream_signature, sizeof codestream_signature))
            return true;
    } else {
        return false;
    }
    header.format = picture_format::jpeg_xl;
    uint64_t width = 0, height = 0;
    if (!size_header(b, codestream + sizeof codestream_signature, width, height) || width == 0 ||
        width > UINT32_MAX || height > UINT32_MAX) {
        header.unreadable = true;
        return true;
    }
    header.unreadable = false;
    header.size = {uint32_t(width), uint32_t(height)};
    header.held_bytes = jpeg_xl_held_bytes(header.size.width, header.size.height);
    header.passes = 1;
    return true;
}

}  // namespace vek
