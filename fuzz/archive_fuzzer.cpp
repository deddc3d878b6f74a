// Walks the input as an archive, on both routes, and reads every entry it
// yields to its end with uneven read sizes and a few seeks; then lists its
// central directory as a comic's cover is chosen, keeps the first pages by
// name and reads those. The input is read through a block buffer, as the
// shell's stream is, with a block size that varies with the input. Anything
// but a vek exception, a sanitizer report, a leak or a hang is a finding.

#include "archive/archive_entry.h"
#include "archive/work_account.h"
#include "archive/central_directory_reader.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "stream/buffered_stream.h"
#include "stream/exception.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "job/page_selection.h"
#include "tests/archive/view_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr uint64_t inflate_share = uint64_t(16) << 20;
// Each record step costs some 5 us under the sanitizers and the fuzzer's
// instrumentation: a walk to the real bound of 2^20 steps, which a 78 KB
// input reaches, would take 5 s against a limit of 2 s per input.
constexpr uint64_t record_steps = uint64_t(1) << 15;
constexpr uint64_t read_sizes[] = {1, 3, 4096, 7, 65536, 2, 1000, 4095, 4097, 13, 30, 31};
constexpr size_t read_size_count = sizeof read_sizes / sizeof read_sizes[0];

unsigned char buffer[65536];

void drain(vek::stream& s, size_t& turn)
{
    try {
        // Read a little, look back, jump about, then read to the end.
        s.read(buffer, read_sizes[turn++ % read_size_count]);
        s.seek(-1, vek::seek_origin::current);
        s.rewind();
        s.read(buffer, 5);
        const int64_t length = s.length;
        s.position = length / 2;
        s.read(buffer, 9);
        s.seek(-3, vek::seek_origin::end);
        s.rewind();
        while (s.read(buffer, read_sizes[turn++ % read_size_count]) > 0) {
        }
        s.position = length + 1;  // refused by windows, allowed elsewhere
    } catch (const vek::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vek::linked_ptr<vek::stream> input(new zip_testing::view_stream(data, size));
    vek::zip_archive_iterator iterator;
    size_t turn = size;
    try {
        vek::linked_ptr<vek::stream> archive(new vek::buffered_stream(input, uint64_t(7) << (size % 12)));
        // Reading every entry to its end is more than a job ever does: on the
        // full 512 MiB a nest of zero bombs takes a minute here. A smaller
        // share keeps every input within the time limit and reaches the
        // same code; so do fewer record steps.
        const vek::linked_ptr<vek::work_account> account(new vek::work_account(inflate_share, record_steps));
        iterator.push(
            vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(archive, vek::linked_array<char>(), account)));
        for (vek::linked_ptr<vek::archive_entry> entry = iterator.next(); entry; entry = iterator.next())
            drain(*entry->stream, turn);
    } catch (const vek::exception&) {
    }

    try {
        vek::linked_ptr<vek::stream> archive(new vek::buffered_stream(input, uint64_t(7) << (size % 12)));
        vek::central_directory_reader directory(
            archive, vek::linked_array<char>(),
            vek::linked_ptr<vek::work_account>(new vek::work_account(inflate_share, record_steps)), 0);
        std::unique_ptr<job::page_selection> pages(new job::page_selection());
        std::unique_ptr<vek::central_directory_reader::entry> e(new vek::central_directory_reader::entry);
        while (directory.read_entry(*e))
            pages->offer(*e);
        for (uint32_t place = 0; place < pages->size(); ++place) {
            try {
                const vek::record_outcome opened = directory.open((*pages)[place]);
                if (opened.kind == vek::record_outcome::member_opened)
                    drain(*opened.member->stream, turn);
            } catch (const vek::exception&) {
            }
        }
    } catch (const vek::exception&) {
    }
    return 0;
}
