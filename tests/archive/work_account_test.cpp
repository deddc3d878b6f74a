#include "archive/inflate_reader.h"
#include "archive/work_account.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/route_test_support.h"
#include "tests/archive/zip_bombs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zip_testing;
using vek::walk_bound;
using vek::work_account;

TEST(work_account, the_first_spent_bound_ends_the_walk)
{
    work_account a;
    EXPECT_TRUE(a.charge_steps(work_account::max_steps - 1));
    EXPECT_TRUE(a.charge_idle_input(work_account::max_idle_input));
    EXPECT_EQ(a.ended(), walk_bound::none);
    EXPECT_FALSE(a.charge_idle_input(1));
    EXPECT_FALSE(a.charge_steps(2));
    EXPECT_EQ(a.ended(), walk_bound::idle_input);
    EXPECT_EQ(a.steps_left(), 0u);

    work_account records;
    EXPECT_FALSE(records.charge_record_bytes(work_account::max_record_bytes + 1));
    EXPECT_EQ(records.ended(), walk_bound::record_bytes);
}

// The first share cuts deflated data short and the walk goes on; the search
// has a share of its own, whatever the first try spent, and spending it
// ends the walk.
TEST(work_account, the_search_has_a_smaller_share_of_its_own)
{
    work_account a(1000);
    a.spend_inflated(1000);
    EXPECT_EQ(a.inflated_left(), 0u);
    a.inflate_refused();
    EXPECT_TRUE(a.inflate_cut());
    EXPECT_EQ(a.ended(), walk_bound::none);

    a.begin_search();
    EXPECT_EQ(a.inflated_left(), work_account::search_inflated);
    EXPECT_EQ(a.record_bytes_left(), work_account::search_record_bytes);
    a.spend_inflated(10);
    a.begin_search();  // once only
    EXPECT_EQ(a.inflated_left(), work_account::search_inflated - 10);
    EXPECT_EQ(a.search_inflated_left(), work_account::search_inflated - 10);
    EXPECT_EQ(a.first_try_inflated_left(), 0u);
    EXPECT_FALSE(a.charge_record_bytes(work_account::search_record_bytes + 1));
    EXPECT_EQ(a.ended(), walk_bound::search_share);

    // The search's share is its own: what the first try leaves stays apart.
    work_account b(5000);
    b.spend_inflated(1000);
    EXPECT_EQ(b.search_inflated_left(), work_account::search_inflated);
    b.begin_search();
    b.spend_inflated(work_account::search_inflated);
    EXPECT_EQ(b.inflated_left(), 0u);
    EXPECT_EQ(b.first_try_inflated_left(), 4000u);
    b.inflate_refused();
    EXPECT_EQ(b.ended(), walk_bound::search_share);
}

// After a search the first try goes on with what it left, and a later
// search with what the earlier one left: nothing spent comes back.
TEST(work_account, ending_the_search_gives_nothing_back)
{
    work_account a(5000);
    a.spend_inflated(1000);
    EXPECT_TRUE(a.charge_record_bytes(100));
    EXPECT_TRUE(a.charge_steps(7));
    a.begin_search();
    a.spend_inflated(work_account::search_inflated);
    a.inflate_refused();
    EXPECT_TRUE(a.charge_record_bytes(50));
    EXPECT_EQ(a.ended(), walk_bound::search_share);

    a.end_search();
    EXPECT_EQ(a.ended(), walk_bound::none);
    EXPECT_EQ(a.inflated_left(), 4000u);
    EXPECT_EQ(a.record_bytes_left(), work_account::max_record_bytes - 150);
    EXPECT_EQ(a.steps_left(), work_account::max_steps - 7);
    EXPECT_EQ(a.inflated_spent(), 1000u + work_account::search_inflated);

    a.begin_search();
    EXPECT_EQ(a.inflated_left(), 0u);
    EXPECT_EQ(a.record_bytes_left(), work_account::search_record_bytes - 50);

    // A bound of the whole stays spent.
    work_account b;
    b.begin_search();
    EXPECT_FALSE(b.charge_idle_input(work_account::max_idle_input + 1));
    b.end_search();
    EXPECT_EQ(b.ended(), walk_bound::idle_input);
}

