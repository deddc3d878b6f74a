#include "imaging/tiff_directory.h"

namespace vek {

namespace {

constexpr uint8_t little_endian_mark[4] = {'I', 'I', 42, 0};
constexpr uint8_t big_endian_mark[4] = {'M', 'M', 0, 42};

}  // namespace

tiff_directory::tiff_directory(byte_reader tiff) : tiff_(tiff)
{
    valid_ = read_header(tiff_, big_endian_, directory_);
}

tiff_directory::tiff_directory(byte_reader directory, bool big_endian)
    : tiff_(directory), big_endian_(big_endian), valid_(true)
{
}

bool tiff_directory::read_header(const byte_reader& header, bool& big_endian, uint32_t& directory)
{
    if (header.matches(0, big_endian_mark, 4))
        big_endian = true;
    else if (header.matches(0, little_endian_mark, 4))
        big_endian = false;
    else
        return false;
    return header.u32(4, big_endian, directory) && directory >= header_size;
}

bool tiff_directory::find(uint32_t tag, uint32_t& value) const
{
    entry e;
    if (!find_entry(tag, e) || e.count != 1 || (e.type != short_type && e.type != long_type))
        return false;
    value = e.value;
    return true;
}

bool tiff_directory::find_entry(uint32_t tag, entry& found) const
{
    uint32_t count = 0;
    if (!valid_ || !tiff_.u16(directory_, big_endian_, count))
        return false;
    // The count is 16 bits and every entry is checked against the bytes at
    // hand, so a directory cut short or lying about its size ends early.
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = size_t(directory_) + 2 + size_t(i) * entry_size;
        uint32_t entry_tag = 0, type = 0, values = 0;
        if (!tiff_.u16(at, big_endian_, entry_tag) || !tiff_.u16(at + 2, big_endian_, type) ||
            !tiff_.u32(at + 4, big_endian_, values) || !tiff_.has(at + 8, 4))
            return false;
        if (entry_tag != tag)
            continue;
        found.type = type;
        found.count = values;
        // Two SHORTs fit in the entry; the first is the first value.
        if (type == short_type && values <= 2)
            return tiff_.u16(at + 8, big_endian_, found.value);
        return tiff_.u32(at + 8, big_endian_, found.value);
    }
    return false;
}

}  // namespace vek
