#include "imaging/vp8l_stream.h"

#include "imaging/saturated_math.h"

#include <cstring>
#include <vector>

namespace vek {

namespace {

// The format's alphabets: green with the 24 length prefixes (and the
// colour cache's entries), red, blue, alpha, and the 40 distance prefixes.
constexpr int literal_codes = 256;
constexpr int length_codes = 24;
constexpr int distance_codes = 40;
constexpr int code_length_codes = 19;
constexpr int max_code_length = 15;
constexpr int max_cache_bits = 11;
constexpr uint8_t code_length_order[code_length_codes] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6,
                                                          7,  8,  9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t code_to_plane[120] = {
    0x18, 0x07, 0x17, 0x19, 0x28, 0x06, 0x27, 0x29, 0x16, 0x1a, 0x26, 0x2a, 0x38, 0x05, 0x37, 0x39, 0x15, 0x1b, 0x36, 0x3a,
    0x25, 0x2b, 0x48, 0x04, 0x47, 0x49, 0x14, 0x1c, 0x35, 0x3b, 0x46, 0x4a, 0x24, 0x2c, 0x58, 0x45, 0x4b, 0x34, 0x3c, 0x03,
    0x57, 0x59, 0x13, 0x1d, 0x56, 0x5a, 0x23, 0x2d, 0x44, 0x4c, 0x55, 0x5b, 0x33, 0x3d, 0x68, 0x02, 0x67, 0x69, 0x12, 0x1e,
    0x66, 0x6a, 0x22, 0x2e, 0x54, 0x5c, 0x43, 0x4d, 0x65, 0x6b, 0x32, 0x3e, 0x78, 0x01, 0x77, 0x79, 0x53, 0x5d, 0x11, 0x1f,
    0x64, 0x6c, 0x42, 0x4e, 0x76, 0x7a, 0x21, 0x2f, 0x75, 0x7b, 0x31, 0x3f, 0x63, 0x6d, 0x52, 0x5e, 0x00, 0x74, 0x7c, 0x41,
    0x4f, 0x10, 0x20, 0x62, 0x6e, 0x30, 0x73, 0x7d, 0x51, 0x5f, 0x40, 0x72, 0x7e, 0x61, 0x6f, 0x50, 0x71, 0x7f, 0x60, 0x70};

// What the decoder allocates, as its sources size it: the lookup tables of
// one Huffman group (4-byte entries) by colour cache bits, a group's own
// record with its packed table, the rows it keeps besides the image.
constexpr uint64_t fixed_table_size = 630 * 3 + 410;
constexpr uint16_t table_size[max_cache_bits + 1] = {654, 656, 658, 662, 670, 686, 718, 782, 912, 1168, 1680, 2704};
constexpr uint64_t table_entry_bytes = 4;
constexpr uint64_t group_record_bytes = 576;
constexpr uint64_t cache_rows = 16;
// The decoder itself, a sub-image's one group while it is decoded, the
// code lengths: the same whatever the image.
constexpr uint64_t decoder_bytes = 128 * 1024;

uint64_t group_bytes(int cache_bits)
{
    return (fixed_table_size + table_size[cache_bits]) * table_entry_bytes + group_record_bytes;
}

uint32_t sub_sample(uint32_t size, uint32_t bits) { return (size + (1u << bits) - 1) >> bits; }

// Bits from the least significant of each byte on, as the format packs
// them; past the end they read as 0 and the reader fails.
class bit_reader {
public:
    bit_reader(source_window& bytes, uint64_t start, uint64_t end)
        : bytes_(bytes), next_(start), end_(end), left_bits_((end - start) * 8)
    {
    }

    bool failed() const { return failed_; }

    uint32_t peek(int n)
    {
        while (count_ < n) {
            uint32_t byte = 0;
            if (next_ < end_)
                byte = fetch();
            window_ |= uint64_t(byte) << count_;
            count_ += 8;
        }
        return uint32_t(window_ & ((uint64_t(1) << n) - 1));
    }

    void skip(int n)
    {
        window_ >>= n;
        count_ -= n;
        if (uint64_t(n) > left_bits_) {
            failed_ = true;
            left_bits_ = 0;
        } else {
            left_bits_ -= uint64_t(n);
        }
    }

    uint32_t read(int n)
    {
        if (n == 0)
            return 0;
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }

private:
    uint32_t fetch()
    {
        if (buffered_ == used_) {
            const uint64_t want = end_ - next_ < sizeof buffer_ ? end_ - next_ : sizeof buffer_;
            const byte_reader got = bytes_.at(next_, size_t(want));
            if (got.size() == 0) {
                next_ = end_;  // the source ended before the chunk did
                return 0;
            }
            std::memcpy(buffer_, got.data(), got.size());
            buffered_ = got.size();
            used_ = 0;
        }
        ++next_;
        return buffer_[used_++];
    }

