// Walking an archive of many small stored members held in memory: the time
// to the first entry, which must not depend on the archive's size, and the
// time to walk to the end, as records per second.

#include "archive/archive_entry.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "tests/archive/archive_test_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

using namespace zip_testing;

const bytes& archive_of(int members)
{
    static std::map<int, bytes> made;
    bytes& archive = made[members];
    if (archive.empty()) {
        zip_builder b;
        char name[32];
        for (int i = 0; i < members; ++i) {
            std::snprintf(name, sizeof name, "pictures/%05d.png", i);
            b.add(stored(name, "\x89PNG small member content"));
        }
        archive = b.finish();
    }
    return archive;
}

vek::linked_ptr<vek::archive_entry> first_entry_of(const vek::linked_ptr<vek::stream>& archive)
{
    vek::zip_archive_iterator iterator;
    iterator.push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(archive, vek::linked_array<char>())));
    return iterator.next();
}

// Second argument: 0 holds the archive in a memory_stream (one block for a
// small archive, 16 KiB chunks for a large one); 1 in a flat read-only view,
// which costs the same at any size, like a file.
vek::linked_ptr<vek::stream> held(const bytes& archive, int64_t kind)
{
    return kind == 0 ? memory_of(archive) : view_of(archive);
}

void first_entry(benchmark::State& state)
{
    const bytes& data = archive_of(int(state.range(0)));
    const auto archive = held(data, state.range(1));
    for (auto _ : state) {
        vek::linked_ptr<vek::archive_entry> entry = first_entry_of(archive);
        benchmark::DoNotOptimize(entry.get());
    }
}
BENCHMARK(first_entry)->ArgNames({"members", "view"})->ArgsProduct({{1, 10000}, {0, 1}});

void walk_to_end(benchmark::State& state)
{
    const int members = int(state.range(0));
    const bytes& data = archive_of(members);
    const auto archive = held(data, state.range(1));
    int64_t entries = 0;
    for (auto _ : state) {
        vek::zip_archive_iterator iterator;
        iterator.push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(archive, vek::linked_array<char>())));
        while (!iterator.next().empty())
            ++entries;
    }
    if (entries != int64_t(members) * int64_t(state.iterations()))
        state.SkipWithError("wrong number of entries");
    // A local header and a central header per member, and the end record.
    const double records = double(2 * members + 1) * double(state.iterations());
    state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
}
BENCHMARK(walk_to_end)->ArgNames({"members", "view"})->ArgsProduct({{10000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
