#include "archive/local_file_header.h"
#include "archive/zip_reader.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/zip_bombs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zip_testing;
using vek::record_outcome;

constexpr int32_t read_fault = int32_t(0x8007001Eu);
constexpr int32_t not_supported = int32_t(0x80070032u);
constexpr int32_t buffer_overflow = int32_t(0x8007006Fu);
constexpr int32_t invalid_data = int32_t(0x8007000Du);

bytes end_record_only() { return zip_builder().finish(); }

// The first step decides what the stream is.
TEST(zip_reader, first_step_outcomes)
{
    struct first_step_case {
        const char* what;
        bytes data;
        record_outcome::kind_type kind;
        uint64_t offset;
    };
    const bytes zip = zip_of({stored("a", "xyz")});
    const first_step_case cases[] = {
        {"empty stream", {}, record_outcome::stream_ended, 0},
        // Short reads leave the high signature bytes 0: never a signature.
        {"one byte", to_bytes("P"), record_outcome::not_an_archive, 0},
        {"three bytes of a local header signature", to_bytes("PK\x03"), record_outcome::not_an_archive, 0},
        {"data descriptor signature", concat(to_bytes("PK\x07\x08"), bytes(12)), record_outcome::not_an_archive, 0},
        {"program stub ahead of an archive", concat(to_bytes("MZ\x90 stub"), zip), record_outcome::not_an_archive, 0},
        {"picture", to_bytes("\x89PNG\r\n\x1a\n...."), record_outcome::not_an_archive, 0},
        {"end record only", end_record_only(), record_outcome::record_consumed, 22},
        {"archive", zip, record_outcome::member_opened, 30 + 1 + 3},
    };
    for (const first_step_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = memory_of(c.data);
        vek::zip_reader reader(s, vek::linked_array<char>());
        EXPECT_EQ(reader.offset, 0u);
        if (c.data.size() > 2)
            s->position = 2;  // wherever the stream was, the step starts at the offset
        const record_outcome outcome = reader.read_record();
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(reader.offset, c.offset);
        EXPECT_EQ(outcome.member.empty(), c.kind != record_outcome::member_opened);
        if (c.kind == record_outcome::not_an_archive) {
            EXPECT_EQ(s->tell(), 0);  // rewound: the reader is itself the entry
        }
    }
}

// Central headers, the end record and empty members are passed over by
// their length fields alone, each step leaving the offset at the next
// record.
TEST(zip_reader, steps_pass_over_records_by_their_lengths)
{
    zip_member a = stored("a", "xyz");
    a.extra = bytes(5, 0xEE);
    zip_member dir = stored("d/", "");
    zip_builder b;
    b.add(a).add(dir);
    const bytes zip = b.finish(std::string(65535, 'c'));  // the longest comment

    auto s = memory_of(zip);
    vek::zip_reader reader(s, vek::linked_array<char>());
    const struct {
        record_outcome::kind_type kind;
        uint64_t offset;
    } steps[] = {
        {record_outcome::member_opened, b.local_offsets[1]},
        {record_outcome::record_consumed, b.central_offsets[0]},  // compressed size 0: never opened
        {record_outcome::record_consumed, b.central_offsets[1]},
        {record_outcome::record_consumed, b.end_offset},
        {record_outcome::record_consumed, zip.size()},
        {record_outcome::stream_ended, zip.size()},
        {record_outcome::stream_ended, zip.size()},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(reader.read_record().kind, steps[i].kind);
        EXPECT_EQ(reader.offset, steps[i].offset);
    }
}

