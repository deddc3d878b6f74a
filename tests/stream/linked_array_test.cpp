/*
 * Tests vek::linked_array, a zero-terminated array whose copies share one buffer until make_unique
 * separates them. Strings, lengths and copies go in, and the tests compare data pointers to tell a
 * shared buffer from an equal one. An empty array has no buffer, so its data is null.
 */
#include "stream/linked_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

using text = vek::linked_array<char>;
using wide = vek::linked_array<wchar_t>;

TEST(linked_array, builds_from_strings_and_lengths)
{
    text abc("abc");
    EXPECT_EQ(abc.size(), 3u);
    EXPECT_STREQ(abc.data(), "abc");

    // Empty and null strings allocate nothing.
    EXPECT_EQ(text("").data(), nullptr);
    EXPECT_EQ(text(static_cast<const char*>(nullptr)).data(), nullptr);
    EXPECT_EQ(text(uint64_t(0)).data(), nullptr);

    text zeros(uint64_t(4));
    ASSERT_NE(zeros.data(), nullptr);
    EXPECT_EQ(zeros.size(), 4u);
    // Reads index 4 as well, one past the size: a terminator follows the elements and is zero like
    // them.
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(zeros.data()[i], 0);

    wide name(L"x.png");
    EXPECT_EQ(name.size(), 5u);
    EXPECT_EQ(name.data()[5], L'\0');
}

TEST(linked_array, make_unique_separates_writers_from_sharers)
{
    text a("abc");
    text b(a);
    EXPECT_EQ(a.data(), b.data());
    // Must come before the write through b below; otherwise a would see the change in the shared
    // buffer.
    b.make_unique();
    EXPECT_NE(a.data(), b.data());
    EXPECT_TRUE(a.alone());
    EXPECT_TRUE(b.alone());
    EXPECT_TRUE(a == b);  // same content in two buffers
    b.data()[2] = 'd';
    EXPECT_STREQ(a.data(), "abc");
    EXPECT_FALSE(a == b);

    // A sole owner keeps its buffer.
    const char* before = a.data();
    a.make_unique();
    EXPECT_EQ(a.data(), before);
}

TEST(linked_array, equality)
{
    struct row {
        const char* left;
        const char* right;
        bool equal;
    };
    const row rows[] = {
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ABC", false},  // case-sensitive
        {"abc", "ab", false},
        {"", nullptr, true},    // two empty arrays
        {"", "a", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(text(r.left) == text(r.right), r.equal) << r.left;
        // Compared both ways round, so that a prefix such as \"ab\" is caught on either side.
        EXPECT_EQ(text(r.right) == text(r.left), r.equal) << r.left;
    }
}

TEST(linked_array, copying_an_empty_array_into_used_storage_gives_size_zero)
{
    text target("something");
    text other(target);
    target = text();
    EXPECT_EQ(target.size(), 0u);
    EXPECT_EQ(target.data(), nullptr);
    EXPECT_STREQ(other.data(), "something");

    alignas(text) unsigned char storage[sizeof(text)];
    // Filled with junk so that a member the copy constructor fails to set shows up as a wrong size
    // or pointer.
    std::memset(storage, 0xAB, sizeof storage);
    text empty;
    text* copy = new (storage) text(empty);
    EXPECT_EQ(copy->size(), 0u);
    EXPECT_EQ(copy->data(), nullptr);
    // Placement new has no matching delete, so the destructor is called by hand.
    copy->~text();
}

TEST(linked_array, shared_buffer_lives_until_the_last_owner)
{
    // On the heap, so that the original owner can go before its copies.
    text* a = new text("keep");
    text b(*a);
    text c;
    c = b;
    delete a;
    EXPECT_STREQ(b.data(), "keep");
    b.reset();
    EXPECT_STREQ(c.data(), "keep");
    EXPECT_TRUE(c.alone());
}

}  // namespace
