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

// Reads the first `probe` bytes of each entry, as a decode's probe does.
void walk(const bytes& archive, library_walk& w, size_t probe = 64)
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
            std::string first(probe, 0);
            first.resize(size_t(entry->stream->read(&first[0], probe)));
            w.contents.push_back(first);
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

namespace {

// Members that cannot be read are passed over by their size and told; a
// picture after them is still reached.
TEST(libarchive_reader, encrypted_members_and_long_names_are_passed_over)
{
    rar_member secret = rar_file("secret.png", text("xxxx"));
    secret.encrypted = true;
    tar_member pax_long = tar_file("short", text("p"));
    pax_long.pax = {{"path", std::string(2000, 'n') + ".png"}};
    tar_member gnu_long = tar_file(std::string(1500, 'g') + ".png", text("g"));
    gnu_long.gnu_long_name = true;
    tar_member pax_named = tar_file("short", text("q"));
    pax_named.pax = {{"path", "long/enough/name.png"}};
    struct row {
        const char* what;
        bytes archive;
        std::vector<std::string> names;
        size_t passed;
    };
    const row rows[] = {
        {"RAR 4", rar4_of({secret, rar_file("b.png", text("b"))}), {"b.png"}, 1},
        {"RAR 5", rar5_of({secret, rar_file("b.png", text("b"))}), {"b.png"}, 1},
        {"tar", tar_of({pax_long, gnu_long, pax_named, tar_file("b.png", text("b"))}), {"long/enough/name.png", "b.png"}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        library_walk w;
        walk(r.archive, w);
        EXPECT_EQ(w.failure, 0);
        EXPECT_EQ(w.names, r.names);
        EXPECT_EQ(w.observer.passed.size(), r.passed);
    }
}

// A pass can begin at a member of an archive that is not solid, where an
// earlier pass found its headers: it gives that member and those after it,
// having read nothing of the members before.
TEST(libarchive_reader, a_pass_begins_at_a_member)
{
    std::vector<rar_member> rar;
    std::vector<tar_member> tar;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "m" + std::to_string(i) + ".png";
        rar.push_back(rar_file(name, text("content " + std::to_string(i))));
        tar.push_back(tar_file(name, text("content " + std::to_string(i))));
    }
    for (const bytes& archive : {rar4_of(rar), rar5_of(rar), tar_of(tar)}) {
        const vek::linked_ptr<vek::stream> data = view_of(archive);
        const archive_format format = archive_format::of(*data);
        SCOPED_TRACE(format.name());
        const vek::linked_ptr<vek::work_account> account(new vek::work_account());
        uint64_t position = 0;
        {
            vek::libarchive_reader listing(data, format, account, vek::linked_ptr<vek::held_memory>());
            vek::libarchive_reader::member m;
            while (listing.next(m))
                if (m.ordinal == 150)
                    position = listing.header_position();
        }
        ASSERT_GT(position, 0u);
        const vek::linked_ptr<vek::work_account> fresh(new vek::work_account());
        const vek::linked_ptr<vek::libarchive_reader> pass(
            new vek::libarchive_reader(data, format, fresh, vek::linked_ptr<vek::held_memory>(), position, 150));
        vek::libarchive_iterator from(pass, fresh, archive.size());
        const vek::linked_ptr<vek::archive_entry> first = from.next();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(name_of(*first), "m150.png");
        EXPECT_EQ(zip_testing::read_rest(*first->stream), "content 150");
        EXPECT_EQ(first->place->local_header_offset, 150u);
        const vek::linked_ptr<vek::archive_entry> second = from.next();
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(name_of(*second), "m151.png");
        // Two headers read, not 152.
        EXPECT_LE(vek::work_account::max_steps - fresh->steps_left(), 2u);
    }
}

// Nothing can be listed without the password: no member, and the walk
// says why.
TEST(libarchive_reader, encrypted_headers_give_no_member)
{
    for (const bytes& archive : {rar4_of({rar_file("a.png", text("a"))}, 0x0080), rar5_of({}, 0, true)}) {
        library_walk w;
        walk(archive, w);
        EXPECT_TRUE(w.names.empty());
        EXPECT_EQ(uint32_t(w.failure), uint32_t(vek::invalid_data_exception().hresult));
        EXPECT_EQ(w.observer.refusals.size(), 1u);
    }
}

// The headers libarchive reads are record bytes, the data it delivers
// inflated bytes, a header step each member.
TEST(libarchive_reader, what_is_read_is_charged)
{
    const bytes archive = tar_of({tar_file("a.png", bytes(3000, 'a')), tar_file("b.png", bytes(5000, 'b'))});
    library_walk w;
    walk(archive, w, 10000);
    ASSERT_EQ(w.names.size(), 2u);
    EXPECT_EQ(vek::work_account::max_inflated - w.account->inflated_left(), 8000u);
    // What the callbacks read while listing: the headers at least, and the
    // blocks they lie in at most.
    const uint64_t record_bytes = vek::work_account::max_record_bytes - w.account->record_bytes_left();
    EXPECT_GE(record_bytes, 2u * 512u);
    EXPECT_LE(record_bytes, archive.size());
    EXPECT_EQ(vek::work_account::max_steps - w.account->steps_left(), 3u);
}

// Input a member reads without giving data is paid for as idle input,
// also when the read ends in a fault and gives nothing at all.
TEST(libarchive_reader, input_that_gives_nothing_is_charged)
{
    const struct {
        const char* what;
        bool cut;
    } rows[] = {
        {"data behind 200,000 empty blocks", false},
        {"200,000 empty blocks and no data", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const bytes archive = seven_zip_deflated({{"p.png", text("PAGE"), 0}}, 200000, r.cut);
        library_walk w;
        walk(archive, w);
        ASSERT_EQ(w.names, std::vector<std::string>{"p.png"});
        EXPECT_EQ(w.contents[0], r.cut ? "" : "PAGE");
        const uint64_t idle = vek::work_account::max_idle_input - w.account->idle_input_left();
        EXPECT_GE(idle, 200000u * 5u - 2 * vek::libarchive_reader::data_allowance);
    }
}

// Every hostile shape ends at once, at the bound that stops it, within
// the memory allowance.
TEST(libarchive_reader, hostile_shapes_end_at_a_bound)
{
    struct row {
        const char* what;
        bytes (*build)();
        std::vector<std::string> names;  // with what each gave of its first bytes
        std::vector<size_t> sizes;
        int32_t failure;
        walk_bound bound;
    };
    const row rows[] = {
        // Passing over the rest of the zeros would decompress a gigabyte.
        {"a solid 7z whose page comes after a gigabyte of zeros",
         [] { return seven_zip_of({{"a.bin", {}, (uint64_t(1) << 30) + 1}, {"p.png", text("PAGE"), 0}}); }, {"a.bin"}, {64},
         0, walk_bound::inflated_bytes},
        // Within the account, past what one pass may decompress to pass
        // over members.
        {"a solid 7z whose page comes after 300 MiB of zeros",
         [] { return seven_zip_of({{"a.bin", {}, (uint64_t(300) << 20) + 1}, {"p.png", text("PAGE"), 0}}); }, {"a.bin"},
         {64}, 0, walk_bound::inflated_bytes},
        {"a 7z declaring a 1.5 GiB dictionary for a few bytes",
         [] { return seven_zip_of({{"p.png", text("PAGE"), 0}}, 37); }, {"p.png"}, {0},
         vek::out_of_memory_exception().hresult, walk_bound::none},
        // Members past the 65,536th are not listed.
        // A million empty deflate blocks: 5 MB of input for nothing.
        {"a deflated 7z member behind a million empty blocks",
         [] { return seven_zip_deflated({{"p.png", text("PAGE"), 0}}, 1000000); }, {"p.png"}, {4}, 0,
         walk_bound::idle_input},
        {"100,000 empty members",
         [] {
             std::vector<tar_member> members(100000, tar_file("e", {}));
             members.push_back(tar_file("p.png", text("PAGE")));
             return tar_of(members);
         },
         {}, {}, 0, walk_bound::none},
        // libarchive itself refuses special headers above 1 MiB.
        {"a pax path of 8 MiB",
         [] {
             tar_member m = tar_file("p.png", text("PAGE"));
             m.pax = {{"path", std::string(8 << 20, 'n')}};
             return tar_of({m});
         },
         {}, {}, vek::invalid_data_exception().hresult, walk_bound::none},
        {"a GNU long name of 8 MiB",
         [] {
             tar_member m = tar_file(std::string(8 << 20, 'n'), text("PAGE"));
             m.gnu_long_name = true;
             return tar_of({m});
         },
         {}, {}, vek::invalid_data_exception().hresult, walk_bound::none},
        {"a RAR 5 member that states 2^62 bytes",
         [] {
             rar_member m = rar_file("p.png", text("PAGE"));
             m.stated_size = uint64_t(1) << 62;
             return rar5_of({m, rar_file("q.png", text("Q"))});
         },
         {"q.png"}, {1}, 0, walk_bound::none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        library_walk w;
        walk(r.build(), w);
        EXPECT_EQ(w.names, r.names);
        std::vector<size_t> sizes;
        for (const std::string& c : w.contents)
            sizes.push_back(c.size());
        EXPECT_EQ(sizes, r.sizes);
        EXPECT_EQ(uint32_t(w.failure), uint32_t(r.failure));
        EXPECT_EQ(w.observer.bound, r.bound);
        EXPECT_LE(w.payer->admitted, uint64_t(2) << 20);
    }
}

}  // namespace
