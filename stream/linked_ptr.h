#pragma once

namespace vek {

// Shared owner of one object made with new. All owners of one object form a
// circular doubly linked ring; whichever leaves the ring last deletes it, so
// sharing needs no counter and no allocation.
template <typename T>
class linked_ptr {
public:
    linked_ptr() noexcept : object(nullptr), next(this), prev(this) {}

    explicit linked_ptr(T* fresh) noexcept : object(fresh), next(this), prev(this) {}

    linked_ptr(const linked_ptr& other) noexcept : object(nullptr), next(this), prev(this)
    {
        join(other);
    }

    ~linked_ptr() { reset(); }

    linked_ptr& operator=(const linked_ptr& other) noexcept
    {
        if (object == other.object)
            return *this;
        reset();
        join(other);
        return *this;
    }

    void reset() noexcept
    {
        if (next == this) {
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
    bool alone() const noexcept { return next == this; }

private:
    void join(const linked_ptr& other) noexcept
    {
        if (other.object == nullptr)
            return;
        object = other.object;
        linked_ptr* o = const_cast<linked_ptr*>(&other);
        next = o;
        prev = o->prev;
        o->prev->next = this;
        o->prev = this;
    }

    void unlink() noexcept
    {
        next->prev = prev;
        prev->next = next;
        next = prev = this;
    }

    T* object;
    linked_ptr* next;
    linked_ptr* prev;
};

}  // namespace vek
