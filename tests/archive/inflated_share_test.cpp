#include "archive/work_account.h"
#include "archive/inflate_reader.h"
#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "tests/archive/archive_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zip_testing;

constexpr int32_t invalid_data = int32_t(0x8007000Du);
constexpr int32_t read_fault = int32_t(0x8007001Eu);
constexpr uint64_t kib = 1024;

vek::linked_ptr<vek::work_account> account_of(uint64_t size)
{
    return vek::linked_ptr<vek::work_account>(new vek::work_account(size));
}

// An inflate reader over the raw deflate of content, drawing on account.
vek::linked_ptr<vek::inflate_reader> inflating(const bytes& content, uint64_t limit,
                                               vek::linked_ptr<vek::work_account> account)
{
    const bytes compressed = raw_deflate(content);
    vek::linked_ptr<vek::readable> source(memory_of(compressed));
    return vek::linked_ptr<vek::inflate_reader>(new vek::inflate_reader(source, limit, account));
}

bytes drain(vek::readable& reader)
{
    bytes out, buffer(1000);
    for (uint64_t n; (n = reader.read(buffer.data(), buffer.size())) > 0;)
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    return out;
}

// Two readers of 10000 bytes each on one account, read in turns of `step`
// bytes (the first reader first) until neither delivers anything.
TEST(inflated_share, readers_on_one_account_deliver_no_more_than_it_holds)
{
    bytes content(10000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = uint8_t(i * 7 + i / 300);
    struct row {
        const char* what;
        uint64_t share;
        uint64_t limit_a, limit_b;
        uint64_t step;
        uint64_t got_a, got_b;
    };
    const row rows[] = {
        {"the account covers both", 50000, 10000, 10000, 10000, 10000, 10000},
        {"exactly both", 20000, 10000, 10000, 10000, 10000, 10000},
        {"the first takes its all, the second the rest", 15000, 10000, 10000, 10000, 10000, 5000},
        {"turns share what there is", 15000, 10000, 10000, 300, 7500, 7500},
        {"an own limit below the share still holds", 11000, 2000, 20000, 10000, 2000, 9000},
        {"a spent account delivers nothing", 0, 10000, 10000, 10000, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto account = account_of(r.share);
        const auto a = inflating(content, r.limit_a, account);
        const auto b = inflating(content, r.limit_b, account);
        bytes got_a, got_b, buffer(r.step);
        for (bool more = true; more;) {
            more = false;
            for (auto [reader, got] : {std::make_pair(a.get(), &got_a), std::make_pair(b.get(), &got_b)}) {
                const uint64_t n = reader->read(buffer.data(), r.step);
                got->insert(got->end(), buffer.begin(), buffer.begin() + n);
                more = more || n > 0;
            }
        }
        EXPECT_EQ(got_a, bytes(content.begin(), content.begin() + r.got_a));
        EXPECT_EQ(got_b, bytes(content.begin(), content.begin() + r.got_b));
        EXPECT_EQ(account->first_try_inflated_left(), r.share - r.got_a - r.got_b);
    }
}

// A reader whose compressed data is itself inflated from the same account,
// as for a member of a deflated archive: the source spends the account in the
// middle of a read, which may then deliver only what is still left.
TEST(inflated_share, a_source_spending_the_same_account)
{
    bytes content(20000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = uint8_t('a' + (i * i / 7) % 23);
    const bytes once = raw_deflate(content);
    for (uint64_t extra : {uint64_t(0), uint64_t(1), uint64_t(100), uint64_t(5000)}) {
        SCOPED_TRACE(extra);
        const auto account = account_of(once.size() + extra);
        const auto outer = inflating(once, UINT64_MAX, account);
        vek::inflate_reader inner(vek::linked_ptr<vek::readable>(outer), UINT64_MAX, account);
        const bytes got = drain(inner);
        EXPECT_EQ(account->first_try_inflated_left(), 0u);
        EXPECT_LE(got.size(), extra);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
    }
}

struct account_walk : walk_result {
    uint64_t spent = 0;  // taken from the walk's account
};

// A walk with a root reader on an account of the given size.
account_walk walk_on(const bytes& archive, uint64_t share)
{
    account_walk result;
    const auto account = account_of(share);
    static_cast<walk_result&>(result) = walk(vek::linked_ptr<vek::zip_reader>(
        new vek::zip_reader(memory_of(archive), vek::linked_array<char>(), account)));
    result.spent = share - account->first_try_inflated_left();
    return result;
}

// levels archives nested in deflated members, each level holding a large
// run of zeros as a stored Thumbs.db ahead of the next level: passing over
// it inflates the whole run, and every level stays on the walk's stack. The
// innermost archive holds p.png.
bytes housekeeping_bomb(int levels, uint64_t run)
{
    bytes level = zip_of({stored("p.png", "picture")});
    for (int i = 0; i < levels; ++i)
        level = zip_of({stored("Thumbs.db", bytes(run, 0)), deflated("n.zip", level, 9)});
    return zip_of({deflated("n.zip", level, 9)});
}

std::string nested_name(int depth, const std::string& leaf)
{
    std::string name;
    for (int i = 0; i < depth; ++i)
        name += "n.zip/";
    return name + leaf;
}

// Six levels of 256 KiB each inflate to about 1.5 MiB. On a share of 1 MiB
// the fourth level's run is cut short and looks truncated: the walk hands
// out what it has reached and ends as at the end of the data, and the deeper
// levels, deflated members that now inflate to nothing, never come out.
TEST(inflated_share, one_walk_inflates_no_more_than_its_share)
{
    const uint64_t run = 256 * kib;
    const bytes bomb = housekeeping_bomb(6, run);
    EXPECT_LT(bomb.size(), 20 * kib);

    const account_walk whole = walk_on(bomb, vek::zip_reader::max_inflated_size);
    std::vector<std::string> all;
    for (int depth = 1; depth <= 6; ++depth)
        all.push_back(nested_name(depth, "Thumbs.db"));
    all.push_back(nested_name(7, "p.png"));
    EXPECT_EQ(whole.names, all);
    EXPECT_EQ(whole.failure, 0);
    EXPECT_GT(whole.spent, 6 * run);

    const uint64_t share = 1024 * kib;
    const account_walk cut = walk_on(bomb, share);
    EXPECT_EQ(cut.spent, share);
    ASSERT_EQ(cut.names, std::vector<std::string>(all.begin(), all.begin() + 4));
    EXPECT_EQ(cut.failure, 0);
    uint64_t held = 0;
    for (size_t i = 0; i < cut.contents.size(); ++i) {
        EXPECT_EQ(cut.contents[i], std::string(cut.contents[i].size(), '\0'));
        EXPECT_EQ(cut.contents[i].size() < run, i == 3) << i;
        held += cut.contents[i].size();
    }
    EXPECT_LE(held, share);
}

// Shares all across the bomb: the walk never spends more than its account,
// and ends as a truncated archive does: normally where the cut falls between
// records, or with the exception of the record it falls in.
TEST(inflated_share, cut_anywhere)
{
    const bytes bomb = housekeeping_bomb(6, 256 * kib);
    const account_walk whole = walk_on(bomb, vek::zip_reader::max_inflated_size);
    for (uint64_t share = 0; share < whole.spent + 50000; share += 40009) {
        SCOPED_TRACE(share);
        const account_walk cut = walk_on(bomb, share);
        EXPECT_EQ(cut.spent, share < whole.spent ? share : whole.spent);
        ASSERT_LE(cut.names.size(), whole.names.size());
        EXPECT_TRUE(std::equal(cut.names.begin(), cut.names.end(), whole.names.begin()));
        EXPECT_TRUE(cut.failure == 0 || cut.failure == read_fault || cut.failure == invalid_data) << cut.failure;
    }
}

// Two root readers made without an account of their own each get a fresh one:
// one walk spending all of its account leaves the other whole.
TEST(inflated_share, walks_do_not_share_an_account)
{
    const bytes bomb = housekeeping_bomb(3, 64 * kib);
    const auto first = root_reader(memory_of(bomb));
    const auto second = root_reader(memory_of(bomb));
    ASSERT_NE(first->account.get(), second->account.get());
    EXPECT_EQ(first->account->first_try_inflated_left(), vek::zip_reader::max_inflated_size);

    // A walk on a small account of its own leaves a later walk untouched.
    const account_walk starved = walk_on(bomb, 10 * kib);
    EXPECT_EQ(starved.spent, 10 * kib);
    const walk_result later = walk(memory_of(bomb));
    EXPECT_EQ(later.names.back(), nested_name(4, "p.png"));
    EXPECT_EQ(later.failure, 0);

    // Members share their root's account.
    vek::zip_archive_iterator iterator;
    iterator.push(first);
    EXPECT_EQ(name_of(*iterator.next()), "n.zip/Thumbs.db");
    const auto top = iterator.pop();
    EXPECT_EQ(name_of(*top), "n.zip");
    EXPECT_EQ(top->account.get(), first->account.get());
    EXPECT_LT(first->account->first_try_inflated_left(), vek::zip_reader::max_inflated_size);
    EXPECT_EQ(second->account->first_try_inflated_left(), vek::zip_reader::max_inflated_size);
}

// An ordinary archive: the walk spends exactly what its deflated members
// inflate to. Stored members draw nothing; a deflated member cut by the
// account looks truncated, and one with nothing left inflates to nothing
// and so is not handed out.
TEST(inflated_share, ordinary_archives_spend_what_they_inflate)
{
    const std::string png = "png bytes png bytes png bytes";
    const bytes inner = zip_of({stored("c.jpg", "jpeg bytes")});
    const bytes zip = zip_of({deflated("a.png", png), stored("b.zip", inner)});
    struct row {
        uint64_t share;
        std::vector<std::string> names;
        std::vector<std::string> contents;
    };
    const row rows[] = {
        {vek::zip_reader::max_inflated_size, {"a.png", "b.zip/c.jpg"}, {png, "jpeg bytes"}},
        {png.size(), {"a.png", "b.zip/c.jpg"}, {png, "jpeg bytes"}},
        {png.size() - 1, {"a.png", "b.zip/c.jpg"}, {png.substr(0, png.size() - 1), "jpeg bytes"}},
        {0, {"b.zip/c.jpg"}, {"jpeg bytes"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.share);
        const account_walk result = walk_on(zip, r.share);
        EXPECT_EQ(result.names, r.names);
        EXPECT_EQ(result.contents, r.contents);
        EXPECT_EQ(result.failure, 0);
        EXPECT_EQ(result.spent, r.share < png.size() ? r.share : png.size());
    }
}

}  // namespace
