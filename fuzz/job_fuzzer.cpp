// Runs the thumbnail job on the input by every rule, natively: the real
// choice of members (housekeeping and macOS names, the comic's page order,
// the book's documents through the XML parser, the walk and its search),
// the real bounds and counts, with a stand-in for the platform's codecs
// that admits each member by its header and reads it to its end. A slow input is a finding as much as a crash:
// scripts/fuzz runs this with a short per-input time limit.

#include "job/find_thumbnail.h"
#include "job/member_tries.h"
#include "stream/buffered_stream.h"
#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "tests/archive/view_stream.h"
#include "tests/job/header_step.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vek::linked_ptr<vek::stream> input(new zip_testing::view_stream(data, size));
    for (job::cover_rule rule : {job::cover_rule::first_picture, job::cover_rule::comic, job::cover_rule::book}) {
        header_step step;
        bool found = false;
        try {
            vek::linked_ptr<vek::stream> archive(new vek::buffered_stream(input, uint64_t(4096) << (size % 5)));
            found = find_thumbnail(archive, rule, step, nullptr);
        } catch (const vek::exception&) {
        }
        // At most the count, and the walk's first member besides.
        if (step.decoded.size() > job::member_tries::max_decodes + 1 || found != step.gave)
            std::abort();
    }
    return 0;
}