// Input that inflates to nothing is charged byte for byte; sound data,
// compressed or stored by deflate, nearly nothing.
TEST(work_account, inflate_pays_for_input_without_output)
{
    struct row {
        const char* what;
        bytes data;
        uint64_t most_idle;
        uint64_t least_idle;
    };
    bytes text;
    for (int i = 0; i < 20000; ++i)
        text.push_back(uint8_t('a' + (size_t(i) * 7919) % 26));
    const row rows[] = {
        {"empty blocks", empty_deflate_blocks(100000), 100002 - 512, 99000 - 512},
        {"empty fixed-code blocks", empty_fixed_blocks(100000), 100002 - 512, 99000 - 512},
        {"compressed text", raw_deflate(text, 9), 64, 0},
        {"stored by deflate", raw_deflate(text, 0), 64, 0},
        {"synced every few bytes", [&] {
             bytes out;
             for (size_t at = 0; at < 2000; at += 50) {
                 const bytes piece = raw_deflate(bytes(text.begin() + at, text.begin() + at + 50), 6, Z_SYNC_FLUSH);
                 out.insert(out.end(), piece.begin(), piece.end());
             }
             return out;
         }(), 64, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const vek::linked_ptr<work_account> account(new work_account());
        vek::inflate_reader reader(vek::linked_ptr<vek::readable>(memory_of(r.data)), UINT64_MAX, account);
        unsigned char buffer[4096];
        while (reader.read(buffer, sizeof buffer) > 0) {
        }
        const uint64_t idle = work_account::max_idle_input - account->idle_input_left();
        EXPECT_LE(idle, r.most_idle);
        EXPECT_GE(idle, r.least_idle);
    }
}

// The outer end record's count of entries, read from its fixed part at
// the end of an archive without comment.
uint64_t end_record_entries(const bytes& archive)
{
    const size_t at = archive.size() - 22;
    if (archive.at(at) != 'P' || archive.at(at + 1) != 'K' || archive.at(at + 2) != 5 || archive.at(at + 3) != 6)
        throw std::runtime_error("no end record without comment");
    return uint64_t(archive.at(at + 10)) | uint64_t(archive.at(at + 11)) << 8;
}

// Sound archives come nowhere near the bounds that hold from the first
// byte: walked whole, every entry read to its end. What they spend is what
// their records hold: a local header's fixed 30 bytes and its name, a
// member's first 4 bytes looked at, a central header's fixed 46 bytes and
// the end record's 22; whatever route a writer's archive takes, each
// directory entry and the end record are read at least once.
TEST(work_account, sound_archives_spend_next_to_nothing)
{
    constexpr uint64_t local = 30, first_bytes = 4, central = 46, end = 22;
    struct row {
        std::string what;
        bytes archive;
        uint64_t record_bytes;
        bool exact;  // or at least record_bytes
    };
    std::vector<row> rows;
    for (const writer_fixture& f : writer_fixtures) {
        const bytes archive(f.data, f.data + f.size);
        rows.push_back({f.name, archive, end_record_entries(archive) * central + end, false});
    }
    bytes text;
    for (int i = 0; i < 300000; ++i)
        text.push_back(uint8_t('a' + (size_t(i) * 7919) % 26));
    // The inner archive's records are read too, in place of b.zip's first
    // bytes.
    rows.push_back({"large deflated",
                    zip_of({deflated("a.txt", text), deflated("b.zip", zip_of({deflated("c.txt", text)}))}),
                    3 * (local + 5) + 2 * first_bytes + 3 * central + 2 * end, true});
    rows.push_back({"stored by deflate", zip_of({deflated("a.bin", text, 0)}), local + 5 + first_bytes + central + end,
                    true});
    // Every deflated member opened reads its first block header, which is
    // not charged.
    std::vector<zip_member> many;
    uint64_t names = 0;
    for (int i = 0; i < 1000; ++i) {
        many.push_back(deflated(std::to_string(i) + ".txt", bytes(text.begin() + i, text.begin() + i + 3000)));
        names += many.back().name.size();
    }
    rows.push_back({"1000 deflated members", zip_of(many), 1000 * (local + first_bytes + central) + names + end, true});
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto root = root_reader(view_of(r.archive));
        const vek::linked_ptr<work_account> account = root->account;
        walk(root);
        EXPECT_EQ(account->ended(), walk_bound::none);
        const uint64_t idle = work_account::max_idle_input - account->idle_input_left();
        EXPECT_LT(idle, 1024u);
        const uint64_t record_bytes = work_account::max_record_bytes - account->record_bytes_left();
        EXPECT_LT(record_bytes, work_account::max_record_bytes / 1000);
        if (r.exact) {
            EXPECT_EQ(record_bytes, r.record_bytes);
        } else {
            EXPECT_GE(record_bytes, r.record_bytes);
        }
    }
}

}  // namespace
