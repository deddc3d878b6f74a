// Reads the input the way a thumbnail job does, natively: walks it, passes
// over housekeeping names, tries the first member (its first bytes, its size
// bound, the whole of it when that is small enough to hand to the codec's
// probe), then searches on its smaller share, reading the first bytes of at
// most 8 more members named like pictures. What the platform's codec does
// with those bytes is not here; everything before it is. A slow input is a
// finding as much as a crash: scripts/fuzz runs this with a short per-input
// time limit.

#include "archive/archive_entry.h"
#include "archive/work_account.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "stream/buffered_stream.h"
#include "stream/exception.h"
#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "tests/archive/view_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

constexpr uint64_t head_size = 65536;
constexpr uint64_t probed_size = uint64_t(16) << 20;
constexpr uint32_t further_tries = 8;

unsigned char buffer[65536];

bool ends_with(const vek::linked_array<char>& name, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return name.size() >= n && strcasecmp(name.data() + (name.size() - n), suffix) == 0;
}

bool housekeeping(const vek::linked_array<char>& name)
{
    return ends_with(name, "desktop.ini") || ends_with(name, "thumbs.db") || ends_with(name, ".ds_store");
}

bool named_like_a_picture(const vek::linked_array<char>& name)
{
    for (const char* extension : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff"})
        if (ends_with(name, extension))
            return true;
    return false;
}

// What the job and the codec read of a member before they judge it.
void try_member(vek::stream& member)
{
    try {
        uint64_t got = member.read(buffer, head_size);
        if (uint64_t(member.size_bound()) > probed_size || got < head_size)
            return;
        while (got < probed_size) {
            const uint64_t n = member.read(buffer, sizeof buffer);
            if (n == 0)
                break;
            got += n;
        }
    } catch (const vek::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vek::linked_ptr<vek::stream> input(new zip_testing::view_stream(data, size));
    vek::zip_archive_iterator iterator;
    try {
        vek::linked_ptr<vek::stream> archive(new vek::buffered_stream(input, uint64_t(4096) << (size % 5)));
        const vek::linked_ptr<vek::zip_reader> root(new vek::zip_reader(archive, vek::linked_array<char>()));
        iterator.push(root);
        bool first = true;
        uint32_t tries = 0;
        for (vek::linked_ptr<vek::archive_entry> entry = iterator.next(); entry; entry = iterator.next()) {
            if (housekeeping(entry->name))
                continue;
            if (first) {
                first = false;
                try_member(*entry->stream);
                root->account->begin_search();
                continue;
            }
            if (!named_like_a_picture(entry->name))
                continue;
            try_member(*entry->stream);
            if (++tries == further_tries)
                break;
        }
    } catch (const vek::exception&) {
    }
    return 0;
}
