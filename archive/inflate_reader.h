#pragma once

#include "archive/work_account.h"
#include "stream/linked_ptr.h"
#include "stream/readable.h"

#include <cstdint>
#include <zlib.h>

namespace vek {

// Delivers the decompressed bytes of a raw deflate stream read from source,
// but never more than limit bytes in all, nor more than a shared account
// still allows. The account is also charged the input that yields no output,
// and once its walk has ended nothing more is delivered. Corrupt or
// truncated data, like the limit and the account, simply ends the data
// early: reading never throws for it.
class inflate_reader : public readable {
public:
    // Throws invalid_data_exception when zlib cannot be set up. Without a
    // account only the limit applies.
    inflate_reader(linked_ptr<readable> source, uint64_t limit,
                   linked_ptr<work_account> account = linked_ptr<work_account>());
    ~inflate_reader() override;
    inflate_reader(const inflate_reader&) = delete;
    inflate_reader& operator=(const inflate_reader&) = delete;

    uint64_t read(void* buffer, uint64_t count) override;
    // What the limit and the account still allow: the data may end sooner.
    uint64_t remaining_bound() override;

private:
    linked_ptr<readable> source;
    z_stream state;
    uint64_t remaining;  // bytes the limit still allows
    bool finished = false;  // zlib has given its last answer
    // Input without output not charged to the account: a block header's
    // worth (a dynamic one takes at most 286 bytes).
    uint64_t header_allowance = 512;
    linked_ptr<work_account> account;
    unsigned char input[4096];
};

}  // namespace vek
