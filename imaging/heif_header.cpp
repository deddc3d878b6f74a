/*
 * Recognises a HEIF or AVIF picture by the brands in its leading box, then works out its size,
 * format and held bytes from the box structure alone. The path runs from the meta box to the
 * primary item's id, from there to that item's type and associated properties, and for a grid on
 * to the item's own data. box_walk does the stepping for find_box, item_type and the property
 * lookup, while item_properties and item_data parse packed tables with a moving offset. All of
 * them read through the same window, in.head, and keep their positions as absolute offsets into
 * it.
 */
#include "imaging/heif_header.h"

#include "imaging/codec_cost.h"

#include <initializer_list>

namespace vek {

namespace {

// Packs four characters big-endian, the order in which the window reads a type, so "ftyp" becomes
// 0x66747970. The array of 5 counts the terminating null, so a literal of another length does not
// compile.
constexpr uint32_t four_cc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// One box: its type, where its payload starts and where it ends.
struct box {
    uint32_t type = 0;
    uint64_t payload = 0;
    uint64_t end = 0;
};

// The boxes one after another from at to end, each stepped over by its
// size (a size of 0 runs to end), at most heif_max_boxes of them.
class box_walk {
public:
    box_walk(source_window& b, uint64_t at, uint64_t end) : b_(b), at_(at), end_(end) {}

