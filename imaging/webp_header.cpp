#include "imaging/webp_header.h"

#include "archive/little_endian.h"
#include "imaging/saturated_math.h"
#include "imaging/vp8l_stream.h"

namespace vek {

namespace {

constexpr uint8_t riff_tag[4] = {'R', 'I', 'F', 'F'};
constexpr uint8_t webp_tag[4] = {'W', 'E', 'B', 'P'};
constexpr uint8_t vp8_tag[4] = {'V', 'P', '8', ' '};
constexpr uint8_t vp8l_tag[4] = {'V', 'P', '8', 'L'};
constexpr uint8_t vp8x_tag[4] = {'V', 'P', '8', 'X'};
constexpr uint8_t alph_tag[4] = {'A', 'L', 'P', 'H'};
constexpr uint8_t anmf_tag[4] = {'A', 'N', 'M', 'F'};
constexpr uint64_t chunk_header = 8;
constexpr uint64_t first_chunk = 12;
constexpr uint64_t vp8x_size = 10;
constexpr uint64_t anmf_size = 16;
constexpr uint32_t vp8x_animation = 0x02;
constexpr uint32_t vp8l_signature = 0x2F;
constexpr uint64_t vp8l_header = 5;
constexpr uint64_t vp8_header = 10;
// libwebp keeps sizes below 2^32 - 10, and areas below 2^32.
constexpr uint64_t max_chunk_payload = 0xFFFFFFFFull - chunk_header - 1;
// The demuxer's record of a chunk and of a frame.
constexpr uint64_t chunk_record_bytes = 64;
constexpr uint64_t frame_record_bytes = 128;

uint32_t u24(const byte_reader& r, size_t at)
{
    return uint32_t(little_endian(r.data() + at, 3));
}

struct chunk {
    uint64_t at = 0;  // its header
    uint32_t size = 0;
    uint64_t payload() const { return at + chunk_header; }
    uint64_t next() const { return payload() + size + (size & 1); }
};

bool read_chunk(source_window& b, uint64_t at, uint64_t end, chunk& c, uint8_t (&tag)[4])
{
    const byte_reader r = b.at(at, chunk_header);
    if (at + chunk_header > end || !r.has(0, chunk_header))
        return false;
    for (int i = 0; i < 4; ++i)
        tag[i] = r.data()[i];
    uint32_t size = 0;
    r.u32(4, false, size);
    c.at = at;
    c.size = size;
    return size <= max_chunk_payload && c.payload() + size <= end;
}

bool is(const uint8_t (&tag)[4], const uint8_t (&what)[4])
{
    return tag[0] == what[0] && tag[1] == what[1] && tag[2] == what[2] && tag[3] == what[3];
}

// One frame's bitstream and the alpha before it: its size and what libwebp
// holds to decode it. False where libwebp would refuse it.
struct frame_cost {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t held = 0;
};

bool read_frame(source_window& b, const chunk& image, bool lossless, const chunk* alpha, frame_cost& frame)
{
    if (lossless) {
        const byte_reader r = b.at(image.payload(), vp8l_header);
        uint32_t signature = 0;
        if (image.size < vp8l_header || !r.u8(0, signature) || signature != vp8l_signature)
            return false;
        const uint32_t bits = little_endian_32(r.data() + 1);
        frame.width = (bits & 0x3FFF) + 1;
        frame.height = ((bits >> 14) & 0x3FFF) + 1;
        if ((bits >> 29) != 0)  // the version
            return false;
        vp8l_stream stream;
        if (!read_vp8l_stream(b, image.payload() + vp8l_header, image.payload() + image.size, frame.width,
                              frame.height, false, stream))
            return false;
        frame.held = stream.held_bytes;
        return true;
    }
    const byte_reader r = b.at(image.payload(), vp8_header);
    if (image.size < vp8_header || !r.has(0, vp8_header))
        return false;
    const uint32_t tag = u24(r, 0);
    const bool key_frame = (tag & 1) == 0;
    const uint32_t profile = (tag >> 1) & 7;
    const bool shown = ((tag >> 4) & 1) != 0;
    const uint32_t partition = tag >> 5;
    if (!key_frame || profile > 3 || !shown || partition >= image.size || r.data()[3] != 0x9D ||
        r.data()[4] != 0x01 || r.data()[5] != 0x2A)
        return false;
    frame.width = little_endian_16(r.data() + 6) & 0x3FFFu;
    frame.height = little_endian_16(r.data() + 8) & 0x3FFFu;
    if (frame.width == 0 || frame.height == 0)
        return false;
    frame.held = vp8_held_bytes(frame.width);
    if (alpha != nullptr && alpha->size > 0) {
        // The plane libwebp decodes the alpha into, and the one the frame's
        // rows take it from; a compressed plane is a lossless stream.
        const uint64_t plane = uint64_t(frame.width) * frame.height;
        frame.held = saturated_sum(frame.held, 2 * plane);
        uint32_t method = 0;
        if (!b.u8(alpha->payload(), method))
            return false;
        if ((method & 3) == 1) {
            vp8l_stream stream;
            if (!read_vp8l_stream(b, alpha->payload() + 1, alpha->payload() + alpha->size, frame.width,
                                  frame.height, true, stream))
                return false;
            frame.held = saturated_sum(frame.held, stream.held_bytes);
        }
    }
    return true;
}

}  // namespace

uint64_t vp8_held_bytes(uint32_t width)
{
    // Per macroblock column: its modes, top samples, coefficients (twice,
    // decoded on two threads) and three cached rows for the filter; then the
    // decoder itself and its thread.
    const uint64_t columns = (uint64_t(width) + 15) / 16;
    return columns * 5120 + 64 * 1024;
}

bool read_webp_header(header_input& in, picture_header& header)
{
    if (!in.head.matches(0, riff_tag, 4) || !in.head.matches(8, webp_tag, 4))
        return false;
    header.format = picture_format::webp;
    const auto unreadable = [&header]() {
        header.size = {0, 0};
        header.unreadable = true;
        return true;
    };
    uint32_t riff = 0;
    in.head.u32(4, false, riff);
    // libwebp decodes the RIFF as it says it is, and refuses one that says
    // more than the bytes hold.
    const uint64_t end = uint64_t(riff) + chunk_header;
    if (riff < first_chunk || riff > max_chunk_payload)
        return unreadable();
    // Each step moves on by a chunk, as far as the RIFF goes.
    source_window b(in.bytes, end, in.chunk);
    if (b.at(end - 1, 1).size() != 1)
        return unreadable();
    uint64_t held = end;  // libwebp decodes from the bytes in memory

    chunk c;
    uint8_t tag[4];
    if (!read_chunk(b, first_chunk, end, c, tag))
        return unreadable();
    frame_cost frame;
    if (is(tag, vp8_tag) || is(tag, vp8l_tag)) {
        if (!read_frame(b, c, is(tag, vp8l_tag), nullptr, frame))
            return unreadable();
        header.size = {frame.width, frame.height};
        header.held_bytes = saturated_sum(held, frame.held);
        header.passes = 1;
        return true;
    }
    if (!is(tag, vp8x_tag) || c.size < vp8x_size)
        return unreadable();
    const byte_reader x = b.at(c.payload(), vp8x_size);
    if (!x.has(0, vp8x_size))
        return unreadable();
    const bool animation = (x.data()[0] & vp8x_animation) != 0;
    const uint32_t canvas_width = u24(x, 4) + 1;
    const uint32_t canvas_height = u24(x, 7) + 1;
    if (uint64_t(canvas_width) * canvas_height >= (uint64_t(1) << 32))
        return unreadable();
    header.size = {canvas_width, canvas_height};
    // The refusal of a canvas over the bound comes before any more is read.
    if (!frame_within_bound(canvas_width, canvas_height))
        return true;

    uint64_t chunks = 1;
    uint64_t frames = 0;
    bool found = false;
    chunk alpha;
    for (uint64_t at = c.next(); at < end; at = c.next()) {
        if (++chunks > max_webp_chunks) {
            header.beyond_limits = true;
            return true;
        }
        if (!read_chunk(b, at, end, c, tag))
            return unreadable();
        if (animation) {
            if (!is(tag, anmf_tag))
                continue;
            if (++frames > max_webp_frames) {
                header.beyond_limits = true;
                return true;
            }
            if (found)
                continue;
            // The first frame: its rectangle, then an ALPH and the image.
            if (c.size < anmf_size)
                return unreadable();
            const byte_reader f = b.at(c.payload(), anmf_size);
            if (!f.has(0, anmf_size))
                return unreadable();
            // The demuxer places the frame's bitstream at the frame's offset,
            // at the bitstream's own size.
            const uint64_t x0 = 2 * uint64_t(u24(f, 0)), y0 = 2 * uint64_t(u24(f, 3));
            const uint64_t frame_end = c.payload() + c.size;
            chunk sub;
            uint8_t sub_tag[4];
            bool has_alpha = false;
            chunk sub_alpha;
            for (uint64_t s = c.payload() + anmf_size; s < frame_end; s = sub.next()) {
                if (!read_chunk(b, s, frame_end, sub, sub_tag))
                    return unreadable();
                if (is(sub_tag, alph_tag) && !has_alpha) {
                    has_alpha = true;
                    sub_alpha = sub;
                } else if (is(sub_tag, vp8_tag) || is(sub_tag, vp8l_tag)) {
                    if (!read_frame(b, sub, is(sub_tag, vp8l_tag), has_alpha ? &sub_alpha : nullptr, frame) ||
                        x0 + frame.width > canvas_width || y0 + frame.height > canvas_height)
                        return unreadable();
                    found = true;
                    break;
                } else {
                    break;
                }
            }
            if (!found)
                return unreadable();
            continue;
        }
        if (is(tag, alph_tag)) {
            alpha = c;
        } else if (is(tag, vp8_tag) || is(tag, vp8l_tag)) {
            const bool lossless = is(tag, vp8l_tag);
            if (!read_frame(b, c, lossless, !lossless && alpha.size > 0 ? &alpha : nullptr, frame) ||
                frame.width != canvas_width || frame.height != canvas_height)
                return unreadable();
            // libwebp reads a still picture no further.
            found = true;
            break;
        }
    }
    if (!found)
        return unreadable();
    held = saturated_sum(held, frame.held);
    // The demuxer, which finds an animation's first frame, keeps a record
    // of every chunk and frame.
    if (animation)
        held = saturated_sum(held, saturated_sum(saturated_product(chunks, chunk_record_bytes),
                                                 saturated_product(frames, frame_record_bytes)));
    header.held_bytes = held;
    header.passes = animation ? frames : 1;
    return true;
}

}  // namespace vek
