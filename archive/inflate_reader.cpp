#include "archive/inflate_reader.h"

#include "stream/exception.h"

#include <cstdint>

namespace vek {

inflate_reader::inflate_reader(linked_ptr<readable> source, uint64_t limit, linked_ptr<work_account> account)
    : source(source), state(), remaining(limit), account(account)
{
    state.zalloc = Z_NULL;
    state.zfree = Z_NULL;
    state.opaque = Z_NULL;
    state.next_in = Z_NULL;
    state.avail_in = 0;
    // Negative window bits: raw deflate, no header or trailer, 32 KiB window.
    if (inflateInit2_(&state, -15, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK)
        throw invalid_data_exception();
}

inflate_reader::~inflate_reader()
{
    inflateEnd(&state);
    source.reset();
}

uint64_t inflate_reader::read(void* buffer, uint64_t count)
{
    uint64_t wanted = count < remaining ? count : remaining;
    // A walk that has ended inflates nothing more.
    if (account && account->ended() != walk_bound::none)
        return 0;
    if (account && account->inflated_left() < wanted) {
        if (account->inflated_left() == 0 && !finished)
            account->inflate_refused();
        wanted = account->inflated_left();
    }
    // zlib counts output in 32 bits; a larger request is served short.
    if (wanted > UINT32_MAX)
        wanted = UINT32_MAX;
    if (wanted == 0)
        return 0;
    state.next_out = static_cast<Bytef*>(buffer);
    uint64_t delivered = 0;
    for (;;) {
        if (state.avail_in == 0) {
            state.avail_in = uInt(source->read(input, sizeof input));
            state.next_in = input;
        }
        // The source may itself inflate from the same account (a member of
        // a deflated archive), so what is left is looked at anew each time.
        uint64_t room = wanted - delivered;
        if (account && account->inflated_left() < room)
            room = account->inflated_left();
        if (room == 0) {
            if (account)
                account->inflate_refused();
            break;
        }
        state.avail_out = uInt(room);
        const uInt input_before = state.avail_in;
        // Anything but Z_OK ends the data: the stream's end, a source with
        // nothing more (Z_BUF_ERROR) or corrupt input. zlib repeats that
        // answer, so later reads deliver nothing either.
        const int result = inflate(&state, Z_NO_FLUSH);
        const uint64_t produced = room - state.avail_out;
        const uint64_t consumed = input_before - state.avail_in;
        delivered += produced;
        if (result != Z_OK)
            finished = true;
        if (account) {
            account->spend_inflated(produced);
            // Input that yields nothing (empty blocks, stored headers) is
            // paid for, or it would be free however long it runs. The first
            // block header of every member read is not: a member opened for
            // its first bytes reads one, and opening costs more than that.
            if (consumed > produced) {
                uint64_t idle = consumed - produced;
                const uint64_t free_now = idle < header_allowance ? idle : header_allowance;
                header_allowance -= free_now;
                idle -= free_now;
                if (idle > 0 && !account->charge_idle_input(idle))
                    break;
            }
        }
        if (result != Z_OK || delivered == wanted)
            break;
    }
    remaining -= delivered;
    return delivered;
}

uint64_t inflate_reader::remaining_bound()
{
    return account && account->inflated_left() < remaining ? account->inflated_left() : remaining;
}

}  // namespace vek
