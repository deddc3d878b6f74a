// Walking an archive of many small stored members held in memory: the time
// to the first entry, which must not depend on the archive's size, on both
// routes (the first member written with a data descriptor sends the walk
// through the central directory), and the time to walk to the end, as
// records per second. Then the time a flood of empty records costs before
// the step bound ends the walk. Ends with the ratios 10,000 members / 1.

#include "archive/archive_entry.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/zip_flood.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zip_testing;

// members small stored pictures; with a data descriptor on the first, a
// walk from the first byte refuses it and goes on through the directory.
const bytes& archive_of(int members, bool data_descriptor = false)
{
    static std::map<std::pair<int, bool>, bytes> made;
    bytes& archive = made[{members, data_descriptor}];
    if (archive.empty()) {
        zip_builder b;
        char name[32];
        for (int i = 0; i < members; ++i) {
            std::snprintf(name, sizeof name, "pictures/%05d.png", i);
            zip_member m = stored(name, "\x89PNG small member content");
            if (i == 0 && data_descriptor)
                m.flags = 0x0008;
            b.add(m);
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

// The same through the central directory: the first member refused, the
// end record found, the first directory entry read.
void first_entry_directory_route(benchmark::State& state)
{
    const bytes& data = archive_of(int(state.range(0)), true);
    const auto archive = held(data, state.range(1));
    for (auto _ : state) {
        vek::linked_ptr<vek::archive_entry> entry = first_entry_of(archive);
        if (entry.empty())
            state.SkipWithError("no entry");
        benchmark::DoNotOptimize(entry.get());
    }
}
BENCHMARK(first_entry_directory_route)->ArgNames({"members", "view"})->ArgsProduct({{1, 10000}, {0, 1}});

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

// A deflated member inflating to more empty end records than the inflate
// ceiling holds (24.4 million): the walk ends at the step bound.
void record_flood_walk(benchmark::State& state)
{
    static const bytes flood = record_flood(vek::zip_reader::max_inflated_size / 22 + 1000);
    const auto archive = view_of(flood);
    for (auto _ : state) {
        vek::zip_archive_iterator iterator;
        iterator.push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(archive, vek::linked_array<char>())));
        if (!iterator.next().empty())
            state.SkipWithError("an entry from the flood");
    }
    state.counters["archive_bytes"] = double(flood.size());
}
BENCHMARK(record_flood_walk)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints the runs as usual and keeps each one's time for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    for (const char* route : {"first_entry", "first_entry_directory_route"}) {
        for (const char* view : {"0", "1"}) {
            const std::string base = std::string(route) + "/members:";
            const auto one = reporter.times.find(base + "1/view:" + view);
            const auto many = reporter.times.find(base + "10000/view:" + view);
            if (one != reporter.times.end() && many != reporter.times.end())
                std::printf("ratio %s, 10000 members / 1 member (view:%s): %.3f\n", route, view,
                            many->second / one->second);
        }
    }
    return 0;
}
