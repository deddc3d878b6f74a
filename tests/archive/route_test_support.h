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

// Remembers every route change, and every refusal no directory took over
// from, as "archive: reason".
class recording_observer : public vek::walk_observer {
public:
    void central_directory_route(const vek::linked_array<char>& archive, const char* reason) override
    {
        told.push_back(said(archive, reason));
    }
    void walk_refused(const vek::linked_array<char>& archive, const char* reason) override
    {
        refused.push_back(said(archive, reason));
    }
    std::vector<std::string> told;
    std::vector<std::string> refused;

private:
    static std::string said(const vek::linked_array<char>& archive, const char* reason)
    {
        return (archive.size() == 0 ? std::string() : std::string(archive.data())) + ": " + reason;
    }
};

struct observed_walk : walk_result {
    std::vector<std::string> told;
    std::vector<std::string> refused;
    uint64_t steps_left = 0;
};

// Like walk, with an observer, reading each entry as it comes.
inline observed_walk observed(vek::linked_ptr<vek::stream> archive)
{
    observed_walk result;
    recording_observer observer;
    vek::zip_archive_iterator iterator;
    iterator.set_observer(&observer);
    iterator.push(root_reader(archive));
    read_every_entry(iterator, result);
    result.told = observer.told;
    result.refused = observer.refused;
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

// What ends a zip64 archive whose central directory of entries starts at
// directory and ends here: the zip64 end record, its locator, and an end
// record whose fields are all full, on the given disk.
inline void append_zip64_ends(bytes& out, uint64_t directory, uint64_t entries, uint16_t disk = 0)
{
    const uint64_t zip64_end = out.size();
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
    append_end_record(out, 0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu, std::string(), disk);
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
    for (zip_member m : members) {
        offsets.push_back(out.size());
        m.version_needed = 45;
        m.extra.clear();
        append_local_header(out, m);
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    const uint64_t directory = out.size();
    for (size_t i = 0; i < members.size(); ++i) {
        zip_member m = members[i];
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
        m.version_needed = 45;
        m.compressed_size = 0xFFFFFFFFu;
        m.uncompressed_size = 0xFFFFFFFFu;
        m.extra = extra;
        append_central_header(out, m, 0xFFFFFFFFu, 0x032D, 0);
    }
    append_zip64_ends(out, directory, entries_claimed == UINT64_MAX ? members.size() : entries_claimed, 0xFFFF);
    return out;
}

}  // namespace zip_testing
