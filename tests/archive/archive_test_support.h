#pragma once

// Streams over test bytes and a whole-walk helper for archive tests.

#include "archive/archive_entry.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "stream/memory_stream.h"
#include "tests/archive/view_stream.h"
#include "tests/archive/zip_builder.h"
#include "tests/stream/stream_test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zip_testing {

// An archive held in memory, positioned at its start.
using stream_testing::memory_of;

// A file-like stream over bytes that the caller keeps alive.
inline vek::linked_ptr<vek::stream> view_of(const bytes& data)
{
    return vek::linked_ptr<vek::stream>(new view_stream(data.data(), data.size()));
}

inline std::string name_of(const vek::archive_entry& entry)
{
    return entry.name.size() == 0 ? std::string() : std::string(entry.name.data(), size_t(entry.name.size()));
}

// Everything from the stream's position to its end.
inline std::string read_rest(vek::stream& s)
{
    std::string out;
    char buffer[1000];
    for (uint64_t n; (n = s.read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    return out;
}

struct walk_result {
    std::vector<std::string> names;
    std::vector<std::string> contents;
    int32_t failure = 0;  // hresult of the exception that ended the walk, or 0
};

inline vek::linked_ptr<vek::zip_reader> root_reader(vek::linked_ptr<vek::stream> archive)
{
    return vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(archive, vek::linked_array<char>()));
}

// Takes every entry the iterator hands out, reading each as it comes, into
// result; an exception that ends the walk goes into result.failure.
inline void read_every_entry(vek::zip_archive_iterator& iterator, walk_result& result)
{
    try {
        for (vek::linked_ptr<vek::archive_entry> e = iterator.next(); e; e = iterator.next()) {
            result.names.push_back(name_of(*e));
            result.contents.push_back(read_rest(*e->stream));
        }
    } catch (const vek::exception& e) {
        result.failure = e.hresult;
    }
}

// Walks from a root reader, reading every entry as it is handed out.
inline walk_result walk(vek::linked_ptr<vek::zip_reader> root)
{
    walk_result result;
    vek::zip_archive_iterator iterator;
    iterator.push(root);
    read_every_entry(iterator, result);
    return result;
}

// The same from a fresh root reader with the empty name.
inline walk_result walk(vek::linked_ptr<vek::stream> archive)
{
    return walk(root_reader(archive));
}

}  // namespace zip_testing