    source_window& bytes_;
    uint64_t next_;
    uint64_t end_;
    uint64_t left_bits_;
    uint64_t window_ = 0;
    int count_ = 0;
    bool failed_ = false;
    uint8_t buffer_[4096];
    size_t buffered_ = 0;
    size_t used_ = 0;
};

// A prefix code as the decoder builds it from code lengths: valid when it
// has one symbol (read in 0 bits) or is complete.
class prefix_code {
public:
    // From the histogram of lengths; table_lengths, when given, the length
    // of each symbol, for decoding with it.
    bool build(const uint32_t (&histogram)[max_code_length + 1], uint32_t alphabet, const uint8_t* table_lengths)
    {
        if (histogram[0] == alphabet)
            return false;
        uint64_t kraft = 0;
        uint32_t symbols = 0;
        for (int len = 1; len <= max_code_length; ++len) {
            if (len < max_code_length && histogram[len] > (1u << len))
                return false;
            kraft += uint64_t(histogram[len]) << (max_code_length - len);
            symbols += histogram[len];
        }
        single_ = -1;
        table_.clear();
        if (symbols == 1) {
            if (table_lengths != nullptr)
                for (uint32_t s = 0; s < alphabet; ++s)
                    if (table_lengths[s] != 0)
                        single_ = int(s);
            if (single_ < 0)
                single_ = 0;  // the symbol is not needed: only validity is asked
            return true;
        }
        if (kraft != (uint64_t(1) << max_code_length))
            return false;
        if (table_lengths == nullptr)
            return true;
        max_bits_ = 0;
        for (int len = max_code_length; len > 0; --len)
            if (histogram[len] != 0) {
                max_bits_ = len;
                break;
            }
        table_.assign(size_t(1) << max_bits_, 0);
        // Canonical codes, first by length, then by symbol.
        uint32_t next[max_code_length + 1] = {};
        uint32_t code = 0;
        for (int len = 1; len <= max_code_length; ++len) {
            next[len] = code;
            code = (code + histogram[len]) << 1;
        }
        for (uint32_t s = 0; s < alphabet; ++s) {
            const int len = table_lengths[s];
            if (len == 0)
                continue;
            const uint32_t c = next[len]++;
            uint32_t reversed = 0;
            for (int i = 0; i < len; ++i)
                reversed |= ((c >> i) & 1) << (len - 1 - i);
            for (uint32_t at = reversed; at < table_.size(); at += 1u << len)
                table_[at] = s << 4 | uint32_t(len);
        }
        return true;
    }

    bool single() const { return single_ >= 0; }
    int single_symbol() const { return single_; }

