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
    uint32_t count = 0;
    if (!valid_ || !tiff_.u16(directory_, big_endian_, count))
        return false;
    // The count is 16 bits and every entry is checked against the bytes at
    // hand, so a directory cut short or lying about its size ends early.
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(directory_) + 2 + size_t(i) * entry_size;
        uint32_t entry_tag = 0, type = 0, values = 0;
        if (!tiff_.u16(entry, big_endian_, entry_tag) || !tiff_.u16(entry + 2, big_endian_, type) ||
            !tiff_.u32(entry + 4, big_endian_, values) || !tiff_.has(entry + 8, 4))
            return false;
        if (entry_tag != tag)
            continue;
        if (values != 1)
            return false;
        if (type == short_type)
            return tiff_.u16(entry + 8, big_endian_, value);
        if (type == long_type)
            return tiff_.u32(entry + 8, big_endian_, value);
        return false;
    }
    return false;
}

}  // namespace vek
