#include "archive/central_file_header.h"
#include "archive/end_of_central_directory.h"
#include "archive/local_file_header.h"
#include "tests/archive/archive_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zip_testing;

// Fields after the signature with distinct values per byte, so a field read
// at the wrong width or out of order shows.
bytes counting_bytes(size_t n)
{
    bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(0x11 + i);
    return out;
}

TEST(zip_records, local_file_header_fields_in_order)
{
    const bytes data = counting_bytes(vek::local_file_header::fixed_size - 4);
    auto s = memory_of(data);
    vek::local_file_header h;
    h.read(*s, 0x04034b50);
    EXPECT_EQ(h.signature, 0x04034b50u);
    EXPECT_EQ(h.version_needed, 0x1211);
    EXPECT_EQ(h.flags, 0x1413);
    EXPECT_EQ(h.method, 0x1615);
    EXPECT_EQ(h.time_date, 0x1A191817u);  // time low, date high, one 4-byte field
    EXPECT_EQ(h.crc32, 0x1E1D1C1Bu);
    EXPECT_EQ(h.compressed_size, 0x2221201Fu);
    EXPECT_EQ(h.uncompressed_size, 0x26252423u);
    EXPECT_EQ(h.name_length, 0x2827);
    EXPECT_EQ(h.extra_length, 0x2A29);
    EXPECT_EQ(s->tell(), int64_t(data.size()));  // the name is left in the stream
}

TEST(zip_records, central_file_header_fields_in_order)
{
    const bytes data = counting_bytes(vek::central_file_header::fixed_size - 4);
    auto s = memory_of(data);
    vek::central_file_header h;
    h.read(*s, 0x02014b50);
    EXPECT_EQ(h.signature, 0x02014b50u);
    EXPECT_EQ(h.version_made_by, 0x1211);
    EXPECT_EQ(h.version_needed, 0x1413);
    EXPECT_EQ(h.flags, 0x1615);
    EXPECT_EQ(h.method, 0x1817);
    EXPECT_EQ(h.time_date, 0x1C1B1A19u);
    EXPECT_EQ(h.crc32, 0x201F1E1Du);
    EXPECT_EQ(h.compressed_size, 0x24232221u);
    EXPECT_EQ(h.uncompressed_size, 0x28272625u);
    EXPECT_EQ(h.name_length, 0x2A29);
    EXPECT_EQ(h.extra_length, 0x2C2B);
    EXPECT_EQ(h.comment_length, 0x2E2D);
    EXPECT_EQ(h.disk_number_start, 0x302F);
    EXPECT_EQ(h.internal_attributes, 0x3231);
    EXPECT_EQ(h.external_attributes, 0x36353433u);
    EXPECT_EQ(h.local_header_offset, 0x3A393837u);
    EXPECT_EQ(h.variable_size(), 0x2A29u + 0x2C2Bu + 0x2E2Du);
    EXPECT_EQ(s->tell(), int64_t(data.size()));
}

TEST(zip_records, end_of_central_directory_fields_in_order)
{
    const bytes data = counting_bytes(vek::end_of_central_directory::fixed_size - 4);
    auto s = memory_of(data);
    vek::end_of_central_directory r;
    r.read(*s, 0x06054b50);
    EXPECT_EQ(r.signature, 0x06054b50u);
    EXPECT_EQ(r.this_disk, 0x1211);
    EXPECT_EQ(r.directory_disk, 0x1413);
    EXPECT_EQ(r.entries_on_this_disk, 0x1615);
    EXPECT_EQ(r.total_entries, 0x1817);
    EXPECT_EQ(r.directory_size, 0x1C1B1A19u);
    EXPECT_EQ(r.directory_offset, 0x201F1E1Du);
    EXPECT_EQ(r.comment_length, 0x2221);
    EXPECT_EQ(s->tell(), int64_t(data.size()));
}

// A record cut anywhere inside its fixed part fails with the read fault
// code; the fields read before the cut keep their values and the stream
// stays where the short read left it.
TEST(zip_records, cut_short_anywhere_is_a_read_fault)
{
    struct record_case {
        const char* record;
        uint64_t fixed_size;
        std::function<void(vek::readable&)> read;
    };
    vek::local_file_header local{};
    vek::central_file_header central{};
    vek::end_of_central_directory end{};
    const record_case cases[] = {
        {"local", vek::local_file_header::fixed_size, [&](vek::readable& s) { local.read(s, 1); }},
        {"central", vek::central_file_header::fixed_size, [&](vek::readable& s) { central.read(s, 1); }},
        {"end", vek::end_of_central_directory::fixed_size, [&](vek::readable& s) { end.read(s, 1); }},
    };
    for (const record_case& c : cases) {
        for (uint64_t cut = 0; cut < c.fixed_size - 4; ++cut) {
            SCOPED_TRACE(std::string(c.record) + " cut after " + std::to_string(cut));
            auto s = memory_of(bytes(size_t(cut), 0xAB));
            try {
                c.read(*s);
                ADD_FAILURE() << "no exception";
            } catch (const vek::read_fault_exception& e) {
                EXPECT_EQ(e.hresult, int32_t(0x8007001Eu));
            }
            EXPECT_EQ(s->tell(), int64_t(cut));
        }
    }

    // Fields before the cut hold what was read, the rest are untouched.
    vek::local_file_header h{};
    h.method = 0x7777;
    auto s = memory_of(bytes{0x14, 0x00, 0x01, 0x00, 0x08});  // version, flags, then 1 byte of method
    EXPECT_THROW(h.read(*s, 0x04034b50), vek::read_fault_exception);
    EXPECT_EQ(h.signature, 0x04034b50u);
    EXPECT_EQ(h.version_needed, 0x14);
    EXPECT_EQ(h.flags, 0x01);
    EXPECT_EQ(h.method, 0x7777);
}

}  // namespace