    // False means the end, the box limit or a malformed box alike, and found may then be partly
    // overwritten, so it holds a usable box only after true.
    bool next(box& found)
    {
        uint32_t size = 0;
        if (at_ >= end_ || ++count_ > heif_max_boxes || !b_.u32(at_, true, size) || !b_.u32(at_ + 4, true, found.type))
            return false;
        uint64_t length = size;
        found.payload = at_ + 8;
        // A size of 1 says that the real length is a 64-bit field after the type, which moves the
        // payload from 8 to 16 bytes in.
        if (size == 1) {
            uint32_t high = 0, low = 0;
            if (!b_.u32(at_ + 8, true, high) || !b_.u32(at_ + 12, true, low))
                return false;
            length = uint64_t(high) << 32 | low;
            found.payload = at_ + 16;
        } else if (size == 0) {
            length = end_ - at_;
        }
        // A length shorter than its own header would stall the walk or move it back, and one past
        // end_ would let a child reach outside its parent. With both refused, each step advances
        // at least 8 bytes and the subtraction cannot wrap.
        if (length < found.payload - at_ || length > end_ - at_)
            return false;
        found.end = at_ + length;
        at_ = found.end;
        return true;
    }

private:
    source_window& b_;
    uint64_t at_;
    uint64_t end_;
    uint32_t count_ = 0;
};

// The first box of this type among those from at to end.
bool find_box(source_window& b, uint64_t at, uint64_t end, uint32_t type, box& found)
{
    box_walk walk(b, at, end);
    while (walk.next(found))
        if (found.type == type)
            return true;
    return false;
}

// An unsigned big-endian field of 0, 1, 2, 4 or 8 bytes.
bool field(source_window& b, uint64_t at, uint32_t size, uint64_t& value)
{
    // A size of 0 is a field left out and counts as 0, without a read; sizes not listed fail.
    uint32_t high = 0, low = 0;
    switch (size) {
    case 0:
        value = 0;
        return true;
    case 1:
        return b.u8(at, low) && (value = low, true);
    case 2:
        return b.u16(at, true, low) && (value = low, true);
    case 4:
        return b.u32(at, true, low) && (value = low, true);
    case 8:
        return b.u32(at, true, high) && b.u32(at + 4, true, low) && (value = uint64_t(high) << 32 | low, true);
    }
    return false;
}

// The primary item's type, from its item information entry.
bool item_type(source_window& b, const box& iinf, uint32_t item, uint32_t& type)
{
    uint32_t version = 0;
    if (!b.u8(iinf.payload, version))
        return false;
    // Past version and flags (4 bytes) and the entry count, which is 2 bytes in version 0 and 4
    // otherwise. The count is not read: the box's end bounds the walk.
    const uint64_t first = iinf.payload + 4 + (version == 0 ? 2 : 4);
    box_walk walk(b, first, iinf.end);
    box infe;
    while (walk.next(infe)) {
        uint32_t infe_version = 0, id = 0;
        if (infe.type != four_cc("infe") || !b.u8(infe.payload, infe_version) || infe_version < 2)
            continue;
        const uint64_t at = infe.payload + 4;
        const bool wide = infe_version >= 3;
        if (!(wide ? b.u32(at, true, id) : b.u16(at, true, id)))
            return false;
        // The 2 bytes between id and type are skipped, so with a 16-bit id the type lies 8 bytes
        // into the payload, and with a 32-bit id 10.
        if (id == item)
            return b.u32(at + (wide ? 4 : 2) + 2, true, type);
    }
    return false;
}

// The indices (from 1) of the properties associated with the item, in
// calls to each.
template <typename each_index>
bool item_properties(source_window& b, const box& ipma, uint32_t item, each_index each)
{
    uint32_t version = 0, flags = 0, entries = 0;
    if (!b.u8(ipma.payload, version) || !b.u8(ipma.payload + 3, flags) || !b.u32(ipma.payload + 4, true, entries))
        return false;
    uint64_t at = ipma.payload + 8;
    const bool wide_index = (flags & 1) != 0;
    // The entry count comes from the file, so the loop has a limit of its own as well.
    for (uint32_t e = 0; e < entries && e < heif_max_boxes * 16; ++e) {
        uint32_t id = 0, count = 0;
        if (!(version < 1 ? b.u16(at, true, id) : b.u32(at, true, id)))
            return false;
        at += version < 1 ? 2 : 4;
        if (!b.u8(at, count))
            return false;
        at += 1;
        // Other items' associations are stepped over unread.
        if (id != item) {
            at += uint64_t(count) * (wide_index ? 2 : 1);
            continue;
        }
        for (uint32_t a = 0; a < count; ++a) {
            uint32_t index = 0;
            if (!(wide_index ? b.u16(at, true, index) : b.u8(at, index)))
                return false;
            at += wide_index ? 2 : 1;
            // The top bit is a flag and not part of the index: a one-byte 0x83 means property 3.
            each(index & (wide_index ? 0x7FFF : 0x7F));
        }
        return true;
    }
    return false;
}

// Where the item's data starts, from the item location box: its first
// extent, in the file or in the item data box.
bool item_data(source_window& b, const box& iloc, const box* idat, uint32_t item, uint64_t& where)
{
    uint32_t version = 0, sizes = 0, more = 0, count = 0;
    if (!b.u8(iloc.payload, version) || version > 2 || !b.u8(iloc.payload + 4, sizes) ||
        !b.u8(iloc.payload + 5, more))
        return false;
    // Each half byte is the width in bytes of a field in the entries below: sizes of 0x44 means
    // 4-byte offsets and 4-byte lengths. The low half of the second byte counts as an index width
    // from version 1 on.
    const uint32_t offset_size = sizes >> 4, length_size = sizes & 15, base_size = more >> 4;
    const uint32_t index_size = version >= 1 ? more & 15 : 0;
    uint64_t at = iloc.payload + 6;
    if (!(version < 2 ? b.u16(at, true, count) : b.u32(at, true, count)))
        return false;
    at += version < 2 ? 2 : 4;
    for (uint32_t i = 0; i < count && i < heif_max_boxes * 16; ++i) {
        uint32_t id = 0, method = 0, extents = 0;
        if (!(version < 2 ? b.u16(at, true, id) : b.u32(at, true, id)))
            return false;
        at += version < 2 ? 2 : 4;
        if (version >= 1) {
            if (!b.u16(at, true, method))
                return false;
            method &= 15;
            at += 2;
        }
        uint64_t base = 0;
        // The 2 bytes before the base offset, the data reference index, are stepped over.
        if (!field(b, at + 2, base_size, base) || !b.u16(at + 2 + base_size, true, extents))
            return false;
        at += 2 + base_size + 2;
        // Other items' extents are stepped over unread.
        if (id != item) {
            at += uint64_t(extents) * (index_size + offset_size + length_size);
            continue;
        }
        uint64_t first_offset = 0;
        if (extents == 0 || method > 1 || (method == 1 && idat == nullptr) ||
            !field(b, at + index_size, offset_size, first_offset))
            return false;
        // Method 0 counts offsets from the start of the file, method 1 from the payload of the
        // item data box. The sum is checked term by term before it is made, so it cannot wrap
        // round to a small offset.
        const uint64_t from = method == 1 ? idat->payload : 0;
        if (base > UINT64_MAX - from || first_offset > UINT64_MAX - from - base)
            return false;
        where = from + base + first_offset;
        return true;
    }
    return false;
}

bool brand_is(uint32_t brand, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (brand == (uint32_t(uint8_t(n[0])) << 24 | uint32_t(uint8_t(n[1])) << 16 | uint32_t(uint8_t(n[2])) << 8 |
                      uint32_t(uint8_t(n[3]))))
            return true;
    return false;
}

}  // namespace

// False leaves header untouched, so another format's reader can be tried. Once a brand has matched
// the result is true, and header.unreadable tells whether the rest could be read.
bool read_heif_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    uint32_t ftyp_size = 0, ftyp = 0;
    if (!b.u32(0, true, ftyp_size) || !b.u32(4, true, ftyp) || ftyp != four_cc("ftyp") || ftyp_size < 16)
        return false;
    // The major brand, then the compatible ones after the minor version.
    bool avif = false, heif = false;
    // The step of 8 after the major brand at 8 passes over the minor version at 12; from 16 on it
    // is 4. The fixed bound ends the loop after at most 63 brands, however large ftyp claims to
    // be.
    for (uint64_t at = 8; at + 4 <= ftyp_size && at < 8 + 4 * 64; at += at == 8 ? 8 : 4) {
        uint32_t brand = 0;
        if (!b.u32(at, true, brand))
            return false;
        avif = avif || brand_is(brand, {"avif", "avis"});
        heif = heif || brand_is(brand, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
    }
    if (!avif && !heif)
        return false;
    header.format = avif ? picture_format::avif : picture_format::heif;
    // Set before the parse, so that each early return below reports an unreadable picture; it is
    // cleared once a size is known.
    header.unreadable = true;
    box meta, hdlr, pitm, iinf, iprp, ipco, ipma, iloc, idat;
    // The limit of the window is the end of the outermost level, so a meta box that runs past it
    // is refused by box_walk and the picture stays unreadable.
    if (!find_box(b, ftyp_size, b.limit(), four_cc("meta"), meta))
        return true;
    // meta begins with 4 bytes of version and flags before its children; iprp has none, so its
    // children are searched from the payload itself.
    const uint64_t children = meta.payload + 4;
    uint32_t handler = 0, primary = 0, pitm_version = 0, type = 0;
    if (!find_box(b, children, meta.end, four_cc("hdlr"), hdlr) || !b.u32(hdlr.payload + 8, true, handler) ||
        handler != four_cc("pict") || !find_box(b, children, meta.end, four_cc("pitm"), pitm) ||
        !b.u8(pitm.payload, pitm_version) ||
        !(pitm_version == 0 ? b.u16(pitm.payload + 4, true, primary) : b.u32(pitm.payload + 4, true, primary)) ||
        !find_box(b, children, meta.end, four_cc("iinf"), iinf) || !item_type(b, iinf, primary, type) ||
        !find_box(b, children, meta.end, four_cc("iprp"), iprp) ||
        !find_box(b, iprp.payload, iprp.end, four_cc("ipco"), ipco) ||
        !find_box(b, iprp.payload, iprp.end, four_cc("ipma"), ipma))
        return true;
    // The coding of the primary item overrides the guess from the brands; for other types, such as
    // a grid, the brands' answer stands.
    if (type == four_cc("av01"))
        header.format = picture_format::avif;
    else if (type == four_cc("hvc1") || type == four_cc("hev1"))
        header.format = picture_format::heif;
    // The primary item's properties: the size it states, its samples' bits.
    uint64_t width = 0, height = 0;
    // 8 is the floor: the depths listed can raise it, so 10, 10, 10 gives 10, but not lower it.
    uint32_t bits = 8;
    bool sized = false;
    const bool associated = item_properties(b, ipma, primary, [&](uint32_t index) {
        box property;
        box_walk walk(b, ipco.payload, ipco.end);
        // Property indices are positions in ipco counted from 1, so boxes of every type must be
        // counted, and an index of 0 or past the last box changes nothing.
        for (uint32_t i = 1; walk.next(property); ++i) {
            if (i != index)
                continue;
            uint32_t w = 0, h = 0, channels = 0;
            if (property.type == four_cc("ispe") && b.u32(property.payload + 4, true, w) &&
                b.u32(property.payload + 8, true, h)) {
                // With several sizes stated, the larger is kept for each axis on its own, so the
                // estimate below is not made from the smaller one.
                width = width > w ? width : w;
                height = height > h ? height : h;
                sized = true;
            } else if (property.type == four_cc("pixi") && b.u8(property.payload + 4, channels)) {
                for (uint32_t c = 0; c < channels; ++c) {
                    uint32_t depth = 0;
                    if (b.u8(property.payload + 5 + c, depth) && depth > bits)
                        bits = depth;
                }
            }
            return;
        }
    });
    if (!associated || !sized)
        return true;
    // A grid's output size, in its item's data.
    if (type == four_cc("grid")) {
        // A missing idat is no failure here: item_data needs it just for method 1 and refuses that
        // method when given null.
        const bool in_idat = find_box(b, children, meta.end, four_cc("idat"), idat);
        uint64_t at = 0;
        uint32_t flags = 0, w = 0, h = 0;
        if (!find_box(b, children, meta.end, four_cc("iloc"), iloc) ||
            !item_data(b, iloc, in_idat ? &idat : nullptr, primary, at) || !b.u8(at + 1, flags))
            return true;
        // Bit 0 of the flags chooses 32-bit output sizes, at 4 and 8, over 16-bit ones, at 4 and
        // 6.
        const bool wide = (flags & 1) != 0;
        if (!(wide ? b.u32(at + 4, true, w) && b.u32(at + 8, true, h) : b.u16(at + 4, true, w) && b.u16(at + 6, true, h)))
            return true;
        // The grid's output size can raise the stated size but not lower it: 512 x 512 stated with
        // a 4032 x 3024 grid gives 4032 x 3024.
        width = width > w ? width : w;
        height = height > h ? height : h;
    }
    header.unreadable = false;
    // Both values were read from fields of at most 32 bits, so narrowing them loses nothing.
    header.size = {uint32_t(width), uint32_t(height)};
    header.held_bytes = heif_held_bytes(header.size.width, header.size.height, bits);
    header.passes = 1;
    return true;
}

}  // namespace vek
