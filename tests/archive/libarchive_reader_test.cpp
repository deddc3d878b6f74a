// RAR, 7z and tar archives through libarchive: the members in stored
// order, what is passed over, and what every byte and every allocation
// costs the thumbnail's accounts.

#include "archive/archive_format.h"
#include "archive/libarchive_iterator.h"
#include "archive/libarchive_reader.h"
#include "archive/library_memory.h"
#include "stream/exception.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/library_archives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace library_testing;
using zip_testing::name_of;
using zip_testing::read_rest;
using zip_testing::view_of;
using vek::archive_format;
using vek::walk_bound;

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// Refuses what would bring the library's holdings above a ceiling.
struct ceiling : vek::held_memory {
    explicit ceiling(uint64_t most) : most(most) {}
    bool admit(uint64_t bytes) noexcept override
    {
        if (admitted + bytes > most)
            return false;
        admitted += bytes;
        return true;
    }
    uint64_t most;
    uint64_t admitted = 0;
};

struct told : vek::walk_observer {
    std::vector<std::string> passed;
    std::vector<std::string> refusals;
    walk_bound bound = walk_bound::none;
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void passed_over(const vek::linked_array<char>& member, const char* why) override
    {
        passed.push_back(std::string(member.size() ? member.data() : "") + ": " + why);
    }
    void walk_refused(const vek::linked_array<char>&, const char* reason) override { refusals.push_back(reason); }
    void bound_reached(walk_bound which, const vek::linked_array<char>&) override
    {
        if (bound == walk_bound::none)
            bound = which;
    }
};

struct library_walk {
    std::vector<std::string> names;
    std::vector<std::string> contents;
    int32_t failure = 0;
    told observer;
    vek::linked_ptr<vek::work_account> account{new vek::work_account()};
    vek::linked_ptr<ceiling> payer{new ceiling(uint64_t(64) << 20)};
};

void walk(const bytes& archive, library_walk& w)
{
    const vek::linked_ptr<vek::stream> data = view_of(archive);
    const archive_format format = archive_format::of(*data);
    const vek::linked_ptr<vek::libarchive_reader> reader(
        new vek::libarchive_reader(data, format, w.account, w.payer));
    vek::libarchive_iterator iterator(reader, w.account, archive.size());
    iterator.set_observer(&w.observer);
    try {
        for (;;) {
            const vek::linked_ptr<vek::archive_entry> entry = iterator.next();
            if (entry.empty())
                break;
            w.names.push_back(name_of(*entry));
            w.contents.push_back(read_rest(*entry->stream));
        }
    } catch (const vek::exception& e) {
        w.failure = e.hresult;
    }
}

const bytes inner_zip = zip_testing::zip_of({zip_testing::stored("in/a.png", "AAAA"), zip_testing::stored("b.txt", "b")});

// The same three members in every format: a folder and an empty member
// passed over silently, a ZIP archive walked in place.
TEST(libarchive_reader, members_come_in_stored_order_in_every_format)
{
    struct row {
        const char* what;
        bytes archive;
        archive_format::kind_type kind;
    };
    tar_member folder = tar_file("dir/", {});
    folder.type = '5';
    const row rows[] = {
        {"tar", tar_of({tar_file("z.png", text("zzz")), folder, tar_file("empty", {}), tar_file("pages.zip", inner_zip),
                        tar_file("a.jpg", text("a"))}),
         archive_format::tar},
        {"RAR 4", rar4_of({rar_file("z.png", text("zzz")), rar_file("empty", {}), rar_file("pages.zip", inner_zip),
                          rar_file("a.jpg", text("a"))}),
         archive_format::rar4},
        {"RAR 5", rar5_of({rar_file("z.png", text("zzz")), rar_file("empty", {}), rar_file("pages.zip", inner_zip),
                          rar_file("a.jpg", text("a"))}),
         archive_format::rar5},
        {"7z", seven_zip_of({{"z.png", text("zzz"), 0}, {"pages.zip", inner_zip, 0}, {"a.jpg", text("a"), 0}}),
         archive_format::seven_zip},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const vek::linked_ptr<vek::stream> data = view_of(r.archive);
        EXPECT_EQ(archive_format::of(*data).kind, r.kind);
        EXPECT_EQ(data->position.get(), 0);
        library_walk w;
        walk(r.archive, w);
        EXPECT_EQ(w.failure, 0);
        EXPECT_EQ(w.names, (std::vector<std::string>{"z.png", "pages.zip/in/a.png", "pages.zip/b.txt", "a.jpg"}));
        EXPECT_EQ(w.contents, (std::vector<std::string>{"zzz", "AAAA", "b", "a"}));
    }
}

}  // namespace