    int read(bit_reader& bits) const
    {
        if (single_ >= 0)
            return single_;
        const uint32_t entry = table_[bits.peek(max_bits_)];
        bits.skip(int(entry & 15));
        return int(entry >> 4);
    }

private:
    int single_ = -1;
    int max_bits_ = 0;
    std::vector<uint32_t> table_;
};

// Reads one prefix code of the alphabet as the decoder does. With lengths,
// the code is built for decoding; without, only its validity and whether
// it has one symbol are known.
bool read_code(bit_reader& bits, uint32_t alphabet, prefix_code& code, std::vector<uint8_t>* lengths)
{
    uint32_t histogram[max_code_length + 1] = {};
    if (lengths != nullptr)
        lengths->assign(alphabet > 256 ? alphabet : 256, 0);
    if (bits.read(1)) {
        // One or two symbols, each of one bit; symbols past the alphabet
        // count for nothing.
        const uint32_t count = bits.read(1) + 1;
        const uint32_t first = bits.read(bits.read(1) == 0 ? 1 : 8);
        const uint32_t second = count == 2 ? bits.read(8) : first;
        uint32_t symbols = 0;
        if (first < alphabet)
            ++symbols;
        if (second != first && second < alphabet)
            ++symbols;
        histogram[1] = symbols;
        histogram[0] = alphabet - symbols;
        if (lengths != nullptr) {
            (*lengths)[first] = 1;
            (*lengths)[second] = 1;
        }
    } else {
        uint32_t length_histogram[max_code_length + 1] = {};
        uint8_t length_lengths[code_length_codes] = {};
        const uint32_t count = bits.read(4) + 4;
        for (uint32_t i = 0; i < count; ++i)
            length_lengths[code_length_order[i]] = uint8_t(bits.read(3));
        for (uint8_t l : length_lengths)
            ++length_histogram[l];
        prefix_code length_code;
        if (!length_code.build(length_histogram, code_length_codes, length_lengths))
            return false;
        uint32_t max_symbol = alphabet;
        if (bits.read(1)) {
            const int length_bits = 2 + 2 * int(bits.read(3));
            max_symbol = 2 + bits.read(length_bits);
            if (max_symbol > alphabet)
                return false;
        }
        uint32_t previous = 8;
        uint32_t symbol = 0;
        while (symbol < alphabet && max_symbol-- > 0) {
            if (bits.failed())
                return false;
            const uint32_t len = uint32_t(length_code.read(bits));
            if (len < 16) {
                if (length_code.single()) {
                    // Read in no bits: the rest of the reads give the same.
                    const uint32_t run = alphabet - symbol < max_symbol + 1 ? alphabet - symbol : max_symbol + 1;
                    histogram[len] += run;
                    if (lengths != nullptr)
                        std::memset(lengths->data() + symbol, int(len), run);
                    symbol += run;
                    if (len != 0)
                        previous = len;
                    break;
                }
                ++histogram[len];
                if (lengths != nullptr)
                    (*lengths)[symbol] = uint8_t(len);
                ++symbol;
                if (len != 0)
                    previous = len;
            } else {
                const int slot = int(len) - 16;
                const uint32_t repeat = bits.read(slot == 0 ? 2 : slot == 1 ? 3 : 7) + (slot == 2 ? 11 : 3);
                if (symbol + repeat > alphabet)
                    return false;
                const uint32_t value = slot == 0 ? previous : 0;
                histogram[value] += repeat;
                if (lengths != nullptr)
                    std::memset(lengths->data() + symbol, int(value), repeat);
                symbol += repeat;
            }
        }
        histogram[0] += alphabet - symbol;
    }
    if (bits.failed())
        return false;
    return code.build(histogram, alphabet, lengths != nullptr ? lengths->data() : nullptr);
}

uint32_t copy_length(bit_reader& bits, int symbol)
{
    if (symbol < 4)
        return uint32_t(symbol) + 1;
    const int extra = (symbol - 2) >> 1;
    const uint32_t offset = (2u + uint32_t(symbol & 1)) << extra;
    return offset + bits.read(extra) + 1;
}

uint64_t plane_distance(uint32_t xsize, uint32_t code)
{
    if (code > 120)
        return code - 120;
    const int plane = code_to_plane[code - 1];
    const int64_t d = int64_t(plane >> 4) * xsize + (8 - (plane & 0xf));
    return d >= 1 ? uint64_t(d) : 1;
}

// The groups an entropy image names: which of the 65,536 appear, and the
// largest.
struct group_census {
    std::vector<uint8_t> seen = std::vector<uint8_t>(65536 / 8, 0);
    uint32_t distinct = 0;
    uint32_t largest = 0;

