#include "job/page_order.h"
#include "job/page_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

int compare(const std::string& a, const std::string& b)
{
    return sign(job::page_order_compare(a.data(), a.size(), b.data(), b.size()));
}

TEST(page_order, compares_names_as_a_reader_orders_pages)
{
    struct row {
        const char* a;
        const char* b;
        int expected;  // a against b
    };
    const std::string thirty = "123456789012345678901234567890";
    const std::string thirty_plus_one = "123456789012345678901234567891";
    const std::string thirty_nines(30, '9');
    const row rows[] = {
        {"page 2.jpg", "page 10.jpg", -1},
        {"page 9.jpg", "page 10.jpg", -1},
        {"000a", "001", -1},                 // 0 before 1, whatever follows
        {"2.jpg", "02.jpg", -1},             // equal values: fewer leading zeros first
        {"02.jpg", "10.jpg", -1},
        {"0.jpg", "00.jpg", -1},
        {"10/p000.jpg", "p200.jpg", -1},     // the whole path: digits before letters
        {"ch2/p100.jpg", "ch10/p1.jpg", -1}, // folders by number too
        {"001.jpg", "cover.jpg", -1},
        {"_cover.jpg", "001.jpg", -1},       // punctuation before digits
        {"a b.jpg", "a/b.jpg", -1},          // space before slash
        {"Cover.JPG", "cover.jpg", 0},       // only case differs
        {"PAGE 7.PNG", "page 07.png", -1},
        {"page.jpg", "page 1.jpg", 1},       // '.' after ' '
        {"page", "page 1", -1},              // a start of the other comes first
        {"", "a", -1},
        {"", "", 0},
        {"x9", "x10", -1},
        {"v1.10.jpg", "v1.9.jpg", 1},
        {"z.jpg", "\xc3\xa9.jpg", -1},                     // beyond ASCII after letters
        {"caf\xc3\xa9 2.jpg", "caf\xc3\xa9 10.jpg", -1},   // numbers after non-ASCII text
        {"\xc3\x84.jpg", "\xc3\xa4.jpg", -1},              // by code point: no case folding there
        {"\xe3\x81\x82 2.png", "\xe3\x81\x82 10.png", -1},
        // A shared start that ends inside a number: the numbers compare whole.
        {"p19.jpg", "p100.jpg", -1},
        {"p21", "p200", -1},
        {"ch19/p1.jpg", "ch100/p1.jpg", -1},
        {"p1009", "p10010", -1},
        {"p010", "p0100", -1},
        {"p009", "p0010", -1},
        {"2019-1.jpg", "2019-10.jpg", -1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(compare(r.a, r.b), r.expected) << r.a << " vs " << r.b;
        EXPECT_EQ(compare(r.b, r.a), -r.expected) << r.b << " vs " << r.a;
    }

    // Runs longer than any integer type.
    EXPECT_EQ(compare("p" + thirty + ".jpg", "p" + thirty_plus_one + ".jpg"), -1);
    EXPECT_EQ(compare("p" + thirty_nines + ".jpg", "p1" + std::string(30, '0') + ".jpg"), -1);
    EXPECT_EQ(compare("p" + thirty, "p0" + thirty), -1);
    EXPECT_EQ(compare("p" + thirty + "b", "p" + thirty + "a"), 1);
    EXPECT_EQ(compare(std::string(30, '0'), std::string(29, '0') + "1"), -1);
}

TEST(page_order, sorts_names_sharing_a_start_inside_a_number)
{
    struct row {
        std::vector<std::string> stored;
        std::vector<std::string> expected;
    };
    const row rows[] = {
        {{"p100.jpg", "p19.jpg", "p2.jpg", "p1.jpg", "p10.jpg"}, {"p1.jpg", "p2.jpg", "p10.jpg", "p19.jpg", "p100.jpg"}},
        {{"v2/p120.png", "v2/p12.png", "v2/p1.png", "v12/p1.png", "v1/p9.png"},
         {"v1/p9.png", "v2/p1.png", "v2/p12.png", "v2/p120.png", "v12/p1.png"}},
        {{"page 0100.png", "page 099.png", "page 0101.png", "page 1.png"},
         {"page 1.png", "page 099.png", "page 0100.png", "page 0101.png"}},
    };
    for (const row& r : rows) {
        std::vector<std::string> names = r.stored;
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
        EXPECT_EQ(names, r.expected);
    }
}

job::page_selection::entry entry_named(const std::string& name)
{
    job::page_selection::entry e = {};
    std::memcpy(e.name, name.data(), name.size());
    e.name_length = uint32_t(name.size());
    return e;
}

// The names a selection keeps, in its order.
std::vector<std::string> kept(const job::page_selection& s)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < s.size(); ++i)
        names.emplace_back(s[i].name, s[i].name_length);
    return names;
}

