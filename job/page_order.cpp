#include "job/page_order.h"

#include <cstring>

namespace job {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Where a byte that is no digit sorts: its class first, then its value.
unsigned sort_key(unsigned char c)
{
    enum : unsigned { punctuation = 0, digit = 1, letter = 2, beyond_ascii = 3 };
    unsigned kind;
    if (c >= 0x80)
        kind = beyond_ascii;
    else if (is_digit(c))
        kind = digit;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        kind = letter;
        c = (unsigned char)(c | 0x20);
    } else
        kind = punctuation;
    return kind << 8 | c;
}

}  // namespace

int page_order_compare(const char* a, size_t a_length, const char* b, size_t b_length) noexcept
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    // Equal bytes compare equal: names that share a long start (a folder)
    // are compared from the digit run, if any, in which they part.
    const size_t shorter = a_length < b_length ? a_length : b_length;
    size_t same = 0;
    while (same < shorter && x[same] == y[same])
        ++same;
    while (same > 0 && is_digit(x[same - 1]))
        --same;
    size_t i = same, j = same;
    while (i < a_length && j < b_length) {
        if (is_digit(x[i]) && is_digit(y[j])) {
            const size_t run_i = i, run_j = j;
            while (i < a_length && x[i] == '0')
                ++i;
            while (j < b_length && y[j] == '0')
                ++j;
            const size_t value_i = i, value_j = j;
            while (i < a_length && is_digit(x[i]))
                ++i;
            while (j < b_length && is_digit(y[j]))
                ++j;
            // Without their leading zeros, the longer number is the larger,
            // and numbers as long compare digit by digit.
            const size_t digits_i = i - value_i, digits_j = j - value_j;
            if (digits_i != digits_j)
                return digits_i < digits_j ? -1 : 1;
            if (const int c = std::memcmp(x + value_i, y + value_j, digits_i))
                return c < 0 ? -1 : 1;
            const size_t zeros_i = value_i - run_i, zeros_j = value_j - run_j;
            if (zeros_i != zeros_j)
                return zeros_i < zeros_j ? -1 : 1;
            continue;
        }
        const unsigned key_i = sort_key(x[i]), key_j = sort_key(y[j]);
        if (key_i != key_j)
            return key_i < key_j ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a_length)
        return 1;
    if (j < b_length)
        return -1;
    return 0;
}

}  // namespace job