    void add(uint32_t group)
    {
        uint8_t& byte = seen[group >> 3];
        const uint8_t bit = uint8_t(1u << (group & 7));
        if ((byte & bit) == 0) {
            byte |= bit;
            ++distinct;
        }
        if (group > largest)
            largest = group;
    }
};

// An image without transforms or entropy image of xsize x ysize: the
// transforms' images, the palette, the entropy image. With census, each
// pixel's group (its red and green) is counted: a literal brings a new
// value, a copy or a colour cache hit one seen before (or 0, an empty
// cache entry).
bool skip_sub_image(bit_reader& bits, uint32_t xsize, uint32_t ysize, group_census* census)
{
    int cache_bits = 0;
    if (bits.read(1)) {
        cache_bits = int(bits.read(4));
        if (cache_bits < 1 || cache_bits > max_cache_bits)
            return false;
    }
    const uint32_t cache_size = cache_bits > 0 ? 1u << cache_bits : 0;
    prefix_code green, red, blue, alpha, distance;
    std::vector<uint8_t> lengths;
    if (!read_code(bits, literal_codes + length_codes + cache_size, green, &lengths) ||
        !read_code(bits, literal_codes, red, &lengths) || !read_code(bits, literal_codes, blue, &lengths) ||
        !read_code(bits, literal_codes, alpha, &lengths) || !read_code(bits, distance_codes, distance, &lengths))
        return false;
    if (census != nullptr)
        census->add(0);
    const uint64_t total = uint64_t(xsize) * ysize;
    uint64_t at = 0;
    while (at < total) {
        if (bits.failed())
            return false;
        const int g = green.read(bits);
        if (g < literal_codes) {
            const int r = red.read(bits);
            if (census != nullptr)
                census->add(uint32_t(r) << 8 | uint32_t(g));
            if (green.single() && red.single() && blue.single() && alpha.single()) {
                at = total;  // every pixel left is this one, read in no bits
                break;
            }
            blue.read(bits);
            alpha.read(bits);
            ++at;
        } else if (g < literal_codes + length_codes) {
            const bool constant = green.single() && g - literal_codes < 4 && distance.single() &&
                                  distance.single_symbol() < 4;
            const uint32_t length = copy_length(bits, g - literal_codes);
            const int d = distance.read(bits);
            if (d >= distance_codes)
                return false;
            const uint64_t dist = plane_distance(xsize, copy_length(bits, d));
            if (at < dist || total - at < length)
                return false;
            if (constant) {
                // The same copy, read in no bits, to the end.
                if ((total - at) % length != 0)
                    return false;
                at = total;
                break;
            }
            at += length;
        } else if (uint32_t(g) < uint32_t(literal_codes + length_codes) + cache_size) {
            if (green.single()) {
                at = total;
                break;
            }
            ++at;
        } else {
            return false;
        }
    }
    return !bits.failed();
}

}  // namespace

bool read_vp8l_stream(source_window& bytes, uint64_t start, uint64_t end, uint32_t width, uint32_t height, bool alpha,
                      vp8l_stream& stream)
{
    stream = vp8l_stream();
    if (end <= start || width == 0 || height == 0)
        return false;
    bit_reader bits(bytes, start, end);
    uint64_t held = decoder_bytes;
    uint32_t xsize = width;
    uint32_t seen = 0;
    uint32_t transforms = 0;
    bool indexing_first = false;
    while (bits.read(1)) {
        const uint32_t type = bits.read(2);
        if (seen & (1u << type))
            return false;
        seen |= 1u << type;
        ++transforms;
        if (type == 0 || type == 1) {  // predictor, cross-colour: an image of their own
            const uint32_t b = bits.read(3) + 2;
            const uint32_t sx = sub_sample(xsize, b), sy = sub_sample(height, b);
            held = saturated_sum(held, saturated_product(uint64_t(sx) * sy, 4));
            if (!skip_sub_image(bits, sx, sy, nullptr))
                return false;
        } else if (type == 3) {  // colour indexing: a palette, pixels packed
            const uint32_t colours = bits.read(8) + 1;
            const uint32_t b = colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3;
            indexing_first = transforms == 1;
            held = saturated_sum(held, uint64_t(4) * ((1u << (8 >> b)) + colours));
            if (!skip_sub_image(bits, colours, 1, nullptr))
                return false;
            xsize = sub_sample(xsize, b);
        }
        if (bits.failed())
            return false;
    }
    int cache_bits = 0;
    if (bits.read(1)) {
        cache_bits = int(bits.read(4));
        if (cache_bits < 1 || cache_bits > max_cache_bits)
            return false;
        held = saturated_sum(held, uint64_t(4) << cache_bits);
    }
    // The entropy image, which names each block's group.
    uint32_t groups_max = 1;
    uint32_t groups = 1;
    std::vector<uint8_t> used;
    if (bits.read(1)) {
        const uint32_t b = bits.read(3) + 2;
        const uint32_t sx = sub_sample(xsize, b), sy = sub_sample(height, b);
        const uint64_t pixels = uint64_t(sx) * sy;
        held = saturated_sum(held, saturated_product(pixels, 4));
        group_census census;
        if (!skip_sub_image(bits, sx, sy, &census))
            return false;
        groups_max = census.largest + 1;
        groups = groups_max;
        // The decoder keeps only the groups used once they seem too many.
        if (groups_max > 1000 || uint64_t(groups_max) > uint64_t(xsize) * height) {
            held = saturated_sum(held, uint64_t(4) * groups_max);
            groups = census.distinct;
            used = std::move(census.seen);
        }
    }
    if (bits.failed())
        return false;
    held = saturated_sum(held, saturated_product(groups, group_bytes(cache_bits)));
    // Every group's five codes; an alpha plane is decoded at a byte a pixel
    // when only red, blue and alpha of none of them take bits.
    const uint32_t cache_size = cache_bits > 0 ? 1u << cache_bits : 0;
    bool trivial = true;
    for (uint32_t g = 0; g < groups_max; ++g) {
        const bool kept = used.empty() || (used[g >> 3] & (1u << (g & 7))) != 0;
        for (int c = 0; c < 5; ++c) {
            const uint32_t alphabet = c == 0 ? literal_codes + length_codes + cache_size
                                      : c == 4 ? distance_codes
                                               : literal_codes;
            prefix_code code;
            if (!read_code(bits, alphabet, code, nullptr))
                return false;
            if (kept && c >= 1 && c <= 3 && !code.single())
                trivial = false;
        }
    }
    stream.eight_bit = alpha && transforms == 1 && indexing_first && cache_bits == 0 && trivial;
    // The pixels: the packed image and the rows it is unpacked through, or
    // an alpha plane's byte a pixel.
    const uint64_t pixels = uint64_t(xsize) * height;
    held = saturated_sum(held, stream.eight_bit ? pixels
                                                : saturated_product(saturated_sum(pixels, uint64_t(width) * (cache_rows + 1)), 4));
    stream.held_bytes = held;
    stream.groups = groups;
    return true;
}

}  // namespace vek