// Each step pays the account for the bytes of the record it reads: a local
// header's fixed part and name, a central header's or the end record's
// fixed part, the first bytes of a stream that holds no record. Extra
// fields, central names and comments are passed over unread, a seek that
// costs nothing; so are a member's data and an unreadable member.
TEST(zip_reader, each_step_pays_for_the_record_bytes_it_reads)
{
    constexpr uint64_t signature = 4, local = 30, central = 46, end = 22;
    zip_member a = stored("a.png", "first");
    a.extra = bytes(40, 0xEE);
    zip_member locked = stored("locked.png", "secret");
    locked.flags = 0x0001;
    zip_member descriptor = stored("late.png", "late");
    descriptor.flags = 0x0008;
    zip_builder b;
    b.add(a).add(stored("folder/", "")).add(locked);
    const bytes zip = b.finish(std::string(300, 'c'));
    zip_builder refused;
    refused.add(descriptor);

    struct row {
        const char* what;
        bytes data;
        std::vector<uint64_t> charges;  // step by step, up to the stream's end
    };
    const row rows[] = {
        {"records of every kind", zip,
         {local + 5, local + 7, local + 10, central, central, central, end, 0}},
        {"a stream that holds no record", to_bytes("\x89PNG\r\n\x1a\n"), {signature}},
        {"a local header refused for its data descriptor", refused.finish(), {local + 8}},
        {"nothing", {}, {0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const vek::linked_ptr<vek::work_account> account(new vek::work_account());
        vek::zip_reader reader(memory_of(r.data), vek::linked_array<char>(), account);
        for (size_t i = 0; i < r.charges.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const uint64_t before = account->record_bytes_left();
            try {
                reader.read_record();
            } catch (const vek::exception&) {
            }
            EXPECT_EQ(before - account->record_bytes_left(), r.charges[i]);
        }
    }
}

TEST(zip_reader, members_are_windows_or_inflated_caches)
{
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += "line " + std::to_string(i) + "\n";
    const bytes zip = zip_of({stored("s.txt", "stored bytes"), deflated("d.txt", big)});
    auto s = memory_of(zip);
    vek::zip_reader reader(s, vek::linked_array<char>());

    record_outcome first = reader.read_record();
    ASSERT_EQ(first.kind, record_outcome::member_opened);
    EXPECT_EQ(name_of(*first.member), "s.txt");
    EXPECT_EQ(first.member->offset, 0u);  // a fresh reader
    EXPECT_EQ(first.member->stream->tell(), 0);
    EXPECT_EQ(first.member->stream->size(), 12);

    record_outcome second = reader.read_record();
    ASSERT_EQ(second.kind, record_outcome::member_opened);
    EXPECT_EQ(name_of(*second.member), "d.txt");

    // Both members share the archive's stream, which each repositions.
    EXPECT_EQ(read_rest(*first.member->stream), "stored bytes");
    vek::stream& inflated = *second.member->stream;
    char head[5] = {};
    EXPECT_EQ(inflated.read(head, 5), 5u);
    first.member->stream->rewind();
    EXPECT_EQ(read_rest(*first.member->stream), "stored bytes");
    EXPECT_EQ(std::string(head, 5) + read_rest(inflated), big);
    // Inflated data can be read again.
    inflated.position = 5;
    EXPECT_EQ(read_rest(inflated), big.substr(5));
}

// The refusals, in their order, and where each leaves the offset: unchanged,
// so the next step fails the same way, or past the member's data, so the
// next step goes on with the next record.
TEST(zip_reader, refusals_and_where_they_leave_the_offset)
{
    enum where { unchanged, past_data };
    struct refusal_case {
        const char* what;
        std::function<zip_member()> second;  // the member after a good first one
        int32_t hresult;
        where offset;
    };
    const std::string long_name(1025, 'n');
    const auto with = [](zip_member m, std::function<void(zip_member&)> change) {
        change(m);
        return m;
    };
    const zip_member plain = stored("b.png", "png!");
    const refusal_case cases[] = {
        {"data descriptor", [&] { return with(plain, [](zip_member& m) { m.flags = 0x0008; }); }, not_supported, unchanged},
        {"zip64 size marker with a small compressed size",
         [&] { return with(plain, [](zip_member& m) { m.uncompressed_size = 0xFFFFFFFFu; }); }, not_supported, unchanged},
        {"data descriptor and empty: the checks apply to empty members too",
         [&] { return with(stored("e", ""), [](zip_member& m) { m.flags = 0x0008; }); }, not_supported, unchanged},
        {"name of 1025 bytes", [&] { return stored(long_name, "png!"); }, buffer_overflow, unchanged},
        {"name of 1025 bytes, empty member", [&] { return stored(long_name, ""); }, buffer_overflow, unchanged},
        {"flags are refused before the name length",
         [&] { return with(stored(long_name, "x"), [](zip_member& m) { m.flags = 0x0008; }); }, not_supported, unchanged},
        {"the name length is refused before the method",
         [&] { return with(stored(long_name, "x"), [](zip_member& m) { m.method = 12; }); }, buffer_overflow, unchanged},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        zip_builder b;
        b.add(stored("a.png", "first")).add(c.second()).add(stored("c.png", "third"));
        const bytes zip = b.finish();
        auto s = memory_of(zip);
        vek::zip_reader reader(s, vek::linked_array<char>());
        ASSERT_EQ(reader.read_record().kind, record_outcome::member_opened);
        const uint64_t before = reader.offset;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                reader.read_record();
                ADD_FAILURE() << "no exception";
            } catch (const vek::exception& e) {
                EXPECT_EQ(e.hresult, c.hresult);
            }
            if (c.offset == past_data)
                break;
            EXPECT_EQ(reader.offset, before);  // and the next step fails the same way
        }
        if (c.offset == past_data) {
            EXPECT_EQ(reader.offset, b.local_offsets[2]);
            const record_outcome next = reader.read_record();
            ASSERT_EQ(next.kind, record_outcome::member_opened);
            EXPECT_EQ(name_of(*next.member), "c.png");
        }
    }
}

