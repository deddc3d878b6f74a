#pragma once

#include <type_traits>

namespace vek {

// The ring links of linked_ptr, kept apart from the held type so that owners
// of one object through different pointer types (a derived class and its
// base) can share one ring.
struct linked_ptr_link {
    linked_ptr_link* next;
    linked_ptr_link* prev;
};

// Shared owner of one object made with new. All owners of one object form a
// circular doubly linked ring; whichever leaves the ring last deletes it, so
// sharing needs no counter and no allocation.
template <typename T>
class linked_ptr {
public:
    linked_ptr() noexcept : object(nullptr), link{&link, &link} {}

    explicit linked_ptr(T* fresh) noexcept : object(fresh), link{&link, &link} {}

    linked_ptr(const linked_ptr& other) noexcept : object(nullptr), link{&link, &link}
    {
        join(other.object, other.link);
    }

    // An owner through a derived type joins the same ring, so the object
    // still dies once, at its last owner, through its virtual destructor.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    linked_ptr(const linked_ptr<U>& other) noexcept : object(nullptr), link{&link, &link}
    {
        join(other.object, other.link);
    }

    ~linked_ptr() { reset(); }

    // The other owner may live inside the object this one holds
    // (p = p->child): a copy taken first keeps its object alive through the
    // reset, and the ring is joined through the copy.
    linked_ptr& operator=(const linked_ptr& other) noexcept
    {
        if (object == other.object)
            return *this;
        const linked_ptr keep(other);
        reset();
        join(keep.object, keep.link);
        return *this;
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    linked_ptr& operator=(const linked_ptr<U>& other) noexcept
    {
        if (object == other.object)
            return *this;
        const linked_ptr keep(other);
        reset();
        join(keep.object, keep.link);
        return *this;
    }

    void reset() noexcept
    {
        if (link.next == &link) {
            T* held = object;
            object = nullptr;
            delete held;
        } else {
            unlink();
            object = nullptr;
        }
    }

    T* get() const noexcept { return object; }
    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    explicit operator bool() const noexcept { return object != nullptr; }
    bool empty() const noexcept { return object == nullptr; }
    bool alone() const noexcept { return link.next == &link; }

private:
    template <typename U>
    friend class linked_ptr;

    // Inserts this owner into the other's ring, immediately before it.
    void join(T* held, const linked_ptr_link& other) noexcept
    {
        if (held == nullptr)
            return;
        object = held;
        linked_ptr_link* o = const_cast<linked_ptr_link*>(&other);
        link.next = o;
        link.prev = o->prev;
        o->prev->next = &link;
        o->prev = &link;
    }

    void unlink() noexcept
    {
        link.next->prev = link.prev;
        link.prev->next = link.next;
        link.next = link.prev = &link;
    }

    T* object;
    linked_ptr_link link;
};

}  // namespace vek
