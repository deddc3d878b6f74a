#pragma once

// An archive whose central directory is as wide as a reader looks at:
// 65,536 entries (zip64 end records), most of them fillers with long names.
#include "tests/archive/route_test_support.h"
#include "tests/archive/zip_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zip_testing {

constexpr uint32_t widest_directory = 65536;

// The members stored in front, in order; then `widest_directory` directory
// entries: first the fillers, each naming the first member under
// filler_name(i) for i from 0, then one entry for each member after the
// first, under its own name.
template <typename Name>
bytes wide_directory(const std::vector<zip_member>& members, Name filler_name)
{
    bytes archive;
    std::vector<uint32_t> offsets;
    for (const zip_member& m : members) {
        offsets.push_back(uint32_t(archive.size()));
        append_local_header(archive, m);
        archive.insert(archive.end(), m.data.begin(), m.data.end());
    }
    const uint64_t directory = archive.size();
    const uint32_t fillers = widest_directory - uint32_t(members.size() - 1);
    for (uint32_t i = 0; i < fillers; ++i) {
        zip_member entry = members[0];
        entry.name = filler_name(i);
        if (i == 0)
            archive.reserve(archive.size() + size_t(widest_directory) * (46 + entry.name.size()) + 8192);
        append_central_header(archive, entry, 0);
    }
    for (size_t i = 1; i < members.size(); ++i)
        append_central_header(archive, members[i], offsets[i]);
    append_zip64_ends(archive, directory, widest_directory);
    return archive;
}

}  // namespace zip_testing