// A member it cannot read, whose size its header gives, is passed over like
// one without data, and the step says why; the walk goes on after it. An
// empty one is passed over without a word.
TEST(zip_reader, unreadable_members_are_passed_over_by_their_size)
{
    struct row {
        const char* what;
        uint16_t flags;
        uint16_t method;
        const char* why;
    };
    const char* const other_method = "compressed by a method other than stored and deflate";
    const row rows[] = {
        {"encrypted", 0x0001, 0, "encrypted"},
        {"strong encryption", 0x0040, 0, "encrypted"},
        {"encrypted and deflated", 0x0001, 8, "encrypted"},
        {"method 12", 0, 12, other_method},
        {"method 9", 0, 9, other_method},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const std::string content : {"png!", ""}) {
            zip_member second = stored("b.png", content);
            second.flags = r.flags;
            second.method = r.method;
            zip_builder b;
            b.add(stored("a.png", "first")).add(second).add(stored("c.png", "third"));
            auto s = memory_of(b.finish());
            vek::zip_reader reader(s, vek::linked_array<char>("x.zip"));
            ASSERT_EQ(reader.read_record().kind, record_outcome::member_opened);
            const record_outcome passed = reader.read_record();
            EXPECT_EQ(passed.kind, record_outcome::record_consumed);
            if (content.empty()) {
                EXPECT_EQ(passed.passed_over, nullptr);
            } else {
                EXPECT_STREQ(passed.passed_over, r.why);
                EXPECT_STREQ(passed.passed_name.data(), "x.zip/b.png");
            }
            EXPECT_EQ(reader.offset, b.local_offsets[2]);
            const record_outcome next = reader.read_record();
            ASSERT_EQ(next.kind, record_outcome::member_opened);
            EXPECT_EQ(name_of(*next.member), "x.zip/c.png");
        }
    }
}

// Damage that is no field value: an unknown record, and records cut short.
TEST(zip_reader, damaged_records_leave_the_offset_unchanged)
{
    zip_builder b;
    b.add(stored("a.png", "first")).add(stored("b.png", "second"));
    const bytes good = b.finish();
    const size_t second = b.local_offsets[1];

    struct damage_case {
        const char* what;
        bytes data;
        int32_t hresult;
    };
    bytes unknown = good;
    put32(unknown, second, 0x08074b50);  // a data descriptor is no record of ours
    const damage_case cases[] = {
        {"unknown signature after the first record", unknown, invalid_data},
        {"local header cut inside its fixed part", bytes(good.begin(), good.begin() + second + 12), read_fault},
        {"local header cut inside the name", bytes(good.begin(), good.begin() + second + 32), read_fault},
        {"one stray byte after the first member", concat(bytes(good.begin(), good.begin() + second), {0x50}), invalid_data},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = memory_of(c.data);
        vek::zip_reader reader(s, vek::linked_array<char>());
        ASSERT_EQ(reader.read_record().kind, record_outcome::member_opened);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                reader.read_record();
                ADD_FAILURE() << "no exception";
            } catch (const vek::exception& e) {
                EXPECT_EQ(e.hresult, c.hresult);
            }
            EXPECT_EQ(reader.offset, second);
        }
    }
}

TEST(zip_reader, empty_members_are_passed_over_whatever_their_method)
{
    zip_member odd = stored("odd", "");
    odd.method = 12;
    zip_builder b;
    b.add(odd).add(stored("a", "1"));
    auto s = memory_of(b.finish());
    vek::zip_reader reader(s, vek::linked_array<char>());
    EXPECT_EQ(reader.read_record().kind, record_outcome::record_consumed);
    EXPECT_EQ(reader.offset, b.local_offsets[1]);
    EXPECT_EQ(reader.read_record().kind, record_outcome::member_opened);
}

