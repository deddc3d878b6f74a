/*
 * Tests vek::linked_ptr, a shared owner that keeps track of its fellow owners through a ring.
 * Objects of type counted report their death to an int in the test, which shows when and how often
 * the shared object is deleted. The tests then copy, assign and reset owners in awkward orders,
 * including an assignment from an owner that dies during it.
 */
#include "stream/linked_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The counter outlives the object, so it can be read after deletion. The virtual destructor lets
// an owner of the base type delete a derived object.
struct counted {
    explicit counted(int* deaths) : deaths(deaths) {}
    virtual ~counted() { ++*deaths; }
    int* deaths;
};

struct derived_counted : counted {
    using counted::counted;
};

TEST(linked_ptr, three_owners_delete_once_whatever_the_order)
{
    // Must start sorted, or next_permutation would skip some of the six orders.
    std::array<int, 3> order = {0, 1, 2};
    do {
        int deaths = 0;
        {
            // The unique_ptrs allow each owner to be destroyed separately, in the order under
            // test.
            std::array<std::unique_ptr<vek::linked_ptr<counted>>, 3> owners;
            owners[0] = std::make_unique<vek::linked_ptr<counted>>(new derived_counted(&deaths));
            owners[1] = std::make_unique<vek::linked_ptr<counted>>(*owners[0]);
            owners[2] = std::make_unique<vek::linked_ptr<counted>>();
            *owners[2] = *owners[1];
            for (int i = 0; i < 3; ++i) {
                owners[order[i]].reset();
                EXPECT_EQ(deaths, i == 2 ? 1 : 0);
            }
        }
        EXPECT_EQ(deaths, 1);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(linked_ptr, assigning_the_same_object_changes_nothing)
{
    int deaths = 0;
    vek::linked_ptr<counted> a(new counted(&deaths));
    vek::linked_ptr<counted> b(a);
    counted* held = a.get();
    vek::linked_ptr<counted>& same = a;
    a = same;
    a = b;
    b = a;
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a.get(), held);
    EXPECT_EQ(b.get(), held);
    a.reset();
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(b.alone());
    b.reset();
    EXPECT_EQ(deaths, 1);
}

TEST(linked_ptr, reassigning_releases_the_old_object)
{
    int first = 0, second = 0;
    vek::linked_ptr<counted> a(new counted(&first));
    vek::linked_ptr<counted> b(new counted(&second));
    a = b;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    a = vek::linked_ptr<counted>();  // assigning an empty owner empties it
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(a.alone());
    EXPECT_EQ(second, 0);
}

// A chain whose links own the next one, walked by assigning an owner that
// lives inside the object being let go.
struct chain_link : counted {
    using counted::counted;
    vek::linked_ptr<chain_link> next;
};

// Builds from the tail: each new link takes the old head as its next and becomes the head. The
// local owners are gone on return, so the result is the sole owner of the first link. A length of
// 0 gives an empty owner.
vek::linked_ptr<chain_link> chain_of(int length, int* deaths)
{
    vek::linked_ptr<chain_link> head;
    for (int i = 0; i < length; ++i) {
        vek::linked_ptr<chain_link> link(new chain_link(deaths));
        link->next = head;
        head = link;
    }
    return head;
}

TEST(linked_ptr, assigning_an_owner_held_inside_the_released_object)
{
    int deaths = 0;
    vek::linked_ptr<chain_link> p = chain_of(3, &deaths);
    // Noted beforehand, because the link that holds this owner is deleted by the assignment.
    chain_link* second = p->next.get();
    p = p->next;  // the first link dies, and with it the owner assigned from
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(p.get(), second);
    // The dying link's own owner must have left the ring, or p would still appear to share.
    EXPECT_TRUE(p.alone());

    // With another owner of the link left, nothing dies.
    vek::linked_ptr<chain_link> other(p);
    chain_link* third = p->next.get();
    p = p->next;
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(p.get(), third);
    EXPECT_EQ(other->next.get(), third);
    // The second link loses its last owner and dies. Its next goes with it, which leaves p alone
    // on the third.
    other.reset();
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(p.alone());

    // The converting assignment, from the derived type's owner.
    vek::linked_ptr<counted> base(chain_of(2, &deaths));
    chain_link* last = static_cast<chain_link*>(base.get())->next.get();
    base = static_cast<chain_link*>(base.get())->next;
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(base.get(), last);
    EXPECT_TRUE(base.alone());

    p.reset();
    base.reset();
    // The three links of the first chain plus the two of the second, each counted once.
    EXPECT_EQ(deaths, 5);
}

TEST(linked_ptr, empty_owners_stay_alone)
{
    vek::linked_ptr<counted> empty;
    vek::linked_ptr<counted> copy(empty);
    EXPECT_TRUE(copy.empty());
    // Two empty owners do not count as sharing, even when one is a copy of the other.
    EXPECT_TRUE(copy.alone());
    EXPECT_TRUE(empty.alone());
    empty.reset();
    EXPECT_FALSE(bool(empty));
}

TEST(linked_ptr, by_value_parameter_keeps_the_callers_object)
{
    int deaths = 0;
    vek::linked_ptr<counted> mine(new counted(&deaths));
    // The parameter is a copy with its own place in the ring, so resetting it only takes that copy
    // out.
    auto callee = [](vek::linked_ptr<counted> theirs) { theirs.reset(); };
    callee(mine);
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(mine.alone());
}

TEST(linked_ptr, base_and_derived_owners_share_one_ring)
{
    int deaths = 0;
    vek::linked_ptr<derived_counted> derived(new derived_counted(&deaths));
    vek::linked_ptr<counted> base(derived);
    vek::linked_ptr<counted> assigned;
    assigned = derived;
    EXPECT_EQ(base.get(), derived.get());
    EXPECT_EQ(assigned.get(), derived.get());
    // The owner that created the object goes first; the last one left knows it only as counted and
    // still deletes it properly.
    derived.reset();
    base.reset();
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(assigned.alone());
    assigned.reset();
    EXPECT_EQ(deaths, 1);
}

}  // namespace
