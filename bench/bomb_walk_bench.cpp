// Natively, the part of a thumbnail job that the platform's decoder does not
// do, on archives of huge zero runs with no picture: the walk to the member
// and what is read of it before it is refused. "probe" reads the member as
// the factory's probe did (the footer test: 18 bytes back from the end),
// "bound" as the job does now (its first bytes and its size bound). One
// process per case, so that the peak resident set is the case's own.
//
//   bomb_walk_bench CASE [probe|bound]
//   CASE: huge_member, nested, overlapping, large_plain_first

#include "archive/archive_entry.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/zip_bombs.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double peak_mib()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace zip_testing;
    const struct {
        const char* name;
        bytes (*build)();
    } cases[] = {
        {"huge_member", huge_member_bomb},
        {"nested", nested_bomb},
        {"overlapping", overlapping_bomb},
        {"large_plain_first", large_plain_member_first},
    };
    const char* mode = argc > 2 ? argv[2] : "bound";
    for (const auto& c : cases) {
        if (argc < 2 || std::strcmp(argv[1], c.name) != 0)
            continue;
        const bytes archive = c.build();
        const double before = peak_mib();
        const auto start = std::chrono::steady_clock::now();

        const auto root = root_reader(view_of(archive));
        vek::zip_archive_iterator iterator;
        iterator.push(root);
        const vek::linked_ptr<vek::archive_entry> entry = iterator.next();
        unsigned char head[18];
        uint64_t bound = 0;
        if (std::strcmp(mode, "probe") == 0) {
            entry->stream->seek(-18, vek::seek_origin::end);
            entry->stream->read(head, sizeof head);
        } else {
            entry->stream->read(head, sizeof head);
            bound = uint64_t(entry->stream->size_bound());
        }

        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const uint64_t inflated = vek::zip_reader::max_inflated_size - root->account->first_try_inflated_left();
        std::printf("%-18s %-5s %9.2f ms  peak resident %6.1f MiB (%.1f before the walk)  inflated %llu bytes",
                    c.name, mode, ms, peak_mib(), before, static_cast<unsigned long long>(inflated));
        if (bound != 0)
            std::printf("  size bound %llu", static_cast<unsigned long long>(bound));
        std::printf("\n");
        return 0;
    }
    std::fprintf(stderr, "usage: bomb_walk_bench huge_member|nested|overlapping|large_plain_first [probe|bound]\n");
    return 2;
}
