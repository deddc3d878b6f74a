/*
 * Checks the budget that limits how much memory decoded pictures may hold in relation to their
 * stored size. The first test drives the account directly with pairs of stored and held bytes. The
 * second goes through admit_picture, which reads a header from a byte source, works out the held
 * bytes and asks the account. Both keep one account across several calls, so each expected total
 * depends on the admissions before it.
 */
#include "imaging/admit_picture.h"

#include "imaging/codec_cost.h"
#include "imaging/decode_account.h"
#include "imaging/memory_byte_source.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/imaging/picture_bombs.h"

#include <gtest/gtest.h>

namespace {

using bytes = std::vector<uint8_t>;
constexpr uint64_t mib = uint64_t(1) << 20;

TEST(decode_account, allows_the_floor_or_64_bytes_held_for_each_stored_byte)
{
    struct step {
        uint64_t stored;
        // Expected answer of admit; allowance_after is checked after a refusal too, where it must
        // not have grown.
        uint64_t held;
        bool admitted;
        uint64_t allowance_after;
    };
    struct row {
        const char* what;
        std::vector<step> steps;
    };
    // The allowance is the larger of 64 MiB and 64 times the stored bytes admitted so far: 3000000
    // stored bytes give 192000000, while 1000 stay at the floor.
    const row rows[] = {
        {"the floor for small members", {{1000, 64 * mib, true, 64 * mib}, {1000, 1, false, 64 * mib}}},
        {"a camera photo: 72 MB held of 3 MB stored", {{3000000, 72000000, true, 192000000}}},
        {"1 MB stating a 1 GiB frame", {{1000000, 1024 * mib, false, 64 * mib}}},
        {"a refusal counts nothing, the next member is judged alone",
         {{10, 65 * mib, false, 64 * mib}, {2 * mib, 100 * mib, true, 128 * mib}}},
        {"stored bytes of earlier members add to the allowance",
         {{mib, 64 * mib, true, 64 * mib}, {mib, 64 * mib, true, 128 * mib}, {0, 1, false, 128 * mib}}},
        {"sums saturate", {{UINT64_MAX, UINT64_MAX, true, UINT64_MAX}, {UINT64_MAX, 1, true, UINT64_MAX}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        vek::decode_account account;
        uint64_t held = 0;
        for (const step& s : r.steps) {
            EXPECT_EQ(account.admit(s.stored, s.held), s.admitted);
            // The expected total saturates as well, so that adding 1 to UINT64_MAX does not wrap
            // to 0.
            if (s.admitted)
                held = held > UINT64_MAX - s.held ? UINT64_MAX : held + s.held;
            EXPECT_EQ(account.held(), held);
            EXPECT_EQ(account.allowance(), s.allowance_after);
        }
    }
}

// The header decides, the account is charged what the codec will hold;
// nothing is charged for a picture refused either way.
TEST(admit_picture, charges_what_the_codec_will_hold)
{
    const bytes small = hand_made::bmp_header(100, 100, 24);
    const bytes huge = picture_bombs::tiff_of_zeros(8192, 8192);  // one strip of 192 MiB
    const bytes unreadable = {'B', 'M', 0, 0};
    vek::decode_account account;
    vek::picture_header header;
    {
        vek::memory_byte_source source(small.data(), small.size());
        EXPECT_TRUE(vek::admit_picture(account, source, small.size(), vek::max_header_walk, header));
        EXPECT_EQ(header.format, vek::picture_format::bmp);
        EXPECT_EQ(account.held(), 300u * 100);
    }
    {
        vek::memory_byte_source source(huge.data(), huge.size());
        EXPECT_FALSE(vek::admit_picture(account, source, huge.size(), vek::max_header_walk, header));
        // The header is filled in even on refusal, which lets the admission below be checked
        // against its held_bytes.
        EXPECT_EQ(header.held_bytes, uint64_t(8192) * 8192 * 3 + vek::tiff_strip_overhead);
        EXPECT_EQ(account.held(), 300u * 100);
        // The same picture stored in 4 MiB of file is admitted.
        EXPECT_TRUE(vek::admit_picture(account, source, 4 * mib, vek::max_header_walk, header));
        // 4 MiB stored allows at least 256 MiB, enough for the 192 MiB strip, its overhead and the
        // 30000 bytes already held.
        EXPECT_EQ(account.held(), 300u * 100 + header.held_bytes);
    }
    {
        vek::memory_byte_source source(unreadable.data(), unreadable.size());
        const uint64_t held = account.held();
        // Had the 100 MiB been counted, the allowance would rise by 6400 MiB, so it is compared
        // along with the held bytes.
        const uint64_t allowance = account.allowance();
        EXPECT_FALSE(vek::admit_picture(account, source, 100 * mib, vek::max_header_walk, header));
        EXPECT_TRUE(header.unreadable);
        EXPECT_EQ(account.held(), held);
        EXPECT_EQ(account.allowance(), allowance);
    }
}

}  // namespace
