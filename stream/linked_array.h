#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

// Shared owner of a zero-terminated character array, ring-linked like
// linked_ptr. Sharers must not write; a writer calls make_unique first.
template <typename T>
class linked_array {
public:
    linked_array() noexcept : size_(0), data_(nullptr), next(this), prev(this) {}

    // A null pointer counts as the empty string; an empty string allocates
    // nothing.
    explicit linked_array(const T* text) : size_(0), data_(nullptr), next(this), prev(this)
    {
        uint64_t n = 0;
        if (text != nullptr)
            while (text[n] != T(0))
                ++n;
        if (n > 0) {
            data_ = new T[size_t(n) + 1];
            for (uint64_t i = 0; i < n; ++i)
                data_[i] = text[i];
            data_[n] = T(0);
            size_ = n;
        }
    }

    // n zeroed elements for the caller to fill before sharing.
    explicit linked_array(uint64_t n) : size_(0), data_(nullptr), next(this), prev(this)
    {
        if (n > 0) {
            data_ = new T[size_t(n) + 1]();
            size_ = n;
        }
    }

    linked_array(const linked_array& other) noexcept
        : size_(0), data_(nullptr), next(this), prev(this)
    {
        join(other);
    }

    ~linked_array() { reset(); }

    linked_array& operator=(const linked_array& other) noexcept
    {
        if (data_ == other.data_)
            return *this;
        reset();
        join(other);
        return *this;
    }

    void reset() noexcept
    {
        if (next == this) {
            T* held = data_;
            data_ = nullptr;
            delete[] held;
        } else {
            unlink();
            data_ = nullptr;
        }
        size_ = 0;
    }

    // Gives this owner a private copy when others share the buffer; the others
    // keep the old buffer untouched. An allocation failure leaves it as it was.
    void make_unique()
    {
        if (next == this || data_ == nullptr)
            return;
        T* copy = new T[size_t(size_) + 1];
        for (uint64_t i = 0; i < size_; ++i)
            copy[i] = data_[i];
        copy[size_] = T(0);
        unlink();
        data_ = copy;
    }

    uint64_t size() const noexcept { return size_; }
    const T* data() const noexcept { return data_; }
    T* data() noexcept { return data_; }
    bool empty() const noexcept { return data_ == nullptr; }
    bool alone() const noexcept { return next == this; }

    friend bool operator==(const linked_array& a, const linked_array& b) noexcept
    {
        if (a.data_ == b.data_)
            return true;
        if (a.size_ != b.size_ || a.data_ == nullptr || b.data_ == nullptr)
            return false;
        // strcmp rule: stop at the first terminator.
        for (uint64_t i = 0; i < a.size_; ++i) {
            if (a.data_[i] != b.data_[i])
                return false;
            if (a.data_[i] == T(0))
                break;
        }
        return true;
    }

    friend bool operator!=(const linked_array& a, const linked_array& b) noexcept
    {
        return !(a == b);
    }

private:
    void join(const linked_array& other) noexcept
    {
        if (other.data_ == nullptr)
            return;
        size_ = other.size_;
        data_ = other.data_;
        linked_array* o = const_cast<linked_array*>(&other);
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

    uint64_t size_;
    T* data_;
    linked_array* next;
    linked_array* prev;
};

}  // namespace vek