// A name as the order sees it, made without the comparator: a token per
// run of digits (its value's length and digits, then its leading zeros) and
// per other byte (its class, then its value, letters in lower case).
struct token {
    unsigned kind;  // punctuation 0, digits 1, letters 2, beyond ASCII 3
    std::string value;
    size_t zeros;
    bool operator<(const token& t) const
    {
        if (kind != t.kind)
            return kind < t.kind;
        if (value.size() != t.value.size() && kind == 1)
            return value.size() < t.value.size();
        if (value != t.value)
            return value < t.value;
        return zeros < t.zeros;
    }
};

std::vector<token> tokens_of(const std::string& name)
{
    std::vector<token> tokens;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= '0' && c <= '9') {
            size_t end = i;
            while (end < name.size() && name[end] >= '0' && name[end] <= '9')
                ++end;
            const size_t first = name.find_first_not_of('0', i);
            const size_t value_at = first == std::string::npos || first > end ? end : first;
            tokens.push_back({1, name.substr(value_at, end - value_at), value_at - i});
            i = end;
            continue;
        }
        if (c >= 0x80)
            tokens.push_back({3, std::string(1, char(c)), 0});
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            tokens.push_back({2, std::string(1, char(c | 0x20)), 0});
        else
            tokens.push_back({0, std::string(1, char(c)), 0});
        ++i;
    }
    return tokens;
}

// The first names a stable sort of the whole list puts first, by tokens.
std::vector<std::string> sorted_prefix(std::vector<std::string> names)
{
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return tokens_of(a) < tokens_of(b); });
    names.resize(std::min<size_t>(names.size(), job::page_selection::capacity));
    return names;
}

TEST(page_selection, keeps_what_a_stable_sort_puts_first)
{
    std::mt19937 random(20);
    const char* const stems[] = {"page ", "Page ", "p", "p1", "ch1/p", "ch10/p", "cover", "_", ""};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const size_t count = random() % 40;
        std::vector<std::string> names;
        auto selection = std::make_unique<job::page_selection>();
        for (size_t i = 0; i < count; ++i) {
            std::string name = stems[random() % 9];
            if (random() % 4 != 0)
                name += std::string(random() % 3, '0') + std::to_string(random() % 150);
            name += i % 2 ? ".jpg" : ".JPG";
            names.push_back(name);
            selection->offer(entry_named(name));
        }
        EXPECT_EQ(selection->offered(), count);
        EXPECT_EQ(kept(*selection), sorted_prefix(names));
    }
}

// The worst order for the selection: every entry offered goes first.
TEST(page_selection, a_directory_in_reverse_order)
{
    auto selection = std::make_unique<job::page_selection>();
    for (int i = 65536; i-- > 0;)
        selection->offer(entry_named("page " + std::to_string(i) + ".png"));
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < job::page_selection::capacity; ++i)
        expected.push_back("page " + std::to_string(i) + ".png");
    EXPECT_EQ(kept(*selection), expected);
    EXPECT_EQ(selection->offered(), 65536u);
}

}  // namespace