// Names are the bytes before the first NUL, no code page applied; nested
// members are joined to their reader's name with "/".
TEST(zip_reader, member_names)
{
    struct name_case {
        const char* what;
        std::string reader_name;
        std::string name_bytes;
        uint16_t flags;
        std::string expected;
    };
    const std::string utf8 = "\xC3\xA9t\xC3\xA9.png";
    const name_case cases[] = {
        {"plain", "", "a.png", 0, "a.png"},
        {"folders are no special case", "", "dir/sub/a.png", 0, "dir/sub/a.png"},
        {"NUL inside ends the name", "", std::string("a\0b.png", 7), 0, "a"},
        {"NUL first gives the empty name", "", std::string("\0abc", 4), 0, ""},
        {"length 0", "", "", 0, ""},
        {"1024 bytes is the longest name", "", std::string(1024, 'n'), 0, std::string(1024, 'n')},
        {"UTF-8 flag clear", "", utf8, 0, utf8},
        {"UTF-8 flag set: the same bytes", "", utf8, 0x0800, utf8},
        {"nested", "x.zip", "c.png", 0, "x.zip/c.png"},
        {"nested empty name", "x.zip", "", 0, "x.zip/"},
        {"nested name ending at a NUL", "x.zip", std::string("\0c", 2), 0, "x.zip/"},
        {"two levels", "a.zip/b.zip", "c.png", 0, "a.zip/b.zip/c.png"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        zip_member m = stored(c.name_bytes, "data");
        m.flags = c.flags;
        auto s = memory_of(zip_of({m}));
        vek::zip_reader reader(s, vek::linked_array<char>(c.reader_name.c_str()));
        const record_outcome outcome = reader.read_record();
        ASSERT_EQ(outcome.kind, record_outcome::member_opened);
        const vek::linked_array<char>& name = outcome.member->name;
        EXPECT_EQ(name_of(*outcome.member), c.expected);
        EXPECT_EQ(name.size(), c.expected.size());
        if (c.expected.empty()) {
            EXPECT_EQ(name.data(), nullptr);  // the empty name has no buffer
        } else {
            EXPECT_EQ(name.data()[name.size()], '\0');
        }
        EXPECT_EQ(read_rest(*outcome.member->stream), "data");
    }
}

// A deflated member never delivers more than its header declares.
TEST(zip_reader, inflating_stops_at_the_declared_size)
{
    const std::string content(5000, 'z');
    zip_member declared_less = deflated("d", content);
    declared_less.uncompressed_size = 1000;
    zip_member declared_none = deflated("e", content);
    declared_none.uncompressed_size = 0;
    auto s = memory_of(zip_of({declared_less, declared_none, deflated("f", content)}));
    vek::zip_reader reader(s, vek::linked_array<char>());
    const struct {
        const char* name;
        int64_t size;
    } expected[] = {{"d", 1000}, {"e", 0}, {"f", 5000}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const record_outcome outcome = reader.read_record();
        ASSERT_EQ(outcome.kind, record_outcome::member_opened);
        EXPECT_EQ(outcome.member->stream->size(), e.size);
        EXPECT_EQ(read_rest(*outcome.member->stream), content.substr(0, size_t(e.size)));
    }
}

TEST(zip_reader, inflate_limit_is_the_declared_size_up_to_512_mib)
{
    constexpr uint64_t mib = uint64_t(1) << 20;
    const struct {
        uint32_t declared;
        uint64_t limit;
    } cases[] = {
        {0, 0},
        {1000, 1000},
        {uint32_t(512 * mib - 1), 512 * mib - 1},
        {uint32_t(512 * mib), 512 * mib},
        {uint32_t(512 * mib + 1), 512 * mib},
        {0xFFFFFFFEu, 512 * mib},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vek::zip_reader::inflate_limit(c.declared), c.limit) << c.declared;
}

// A small archive whose member inflates to far more than any picture and
// claims nearly 4 GiB: the walk hands the member out after inflating a few
// bytes of it, and reading it goes only as far as the reader asks.
TEST(zip_reader, a_bomb_is_inflated_only_as_far_as_it_is_read)
{
    // One MiB of zeros ending in a full flush is a block sequence that can be
    // repeated as it stands; 600 of them and a final empty block make
    // 600 MiB from about 600 KB.
    z_stream z = {};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const bytes zeros(1 << 20);
    bytes chunk(deflateBound(&z, uLong(zeros.size())) + 64);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(zeros.size());
    z.next_out = chunk.data();
    z.avail_out = uInt(chunk.size());
    ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    chunk.resize(z.total_out);
    deflateEnd(&z);

    zip_member bomb;
    bomb.name = "bomb.bmp";
    bomb.method = 8;
    for (int i = 0; i < 600; ++i)
        bomb.data.insert(bomb.data.end(), chunk.begin(), chunk.end());
    bomb.data.push_back(0x03);  // final fixed block holding only its end code
    bomb.data.push_back(0x00);
    bomb.compressed_size = uint32_t(bomb.data.size());
    bomb.uncompressed_size = 0xFFFFFFFEu;  // just below the zip64 marker

    const bytes zip = zip_of({bomb, stored("after.png", "png")});
    const auto root = root_reader(memory_of(zip));
    const auto inflated = [&] { return vek::zip_reader::max_inflated_size - root->account->first_try_inflated_left(); };
    vek::zip_archive_iterator iterator;
    iterator.push(root);
    const vek::linked_ptr<vek::archive_entry> entry = iterator.next();
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(name_of(*entry), "bomb.bmp");
    EXPECT_EQ(entry->stream->tell(), 0);
    EXPECT_LT(inflated(), 64 * 1024u);
    bytes head(4096, 0xFF);
    EXPECT_EQ(entry->stream->read(head.data(), head.size()), head.size());
    EXPECT_EQ(head, bytes(4096, 0));
    // The read and the step past the member inflate a window's worth at
    // most, not the 600 MiB behind it.
    EXPECT_EQ(name_of(*iterator.next()), "after.png");
    EXPECT_GE(inflated(), 4096u);
    EXPECT_LT(inflated(), 1024 * 1024u);
}

}  // namespace

