// Reading one 64 MiB deflated member the way the archive reader serves it
// (caching_stream over inflate_reader over window_stream over the archive
// held in a memory_stream), against zlib inflating the same bytes in one
// call. Ends with the ratio stack / zlib of the real times.
//
//   scripts/bench stream_bench

#include "archive/inflate_reader.h"
#include "stream/caching_stream.h"
#include "stream/linked_ptr.h"
#include "stream/memory_stream.h"
#include "stream/window_stream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr uint64_t member_size = uint64_t(64) << 20;
constexpr uint64_t header_size = 41;  // where a local header and name would be

// Something like an uncompressed picture: smooth gradients with a little
// noise, so inflate sees a mix of matches and literals.
bytes make_member()
{
    bytes data(member_size);
    uint32_t seed = 12345;
    for (uint64_t i = 0; i < member_size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const uint64_t x = i % 3072, y = i / 3072;
        data[i] = (unsigned char)(x / 12 + y / 8 + (seed >> 30));
    }
    return data;
}

bytes raw_deflate(const bytes& data)
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct inputs {
    bytes member = make_member();
    bytes compressed = raw_deflate(member);
    bytes output = bytes(member_size);
};

inputs& shared()
{
    static inputs in;
    return in;
}

void inflate_once(inputs& in, unsigned char* output, benchmark::State& state)
{
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = in.compressed.data();
    z.avail_in = uInt(in.compressed.size());
    z.next_out = output;
    z.avail_out = uInt(member_size);
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != member_size)
        state.SkipWithError("zlib failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(output);
}

// Into a buffer that is already mapped: zlib alone.
void plain_zlib(benchmark::State& state)
{
    inputs& in = shared();
    for (auto _ : state)
        inflate_once(in, in.output.data(), state);
    state.SetBytesProcessed(int64_t(state.iterations() * member_size));
}

// Into memory taken for the occasion, as the member's cache must be: zlib
// plus the cost of fresh pages, which on some machines is large.
void plain_zlib_fresh(benchmark::State& state)
{
    inputs& in = shared();
    for (auto _ : state) {
        unsigned char* output = static_cast<unsigned char*>(std::malloc(member_size));
        inflate_once(in, output, state);
        std::free(output);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * member_size));
}

// The member read front to back in pieces of state.range(0) bytes, as a
// decoder would; the archive is built once, the member's streams every time.
void member_stack(benchmark::State& state)
{
    inputs& in = shared();
    vek::linked_ptr<vek::stream> archive(new vek::memory_stream());
    const bytes header(header_size, 0);
    archive->write(header.data(), header.size());
    archive->write(in.compressed.data(), in.compressed.size());
    const uint64_t piece = uint64_t(state.range(0));
    bytes buffer(piece);

    for (auto _ : state) {
        vek::linked_ptr<vek::readable> window(new vek::window_stream(archive, header_size, in.compressed.size()));
        vek::linked_ptr<vek::readable> inflate(new vek::inflate_reader(window, member_size));
        vek::caching_stream member(inflate);
        uint64_t total = 0;
        for (;;) {
            const uint64_t n = member.read(buffer.data(), piece);
            if (n == 0)
                break;
            benchmark::DoNotOptimize(buffer.data());
            total += n;
        }
        if (total != member_size)
            state.SkipWithError("short member");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * member_size));
}

// Medians of five: the machines this runs on are often shared.
BENCHMARK(plain_zlib)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(plain_zlib_fresh)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(member_stack)
    ->Arg(4096)
    ->Arg(65536)
    ->Arg(int64_t(member_size))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints the runs as usual and keeps the median times for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // A benchmark run without repetitions has no median; its one run counts.
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1)
                times[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] = {
                    run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
    }
    std::map<std::string, std::pair<double, double>> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    shared();
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nmember %llu bytes, deflated to %zu\n", (unsigned long long)member_size,
                shared().compressed.size());
    for (const char* base : {"plain_zlib", "plain_zlib_fresh"}) {
        const auto zlib = reporter.times.find(base);
        if (zlib == reporter.times.end())
            continue;
        for (const auto& [name, time] : reporter.times)
            if (name.compare(0, 12, "member_stack") == 0)
                std::printf("ratio %s / %s: %.3f real, %.3f cpu\n", name.c_str(), base,
                            time.first / zlib->second.first, time.second / zlib->second.second);
    }
    return 0;
}
