/*
 * Compares vek::fast_divider with the built-in 32-bit division. One divider is built per divisor
 * and run over the edge cases from hard_numerators plus 40 random numerators, at most 57 for each
 * of about 6100 divisors. A zero divisor has its own test, as the constructor must throw.
 */
#include "imaging/fast_divider.h"

#include "stream/exception.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The numerators where a multiply-and-shift division goes wrong first: the
// top of the 32-bit range and the neighbours of multiples of the divisor.
std::vector<uint32_t> hard_numerators(uint32_t d)
{
    // In 64 bits a candidate can pass the top without wrapping, and the loop below drops it: for d
    // = 7 the last multiple is 4294967292, and 6 more is out of range. d must not be 0.
    const uint64_t top = 0xFFFFFFFFu;
    const uint64_t last_multiple = top / d * d;
    std::vector<uint64_t> n = {0, 1, 2, d - 1ull, d, d + 1ull, 2ull * d - 1, 2ull * d, top, top - 1,
                               last_multiple, last_multiple - 1, last_multiple + d - 1, last_multiple - d,
                               last_multiple - d + 1, 0x80000000u, 0x7FFFFFFFu};
    std::vector<uint32_t> result;
    for (uint64_t v : n)
        if (v <= top)
            result.push_back(uint32_t(v));
    return result;
}

TEST(fast_divider, gives_the_truncated_quotient)
{
    std::vector<uint32_t> divisors = {641, 65535, 65536, 65537, 1000003, 0x7FFFFFFFu, 0x80000000u, 0x80000001u,
                                      3486784401u, 4294967291u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t d = 1; d <= 3000; ++d)
        divisors.push_back(d);
    for (int bit = 0; bit < 32; ++bit) {
        divisors.push_back(1u << bit);
        divisors.push_back((1u << bit) + 1);
        // Bit 0 would give the divisor 0, which the constructor refuses.
        if (bit > 1)
            divisors.push_back((1u << bit) - 1);
    }
    std::mt19937 random(5);
    // The shift varies the divisors' bit length; the final | 1 keeps them from being 0.
    for (int i = 0; i < 3000; ++i)
        divisors.push_back(uint32_t(random()) >> (random() % 32) | 1u);

    int wrong = 0;
    for (uint32_t d : divisors) {
        const vek::fast_divider divider(d);
        std::vector<uint32_t> numerators = hard_numerators(d);
        for (int i = 0; i < 40; ++i)
            numerators.push_back(uint32_t(random()));
        for (uint32_t n : numerators)
            if (divider.divide(n) != n / d && ++wrong <= 5)
                ADD_FAILURE() << n << " / " << d << " gave " << divider.divide(n);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(fast_divider, refuses_a_zero_divisor)
{
    EXPECT_THROW(vek::fast_divider(0), vek::integer_division_by_zero_exception);
}

}  // namespace
