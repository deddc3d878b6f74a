// The four reduction kernels on camera-sized pictures into a 256 x 170
// thumbnail, whole source at once and fed top down in bands of 16 rows
// (row_reducer), against a plain memcpy of the same source buffer in the
// same run.   scripts/bench reduce_bench
#include "imaging/reduce.h"
#include "imaging/row_reducer.h"
#include "tests/imaging/reduce_kernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct size {
    uint32_t width;
    uint32_t height;
};

const size sources[] = {{6000, 4000}, {6001, 4001}};  // the second shares no factor with 256 x 170
const size box = {256, 170};

// A bitmap as the decoder leaves it: 32-bit rows of 4 * width bytes, 24-bit
// rows padded to 4 bytes. Filled with noise so that every page is mapped.
struct picture {
    picture(int bytes, uint32_t width, uint32_t height)
        : bytes(bytes), width(width), height(height), stride(bytes == 4 ? 4 * width : (3 * width + 3) & ~3u),
          data(size_t(stride) * height)
    {
        uint32_t state = 2463534242u;
        for (uint8_t& b : data) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            b = uint8_t(state);
        }
    }
    vek::pixel_view view() { return {data.data(), int32_t(width), int32_t(height), int32_t(stride)}; }

    int bytes;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    std::vector<uint8_t> data;
};

picture& source_picture(int bytes, size s)
{
    static std::map<std::string, std::unique_ptr<picture>> pictures;
    std::unique_ptr<picture>& p = pictures[std::to_string(bytes) + "/" + std::to_string(s.width)];
    if (!p)
        p = std::make_unique<picture>(bytes, s.width, s.height);
    return *p;
}

std::string source_name(int bytes, size s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height) + (bytes == 4 ? "x32" : "x24");
}

void bench_memcpy(benchmark::State& state, int bytes, size s)
{
    picture& source = source_picture(bytes, s);
    std::vector<uint8_t> copy(source.data.size(), 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.data.size()));
}

void bench_kernel(benchmark::State& state, const reduce_kernel& k, size s)
{
    picture& source = source_picture(k.source_bytes, s);
    picture destination(k.destination_bytes, box.width, box.height);
    // Fitted as the thumbnail would be: full width, centred vertically.
    const int32_t dh = int32_t(uint64_t(s.height) * box.width / s.width);
    const int32_t dy = (int32_t(box.height) - dh) / 2;
    for (auto _ : state) {
        k.run(destination.view(), 0, dy, int32_t(box.width), dh, source.view(), s.width, s.height);
        benchmark::ClobberMemory();
    }
    state.counters["per_pixel"] = benchmark::Counter(
        double(s.width) * s.height, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same reduction from bands of rows, top row first, as the picture path
// feeds it; the bands are read in place, walking the bottom-up buffer back.
void bench_rows(benchmark::State& state, const reduce_kernel& k, size s)
{
    constexpr uint32_t band = 16;
    picture& source = source_picture(k.source_bytes, s);
    picture destination(k.destination_bytes, box.width, box.height);
    const int32_t dh = int32_t(uint64_t(s.height) * box.width / s.width);
    const int32_t dy = (int32_t(box.height) - dh) / 2;
    const ptrdiff_t pitch = -ptrdiff_t(source.stride);
    for (auto _ : state) {
        vek::row_reducer reducer(destination.view(), k.destination_bytes, 0, dy, int32_t(box.width), dh,
                                 k.source_bytes, s.width, s.height);
        for (uint32_t y = 0; y < s.height; y += band) {
            const uint8_t* top = source.data.data() + size_t(s.height - 1 - y) * source.stride;
            reducer.add_rows(top, pitch, std::min(band, s.height - y));
        }
        benchmark::ClobberMemory();
    }
}

// Prints the usual table, then each kernel's time per source pixel and as a
// ratio to the memcpy of its source buffer. CPU time: the machine may be
// shared, and time spent descheduled is no cost of the kernel.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    void summarise() const
    {
        std::printf("\n%-19s %-16s %10s %12s %12s\n", "kernel", "source", "ns/pixel", "x memcpy", "x whole");
        for (const size& s : sources) {
            for (const char* prefix : {"", "rows/"}) {
                for (const reduce_kernel& k : reduce_kernels) {
                    const std::string name = source_name(k.source_bytes, s);
                    const std::string function = std::string(prefix) + k.name;
                    const auto kernel_time = seconds_.find(function + "/" + name);
                    const auto whole_time = seconds_.find(std::string(k.name) + "/" + name);
                    const auto copy_time = seconds_.find("memcpy/" + name);
                    if (kernel_time == seconds_.end() || copy_time == seconds_.end() || whole_time == seconds_.end())
                        continue;
                    std::printf("%-19s %-16s %10.3f %12.2f %12.2f\n", function.c_str(), name.c_str(),
                                kernel_time->second * 1e9 / (double(s.width) * s.height),
                                kernel_time->second / copy_time->second, kernel_time->second / whole_time->second);
                }
            }
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv)
{
    for (const size& s : sources) {
        for (const int bytes : {4, 3})
            benchmark::RegisterBenchmark(("memcpy/" + source_name(bytes, s)).c_str(), bench_memcpy, bytes, s)
                ->Unit(benchmark::kMillisecond);
        for (const reduce_kernel& k : reduce_kernels)
            benchmark::RegisterBenchmark((std::string(k.name) + "/" + source_name(k.source_bytes, s)).c_str(),
                                         bench_kernel, k, s)
                ->Unit(benchmark::kMillisecond);
        for (const reduce_kernel& k : reduce_kernels)
            benchmark::RegisterBenchmark(("rows/" + std::string(k.name) + "/" + source_name(k.source_bytes, s)).c_str(),
                                         bench_rows, k, s)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarise();
    benchmark::Shutdown();
    return 0;
}
