#pragma once

// Archives and helpers for tests of the central-directory route: walks that
// record what an observer was told, zip64 archives written by hand.

#include "archive/walk_observer.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/writer_fixtures.h"
#include "tests/archive/zip_flood.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace zip_testing {

// Remembers every route change as "archive: reason".
class recording_observer : public vek::walk_observer {
public:
    void central_directory_route(const vek::linked_array<char>& archive, const char* reason) override
    {
        const std::string name = archive.size() == 0 ? std::string() : std::string(archive.data());
        told.push_back(name + ": " + reason);
    }
    std::vector<std::string> told;
};

struct observed_walk : walk_result {
    std::vector<std::string> told;
    uint64_t steps_left = 0;
};

// Like walk, with an observer, reading each entry as it comes.
inline observed_walk observed(vek::linked_ptr<vek::stream> archive)
{
    observed_walk result;
    recording_observer observer;
    vek::zip_archive_iterator iterator;
    iterator.set_observer(&observer);
    iterator.push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(archive, vek::linked_array<char>())));
    try {
        for (vek::linked_ptr<vek::archive_entry> e = iterator.next(); e; e = iterator.next()) {
            result.names.push_back(name_of(*e));
            result.contents.push_back(read_rest(*e->stream));
        }
    } catch (const vek::exception& e) {
        result.failure = e.hresult;
    }
    result.told = observer.told;
    result.steps_left = iterator.steps_left();
    return result;
}

inline bytes writer_fixture_bytes(const std::string& name)
{
    for (const writer_fixture& f : writer_fixtures)
        if (name == f.name)
            return bytes(f.data, f.data + f.size);
    throw std::runtime_error("no writer fixture " + name);
}

inline void append64(bytes& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// An archive in zip64 form, as a writer of large archives makes it: every
// size and offset of the central directory in the zip64 extra field, the
// directory found through the zip64 end record and its locator, the end
// record's fields all full. The local headers carry the real sizes.
// entries_claimed overrides the count in the zip64 end record.
inline bytes zip64_of(const std::vector<zip_member>& members, const bytes& central_extra_tail = {},
                      uint64_t entries_claimed = UINT64_MAX)
{
    bytes out;
    std::vector<uint64_t> offsets;
    for (const zip_member& m : members) {
        offsets.push_back(out.size());
        append32(out, 0x04034b50);
        append16(out, 45);
        append16(out, m.flags);
        append16(out, m.method);
        append32(out, m.time_date);
        append32(out, m.crc);
        append32(out, m.compressed_size);
        append32(out, m.uncompressed_size);
        append16(out, uint16_t(m.name.size()));
        append16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    const uint64_t directory = out.size();
    for (size_t i = 0; i < members.size(); ++i) {
        const zip_member& m = members[i];
        bytes extra;
        append16(extra, 0x5455);  // another kind of block first, to be passed over
        append16(extra, 5);
        extra.insert(extra.end(), {1, 2, 3, 4, 5});
        append16(extra, 0x0001);
        append16(extra, 24);
        append64(extra, m.uncompressed_size);
        append64(extra, m.compressed_size);
        append64(extra, offsets[i]);
        extra.insert(extra.end(), central_extra_tail.begin(), central_extra_tail.end());
        append32(out, 0x02014b50);
        append16(out, 0x032D);
        append16(out, 45);
        append16(out, m.flags);
        append16(out, m.method);
        append32(out, m.time_date);
        append32(out, m.crc);
        append32(out, 0xFFFFFFFFu);
        append32(out, 0xFFFFFFFFu);
        append16(out, uint16_t(m.name.size()));
        append16(out, uint16_t(extra.size()));
        append16(out, 0);
        append16(out, 0);
        append16(out, 0);
        append32(out, 0);
        append32(out, 0xFFFFFFFFu);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), extra.begin(), extra.end());
    }
    const uint64_t zip64_end = out.size();
    const uint64_t entries = entries_claimed == UINT64_MAX ? members.size() : entries_claimed;
    append32(out, 0x06064b50);
    append64(out, 44);
    append16(out, 0x032D);
    append16(out, 45);
    append32(out, 0);
    append32(out, 0);
    append64(out, entries);
    append64(out, entries);
    append64(out, zip64_end - directory);
    append64(out, directory);
    append32(out, 0x07064b50);
    append32(out, 0);
    append64(out, zip64_end);
    append32(out, 1);
    append32(out, 0x06054b50);
    append16(out, 0xFFFF);
    append16(out, 0xFFFF);
    append16(out, 0xFFFF);
    append16(out, 0xFFFF);
    append32(out, 0xFFFFFFFFu);
    append32(out, 0xFFFFFFFFu);
    append16(out, 0);
    return out;
}

}  // namespace zip_testing
