#include "archive/inflate_reader.h"
#include "archive/work_account.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/route_test_support.h"
#include "tests/archive/zip_bombs.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(a.ended(), walk_bound::input);
    EXPECT_EQ(a.steps_left(), 0u);

    work_account records;
    EXPECT_FALSE(records.charge_record_bytes(work_account::max_record_bytes + 1));
    EXPECT_EQ(records.ended(), walk_bound::input);
}

// The first share cuts deflated data short and the walk goes on; the search
// has a share of its own, whatever the first try spent, and spending it
// ends the walk.
TEST(work_account, the_search_has_a_smaller_share_of_its_own)
{
    work_account a;
    a.remaining = 0;
    a.inflate_refused();
    EXPECT_TRUE(a.inflate_cut());
    EXPECT_EQ(a.ended(), walk_bound::none);

    a.begin_search();
    EXPECT_EQ(a.remaining, work_account::search_inflated);
    EXPECT_EQ(a.record_bytes_left(), work_account::search_record_bytes);
    a.begin_search();  // once only
    EXPECT_EQ(a.remaining, work_account::search_inflated);
    EXPECT_FALSE(a.charge_record_bytes(work_account::search_record_bytes + 1));
    EXPECT_EQ(a.ended(), walk_bound::search_share);

    work_account b;
    b.begin_search();
    b.remaining = 0;
    b.inflate_refused();
    EXPECT_EQ(b.ended(), walk_bound::search_share);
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

// Sound archives come nowhere near the bounds that hold from the first
// byte: walked whole, every entry read to its end.
TEST(work_account, sound_archives_spend_next_to_nothing)
{
    std::vector<std::pair<std::string, bytes>> archives;
    for (const writer_fixture& f : writer_fixtures)
        archives.emplace_back(f.name, bytes(f.data, f.data + f.size));
    bytes text;
    for (int i = 0; i < 300000; ++i)
        text.push_back(uint8_t('a' + (size_t(i) * 7919) % 26));
    archives.emplace_back("large deflated", zip_of({deflated("a.txt", text), deflated("b.zip", zip_of({deflated(
                                                                                 "c.txt", text)}))}));
    archives.emplace_back("stored by deflate", zip_of({deflated("a.bin", text, 0)}));
    // Every deflated member opened reads its first block header, which is
    // not charged.
    std::vector<zip_member> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(deflated(std::to_string(i) + ".txt", bytes(text.begin() + i, text.begin() + i + 3000)));
    archives.emplace_back("1000 deflated members", zip_of(many));
    for (const auto& a : archives) {
        SCOPED_TRACE(a.first);
        const auto root = root_reader(view_of(a.second));
        const vek::linked_ptr<work_account> account = root->budget;
        walk(root);
        EXPECT_EQ(account->ended(), walk_bound::none);
        const uint64_t idle = work_account::max_idle_input - account->idle_input_left();
        EXPECT_LT(idle, 1024u);
        EXPECT_LT(work_account::max_record_bytes - account->record_bytes_left(), work_account::max_record_bytes / 1000);
    }
}

}  // namespace