namespace {

// Hostile archives of zeros: the walk reaches each one's member having
// inflated little, and the member tells how large it may be, a deflated
// member from its declared size, without inflating any more.
TEST(zip_reader, bomb_members_tell_their_size_bound_without_inflating)
{
    const uint64_t ceiling = vek::zip_reader::max_inflated_size;
    struct row {
        const char* what;
        bytes (*build)();
        const char* name;
    };
    const row rows[] = {
        {"one member declaring 4 GiB", huge_member_bomb, "huge.bin"},
        {"16^4 nested copies", nested_bomb, "0.zip/0.zip/0.zip/0.zip/huge.bin"},
        {"three levels of overlapping entries", overlapping_bomb, "level.zip/level.zip/huge.bin"},
        {"600 MiB plain member first", large_plain_member_first, "disk.img"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const bytes archive = r.build();
        const auto root = root_reader(memory_of(archive));
        vek::zip_archive_iterator iterator;
        iterator.push(root);
        const vek::linked_ptr<vek::archive_entry> entry = iterator.next();
        ASSERT_FALSE(entry.empty());
        EXPECT_EQ(name_of(*entry), r.name);
        const uint64_t spent = ceiling - root->account->first_try_inflated_left();
        EXPECT_LT(spent, 64 * 1024u);
        // Every level below shares the one account, so the bound is what is
        // left of it once the levels above took their share.
        EXPECT_EQ(uint64_t(entry->stream->size_bound()), root->account->first_try_inflated_left() + 4);
        EXPECT_EQ(ceiling - root->account->first_try_inflated_left(), spent);
        EXPECT_EQ(entry->stream->tell(), 0);
    }
}

// A member's bound is its declared size when that is below the ceiling; a
// stored member's is its exact size.
TEST(zip_reader, member_size_bound_is_the_declared_size)
{
    zip_member declared = deflated("a.txt", bytes(1000, 'a'));
    declared.uncompressed_size = 5000;  // larger than the data: only a bound
    const bytes archive = zip_of({declared, stored("b.txt", bytes(300, 'b'))});
    vek::zip_archive_iterator iterator;
    iterator.push(root_reader(memory_of(archive)));
    const vek::linked_ptr<vek::archive_entry> a = iterator.next();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a->stream->size_bound(), 5000);
    EXPECT_EQ(a->stream->size(), 1000);
    EXPECT_EQ(a->stream->size_bound(), 5000);
    const vek::linked_ptr<vek::archive_entry> b = iterator.next();
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b->stream->size_bound(), 300);
}

}  // namespace
