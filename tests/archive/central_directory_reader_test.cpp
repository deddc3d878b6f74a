/*
 * Builds zip archives in memory, damages or rearranges some of them, and checks what a
 * central_directory_reader makes of the directory at their end. Whole walks mostly go through
 * step_all, which calls read_record until the directory ends or an exception stops it, and gathers
 * names, contents and the failure code for comparison. Tests that look at single steps, at the
 * search for the end record or at the account's balance drive a reader themselves. The readers see
 * the bytes through view_of, which keeps only a pointer, so an archive has to outlive the reader
 * over it.
 */
#include "archive/central_directory_reader.h"
#include "tests/archive/route_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace zip_testing;

// Cast to int32_t because these codes are compared with a signed failure field: their top bit is
// set, so as signed values they are negative.
constexpr int32_t invalid_data = int32_t(0x8007000Du);
constexpr int32_t not_supported = int32_t(0x80070032u);
constexpr int32_t buffer_overflow = int32_t(0x8007006Fu);

// Gives the reader an empty archive name, so members keep the names they have in the directory,
// and an account of its own, so one walk's inflating takes nothing from another's share. The
// account stays out of the caller's reach; a test that reads its balance has to build the reader
// itself.
std::unique_ptr<vek::central_directory_reader> reader_over(vek::linked_ptr<vek::stream> archive,
                                                           uint64_t resume = 0,
                                                           uint64_t inflated_share = vek::zip_reader::max_inflated_size)
{
    return std::make_unique<vek::central_directory_reader>(
        archive, vek::linked_array<char>(), vek::linked_ptr<vek::work_account>(new vek::work_account(inflated_share)),
        resume);
}

struct directory_walk {
    std::vector<std::string> names;
    std::vector<std::string> contents;
    // Counts the steps that used up an entry without handing out a member, such as a folder, an
    // encrypted member or one before the resume offset.
    int passed_over = 0;
    int32_t failure = 0;
};

// Every step of a reader over the archive until the directory ends or a
// step fails; members are read as they are opened.
directory_walk step_all(const bytes& archive, uint64_t resume = 0,
                        uint64_t inflated_share = vek::zip_reader::max_inflated_size)
{
    directory_walk result;
    auto reader = reader_over(view_of(archive), resume, inflated_share);
    try {
        for (;;) {
            const vek::record_outcome outcome = reader->read_record();
            if (outcome.kind == vek::record_outcome::stream_ended)
                break;
            if (outcome.kind == vek::record_outcome::record_consumed) {
                ++result.passed_over;
                continue;
            }
            // The name goes in before the member is read, so a read that throws leaves names one
            // longer than contents.
            result.names.push_back(name_of(*outcome.member));
            result.contents.push_back(read_rest(*outcome.member->stream));
        }
    } catch (const vek::exception& e) {
        // What was gathered before the failure stays in result, so a test can check both how far
        // the walk got and why it stopped. Exceptions outside the library's own type pass through
        // to the test.
        result.failure = e.hresult;
    }
    return result;
}

// The same archive with its central directory entries in reverse order.
bytes directory_reversed(zip_builder& b, const bytes& zip)
{
    // Local headers and data stay where they are, so the offsets stored in the entries still hold.
    // The builder must have at least one entry, since central_offsets[0] is read without a check.
    bytes out(zip.begin(), zip.begin() + b.central_offsets[0]);
    for (size_t i = b.central_offsets.size(); i-- > 0;) {
        // An entry ends where the next one starts, and the last one ends at the end record. With
        // three entries this copies [2] up to end_offset, then [1] up to [2], then [0] up to [1].
        const size_t end = i + 1 < b.central_offsets.size() ? b.central_offsets[i + 1] : b.end_offset;
        out.insert(out.end(), zip.begin() + b.central_offsets[i], zip.begin() + end);
    }
    // Reordering changes neither the place, the size nor the count of the directory, so the end
    // record can be copied unchanged.
    out.insert(out.end(), zip.begin() + b.end_offset, zip.end());
    return out;
}

TEST(central_directory_reader, members_in_directory_order)
{
    const bytes inner = zip_of({stored("c.png", "c")});
    zip_builder b;
    b.add(stored("a.png", "a bytes")).add(stored("dir/", "")).add(deflated("b.png", "b bytes b bytes b bytes"));
    b.add(stored("in.zip", inner));
    const bytes zip = b.finish();

    const directory_walk forward = step_all(zip);
    EXPECT_EQ(forward.names, (std::vector<std::string>{"a.png", "b.png", "in.zip"}));
    // The inner archive comes out as its plain bytes: this reader hands it over like another
    // member and does not walk into it.
    EXPECT_EQ(forward.contents,
              (std::vector<std::string>{"a bytes", "b bytes b bytes b bytes", std::string(inner.begin(), inner.end())}));
    EXPECT_EQ(forward.passed_over, 1);  // the folder has no data
    EXPECT_EQ(forward.failure, 0);

    const directory_walk backward = step_all(directory_reversed(b, zip));
    EXPECT_EQ(backward.names, (std::vector<std::string>{"in.zip", "b.png", "a.png"}));
    EXPECT_EQ(backward.failure, 0);

    // Once ended, it stays ended; members are named under the archive's name.
    auto reader = std::make_unique<vek::central_directory_reader>(
        view_of(zip), vek::linked_array<char>("outer.zip"),
        vek::linked_ptr<vek::work_account>(new vek::work_account(1000)), 0);
    const vek::record_outcome first = reader->read_record();
    ASSERT_EQ(first.kind, vek::record_outcome::member_opened);
    EXPECT_EQ(name_of(*first.member), "outer.zip/a.png");
    EXPECT_EQ(first.member->offset, 0u);
    EXPECT_EQ(first.member->stream->tell(), 0);
    // After a.png these four steps take dir/, b.png and in.zip and then meet the end for the first
    // time, so the two checks below ask a reader that has already ended.
    for (int i = 0; i < 4; ++i)
        reader->read_record();
    EXPECT_EQ(reader->read_record().kind, vek::record_outcome::stream_ended);
    EXPECT_EQ(reader->read_record().kind, vek::record_outcome::stream_ended);
}

// Entries read without their members, then opened in any order: a member
// whose local header is damaged fails only when it is opened.
TEST(central_directory_reader, entries_read_first_and_opened_later)
{
    zip_builder b;
    b.add(stored("a.png", "a bytes")).add(stored("dir/", "")).add(deflated("b.png", "b bytes b bytes"));
    bytes zip = b.finish();
    // Only the local header is hit. The directory's entry for a.png stays whole, which is why
    // read_entry succeeds for it below and open does not.
    zip[b.local_offsets[0]] ^= 0xFF;  // a.png's local signature

    auto reader = reader_over(view_of(zip));
    // One slot more than there are entries, so that the read past the last entry has somewhere to
    // write.
    std::vector<vek::central_directory_reader::entry> entries(4);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(reader->read_entry(entries[i])) << i;
    EXPECT_FALSE(reader->read_entry(entries[3]));
    EXPECT_EQ(std::string(entries[0].name, entries[0].name_length), "a.png");
    // Built without name_length, unlike the line before, so this also checks that the name is
    // terminated by a zero byte.
    EXPECT_EQ(std::string(entries[2].name), "b.png");
    EXPECT_EQ(entries[2].method, 8);
    EXPECT_EQ(entries[2].uncompressed_size, 15u);
    EXPECT_EQ(entries[2].local_header_offset, b.local_offsets[2]);
    EXPECT_EQ(entries[1].compressed_size, 0u);

    const vek::record_outcome last = reader->open(entries[2]);
    ASSERT_EQ(last.kind, vek::record_outcome::member_opened);
    EXPECT_EQ(read_rest(*last.member->stream), "b bytes b bytes");
    EXPECT_EQ(reader->open(entries[1]).kind, vek::record_outcome::record_consumed);
    EXPECT_THROW(reader->open(entries[0]), vek::invalid_data_exception);
    // Opening the same entry a second time gives a stream that starts at the beginning again, and
    // the failed open just before has not spoiled the reader for other entries.
    EXPECT_EQ(read_rest(*reader->open(entries[2]).member->stream), "b bytes b bytes");
}

TEST(central_directory_reader, finds_the_end_record_at_the_end)
{
    const bytes one = zip_of({stored("a.png", "a")});
    const std::string longest(65535, 'c');
    zip_builder with_comment;
    with_comment.add(stored("a.png", "a"));
    const bytes commented = with_comment.finish(longest);
    bytes comment_too_long = one;
    // Without a comment the archive's last two bytes are the comment length. Setting it to 1
    // claims a byte that lies past the end of the stream.
    put16(comment_too_long, comment_too_long.size() - 2, 1);

    struct locate_case {
        const char* what;
        bytes archive;
        bool found;
        uint64_t entries;
    };
    // The last two rows pin the edge of the search. The end record is 22 bytes, so end_search_size
    // - 22 bytes of padding put its first byte exactly at the start of the searched range, and one
    // more byte of padding pushes it out. The longest comment has to fit as well: 22 + 65535 =
    // 65557 bytes from the end.
    const locate_case cases[] = {
        {"empty stream", {}, false, 0},
        {"21 bytes", bytes(21, 'x'), false, 0},
        {"a picture", to_bytes("\x89PNG\r\n\x1a\n and a few more bytes than an end record"), false, 0},
        {"end record only", zip_builder().finish(), true, 0},
        {"an archive", one, true, 1},
        {"a comment of 65535 bytes", commented, true, 1},
        {"bytes after the end record", concat(one, to_bytes("trailing")), true, 1},
        {"an end record whose comment runs past the end", comment_too_long, false, 0},
        {"the end record at the far edge of the search",
         concat(one, bytes(vek::central_directory_reader::end_search_size - 22, 0)), true, 1},
        {"the end record one byte beyond the search",
         concat(one, bytes(vek::central_directory_reader::end_search_size - 21, 0)), false, 0},
    };
    for (const locate_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = view_of(c.archive);
        // A position that is neither the start nor the end, so a locate that forgets to restore
        // it, or restores it to either of those, is noticed.
        archive->position = 3;
        auto reader = reader_over(archive);
        EXPECT_EQ(reader->locate(), c.found);
        EXPECT_EQ(reader->total_entries(), c.entries);
        EXPECT_EQ(int64_t(archive->position), 3);  // left where it was
        EXPECT_EQ(reader->locate(), c.found);
        // Checked after two calls to locate. In the rows whose archive is longer than the search,
        // a second search would go over this limit, so the first answer has to be remembered.
        EXPECT_LE(reader->bytes_searched(), 1024 + vek::central_directory_reader::end_search_size);
        if (!c.found) {
            // A stream without an end record is no error for the reader: it behaves like a
            // directory that has already ended.
            EXPECT_EQ(reader->read_record().kind, vek::record_outcome::stream_ended);
        }
    }
}

// The last KiB is looked at first; the whole search size only when the end
// record is not there.
TEST(central_directory_reader, searches_little_for_an_archive_without_comment)
{
    const bytes big = zip_of({stored("big.bin", bytes(100000, 'b'))});
    auto plain = reader_over(view_of(big));
    EXPECT_TRUE(plain->locate());
    EXPECT_EQ(plain->bytes_searched(), 1024u);

    zip_builder b;
    b.add(stored("big.bin", bytes(100000, 'b')));
    // The end record now starts 2022 bytes before the end, outside the last 1024, so the narrow
    // look fails and the wide one follows. The wide search reads the last KiB again, hence the sum
    // in the check below.
    const bytes with_comment = b.finish(std::string(2000, 'c'));
    auto commented = reader_over(view_of(with_comment));
    EXPECT_TRUE(commented->locate());
    EXPECT_EQ(commented->bytes_searched(), 1024u + vek::central_directory_reader::end_search_size);
}

// Every step pays the account for the record bytes it reads: the bytes
// searched for the end record, each directory entry's fixed part, name and
// extra field, and the fixed part of the local header of each member it
// opens. Entries without data, unreadable ones and those before the resume
// offset open nothing.
TEST(central_directory_reader, pays_for_the_record_bytes_it_reads)
{
    constexpr uint64_t local = 30, central = 46, kib = 1024;
    constexpr uint64_t whole_search = vek::central_directory_reader::end_search_size;
    zip_member locked = stored("locked.png", "secret");
    locked.flags = 0x0001;
    zip_builder b;
    b.add(stored("a.png", "a bytes")).add(stored("folder/", "")).add(locked);
    b.add(deflated("b.png", "b bytes b bytes"));
    const bytes few = b.finish();  // under a KiB: searched whole
    // Four fixed parts and the names a.png, folder/, locked.png and b.png: 4 * 46 + 27 = 211
    // bytes. The entries have no extra field to add.
    const uint64_t entries = 4 * central + 5 + 7 + 10 + 5;
    zip_builder large;
    large.add(stored("big.bin", bytes(100000, 'b')));
    const bytes commented = large.finish(std::string(2000, 'c'));
    const bytes zip64 = zip64_of({stored("a.png", "abc")});  // 37 bytes of extra field

    struct row {
        const char* what;
        bytes archive;
        uint64_t resume;
        uint64_t spent;
    };
    // Two local headers are paid for in the first row because only a.png and b.png are opened; the
    // directory alone tells that the folder has no data and that locked.png is encrypted. With
    // 3000 bytes in front the archive exceeds a KiB, so the search costs 1024 instead of the whole
    // size, and finding the shifted directory costs nothing more.
    const row rows[] = {
        {"members with data, a folder, an encrypted member", few, 0, few.size() + entries + 2 * local},
        {"resumed at the last member", few, b.local_offsets[3], few.size() + entries + local},
        {"a program ahead of the archive", concat(bytes(3000, 'x'), few), 0, kib + entries + 2 * local},
        {"the end record behind a comment of 2000 bytes", commented, 0, kib + whole_search + central + 7 + local},
        {"sizes in zip64 extra fields", zip64, 0, zip64.size() + central + 5 + 37 + local},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Kept by the test so that its balance can be read after the walk. The members' streams
        // are never read, so only opening them is measured.
        const vek::linked_ptr<vek::work_account> account(new vek::work_account());
        vek::central_directory_reader reader(view_of(r.archive), vek::linked_array<char>(), account, r.resume);
        while (reader.read_record().kind != vek::record_outcome::stream_ended) {
        }
        EXPECT_EQ(vek::work_account::max_record_bytes - account->record_bytes_left(), r.spent);
    }
}

// The fields of the end records are checked against the stream before the
// directory is believed.
TEST(central_directory_reader, refuses_a_directory_that_cannot_be_right)
{
    zip_builder b;
    b.add(stored("a.png", "a"));
    const bytes good = b.finish();
    const size_t end = b.end_offset;
    const bytes good64 = zip64_of({stored("a.png", "a")});
    // Counted back from the end, which works because there is no comment: the end record takes 22
    // bytes, the zip64 locator before it 20 and the zip64 end record before that 56.
    const size_t end64 = good64.size() - 22, locator = end64 - 20, record64 = locator - 56;

    struct damage {
        const char* what;
        const bytes* archive;
        size_t at;
        bytes value;
    };
    // In the end record, offset 10 holds the entry count, 12 the directory size and 16 the
    // directory offset, all little-endian. The directory here is one entry of 46 + 5 = 51 bytes,
    // so a count of 2, needing at least 92, cannot be true. The row that writes eight bytes at 12
    // sets size 10 and offset 1 together, leaving neither the stated place nor the one before the
    // end record with a valid header.
    const damage cases[] = {
        {"directory offset past the end record", &good, end + 16, {0xFF, 0xFF, 0, 0}},
        {"directory size reaching past the end record", &good, end + 12, {0xFF, 0xFF, 0, 0}},
        {"more entries than the directory's size holds", &good, end + 10, {2, 0}},
        {"entries claimed in a directory of 0 bytes", &good, end + 12, {0, 0, 0, 0}},
        {"no directory where the offset points, nor right before the end", &good, end + 12,
         {10, 0, 0, 0, 1, 0, 0, 0}},
        {"zip64 record offset past the locator", &good64, locator + 8, {0xFF, 0xFF, 0xFF, 0}},
        {"zip64 record offset too close to the locator", &good64, locator + 8,
         {uint8_t(record64 + 1), uint8_t((record64 + 1) >> 8)}},
        {"no zip64 record where the locator points", &good64, record64, {'X'}},
        {"zip64 entries beyond what the directory holds", &good64, record64 + 32, {0, 0, 0, 0, 0, 1, 0, 0}},
        {"zip64 directory size past the zip64 record", &good64, record64 + 40, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row, so that damages do not add up. The values overwrite bytes in
        // place and the archive keeps its length.
        bytes damaged = *c.archive;
        std::copy(c.value.begin(), c.value.end(), damaged.begin() + c.at);
        auto reader = reader_over(view_of(damaged));
        EXPECT_THROW(reader->locate(), vek::invalid_data_exception);
    }

    // Full fields without a locator mean what they say.
    bytes full_count = zip_builder().finish();
    // An empty archive is the end record alone, so its fields can be addressed from 0. Both counts
    // become 65535 while the directory size stays 0, and with no locator to supply other values
    // that is a contradiction.
    put16(full_count, 8, 0xFFFF);
    put16(full_count, 10, 0xFFFF);
    EXPECT_THROW(reader_over(view_of(full_count))->locate(), vek::invalid_data_exception);
}

TEST(central_directory_reader, zip64_sizes_and_offsets)
{
    const std::string text = "deflated text, deflated text, deflated text";
    const bytes archive = zip64_of({stored("a.png", "stored bytes"), stored("empty", ""), deflated("b.txt", text)});
    const directory_walk result = step_all(archive);
    EXPECT_EQ(result.names, (std::vector<std::string>{"a.png", "b.txt"}));
    EXPECT_EQ(result.contents, (std::vector<std::string>{"stored bytes", text}));
    EXPECT_EQ(result.passed_over, 1);
    EXPECT_EQ(result.failure, 0);

    // A zip64 extra field too short for the values its header needs.
    bytes cut = archive;
    const size_t directory = std::search(cut.begin(), cut.end(), std::begin("PK\x01\x02"), std::end("PK\x01\x02") - 1) -
                             cut.begin();
    // Skips the fixed part of the header, the name a.png and 9 bytes of extra field that come
    // before the zip64 block. The assertion below stops the test if the builder's layout changes,
    // before the wrong bytes are overwritten.
    const size_t zip64_block = directory + 46 + 5 + 9;
    ASSERT_EQ(cut[zip64_block], 0x01);
    // The block's data is 37 - 9 - 4 = 24 bytes, three values of 8. Claiming 16 leaves room for
    // two, so the entry fails before a member is handed out.
    put16(cut, zip64_block + 2, 16);
    const directory_walk short_extra = step_all(cut);
    EXPECT_TRUE(short_extra.names.empty());
    EXPECT_EQ(short_extra.failure, invalid_data);
}

// A program put in front of an archive: zip -A mends the offsets, a plain
// concatenation leaves them counting from the archive's own start.
TEST(central_directory_reader, a_program_in_front)
{
    const bytes stub = to_bytes("MZ\x90 a program that unpacks what follows");
    zip_builder mended;
    mended.raw(stub).add(stored("a.png", "a bytes")).add(deflated("b.png", "b bytes b bytes"));
    const bytes plain = zip_of({stored("a.png", "a bytes"), deflated("b.png", "b bytes b bytes")});
    // In the first archive the builder counted the stub into its offsets. In the second, the
    // stored offsets are too small by stub.size(), and the reader has to make up the difference
    // for the directory and for the local headers alike.
    for (const bytes& archive : {mended.finish(), concat(stub, plain)}) {
        const directory_walk result = step_all(archive);
        EXPECT_EQ(result.names, (std::vector<std::string>{"a.png", "b.png"}));
        EXPECT_EQ(result.contents, (std::vector<std::string>{"a bytes", "b bytes b bytes"}));
        EXPECT_EQ(result.failure, 0);
    }
}

// Members whose local header lies before the point a walk from the first
// byte reached were handed out already.
TEST(central_directory_reader, resumes_where_the_first_byte_walk_stopped)
{
    zip_builder b;
    b.add(stored("a.png", "a")).add(stored("b.png", "b")).add(stored("c.png", "c"));
    const bytes zip = b.finish();
    const struct {
        uint64_t resume;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"a.png", "b.png", "c.png"}},
        {b.local_offsets[1], {"b.png", "c.png"}},
        {b.local_offsets[1] + 1, {"c.png"}},
        {b.central_offsets[0], {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resume);
        const directory_walk result = step_all(zip, c.resume);
        EXPECT_EQ(result.names, c.names);
        // Entries before the resume offset still take a step each, reported as consumed, so the
        // two counts add up to 3.
        EXPECT_EQ(result.passed_over, int(3 - c.names.size()));
    }
}

TEST(central_directory_reader, damaged_entries_and_members_it_cannot_read)
{
    zip_builder b;
    zip_member a = stored("a.png", "a bytes");
    zip_member streamed = deflated("s.png", "streamed streamed streamed");
    streamed.flags = 0x0008;  // sizes in a data descriptor; the directory has them too
    b.add(a).add(streamed).add(stored("c.png", "c bytes"));
    const bytes good = b.finish();
    const size_t c0 = b.central_offsets[0], c1 = b.central_offsets[1], c2 = b.central_offsets[2];
    const size_t l1 = b.local_offsets[1];
    const std::vector<std::string> all{"a.png", "s.png", "c.png"};

    struct damage {
        const char* what;
        size_t at;
        bytes value;
        std::vector<std::string> names;
        int32_t failure;
    };
    // Offsets into a central header: 8 flags, 10 method, 20 compressed size, 32 comment length, 42
    // local header offset. Into a local header: 6 flags, 18 sizes, 28 extra length. Damage that
    // makes the directory's claims impossible ends the walk, so names stop just before that entry;
    // a member that is merely unreadable loses only itself. The offset ten bytes from the end
    // leaves too little room for the 30 bytes of a local header.
    const damage cases[] = {
        {"nothing", 0, {}, all, 0},
        {"second central header signature", c1 + 2, {'X'}, {"a.png"}, invalid_data},
        {"an entry running past the directory", c2 + 32, {0x40, 0}, {"a.png", "s.png"}, invalid_data},
        {"local header offset past the stream", c1 + 42, {0, 0, 0, 0x10}, {"a.png"}, invalid_data},
        {"local header offset at the last bytes", c1 + 42, {uint8_t(good.size() - 10), uint8_t((good.size() - 10) >> 8), 0, 0},
         {"a.png"}, invalid_data},
        {"no local header where the directory points", l1 + 1, {'X'}, {"a.png"}, invalid_data},
        {"compressed size past the stream", c1 + 20, {0, 0, 0, 1}, {"a.png"}, invalid_data},
        {"local name and extra push the data past the stream", l1 + 28, {0xFF, 0xFF}, {"a.png"}, invalid_data},
        // Members it cannot read are passed over: the directory knows their size.
        {"encrypted in the directory", c1 + 8, {0x01}, {"a.png", "c.png"}, 0},
        {"strongly encrypted in the directory", c1 + 8, {0x40}, {"a.png", "c.png"}, 0},
        {"encrypted in the local header only", l1 + 6, {0x01}, {"a.png", "c.png"}, 0},
        {"compression method 12", c1 + 10, {12}, {"a.png", "c.png"}, 0},
        {"a zip64 marker without its extra field", c0 + 20, {0xFF, 0xFF, 0xFF, 0xFF}, {}, invalid_data},
        {"the directory's sizes win over the local header's", l1 + 18, {0, 0, 0, 0, 0, 0, 0, 0}, all, 0},
        {"compressed size 0 in the directory: passed over", c1 + 20, {0, 0, 0, 0}, {"a.png", "c.png"}, 0},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        bytes damaged = good;
        // The first row has an empty value and copies nothing, which shows that the undamaged
        // archive gives all three members.
        std::copy(c.value.begin(), c.value.end(), damaged.begin() + c.at);
        const directory_walk result = step_all(damaged);
        EXPECT_EQ(result.names, c.names);
        EXPECT_EQ(result.failure, c.failure);
    }

    // A member it cannot read is passed over in its own step, which says
    // so; the next step goes on.
    bytes locked = good;
    // Replaces the low flag byte, so the data descriptor bit goes and the encryption bit comes.
    locked[c1 + 8] = 0x01;
    auto reader = reader_over(view_of(locked));
    EXPECT_EQ(reader->read_record().kind, vek::record_outcome::member_opened);
    const vek::record_outcome second = reader->read_record();
    EXPECT_EQ(second.kind, vek::record_outcome::record_consumed);
    EXPECT_STREQ(second.passed_over, "encrypted");
    EXPECT_STREQ(second.passed_name.data(), all[1].c_str());
    const vek::record_outcome third = reader->read_record();
    ASSERT_EQ(third.kind, vek::record_outcome::member_opened);
    EXPECT_EQ(name_of(*third.member), "c.png");

    // A damaged entry fails again on every further step.
    bytes torn = good;
    torn[c1 + 2] = 'X';
    reader = reader_over(view_of(torn));
    reader->read_record();
    EXPECT_THROW(reader->read_record(), vek::invalid_data_exception);
    // The reader stays at the bad entry instead of moving past it, so a loop that catches the
    // exception and tries again would not end.
    EXPECT_THROW(reader->read_record(), vek::invalid_data_exception);

    // A name over 1024 bytes in the directory.
    const bytes long_name = zip_of({stored(std::string(1025, 'n'), "x")});
    EXPECT_EQ(step_all(long_name).failure, buffer_overflow);
    // A name of exactly 1024 bytes is still accepted; one byte more fails with a code of its own
    // rather than invalid_data.
    EXPECT_EQ(step_all(zip_of({stored(std::string(1024, 'n'), "x")})).names.size(), 1u);
}

// Deflated members stop at what the directory declares and at the walk's
// account, whichever comes first.
TEST(central_directory_reader, inflating_is_cut_at_the_declared_size_and_the_account)
{
    const std::string text(100, 't');
    zip_member claims_less = deflated("t.txt", text);
    claims_less.uncompressed_size = 10;
    const bytes zip = zip_of({claims_less});
    EXPECT_EQ(step_all(zip).contents, std::vector<std::string>{text.substr(0, 10)});
    // The smallest of the three amounts wins: the data holds 100 bytes, the directory declares 10
    // and the account allows 4. The line before has the default share, so there the declared 10
    // decide.
    EXPECT_EQ(step_all(zip, 0, 4).contents, std::vector<std::string>{text.substr(0, 4)});
}

// However many entries a directory holds, 65,536 are looked at.
TEST(central_directory_reader, at_most_65536_entries)
{
    // The empty members fill the allowance exactly, which leaves beyond.png at position 65,537.
    // Such a count does not fit the 16-bit field of the plain end record, so the archive is built
    // as zip64.
    std::vector<zip_member> members(vek::central_directory_reader::max_entries, stored("e", ""));
    members.push_back(stored("beyond.png", "never reached"));
    const bytes archive = zip64_of(members);
    const directory_walk result = step_all(archive);
    EXPECT_TRUE(result.names.empty());
    EXPECT_EQ(result.passed_over, int(vek::central_directory_reader::max_entries));
    EXPECT_EQ(result.failure, 0);

    // One entry fewer and the last member is read.
    members.erase(members.begin());
    // With 65,535 empty members ahead of it, beyond.png is the 65,536th entry and the last one
    // looked at.
    EXPECT_EQ(step_all(zip64_of(members)).names, std::vector<std::string>{"beyond.png"});
}

// Every byte of archives that need their directory flipped in turn: the walk
// ends, normally or with one of the library's exceptions, and every entry
// handed out reads to its end.
TEST(central_directory_reader, every_byte_flipped)
{
    // The failure codes a damaged archive may end with, where 0 is a walk that reached its end. An
    // exception with a new code has to be added here, or the flips that cause it fail the test.
    const int32_t defined[] = {0, invalid_data, not_supported, buffer_overflow, int32_t(0x8007001Eu),
                               int32_t(0x80070019u), int32_t(0x80070083u)};
    for (const char* fixture : {"python-pipe.zip", "python-holds-pipe.zip", "info-zip64.zip", "sfx-unadjusted.zip"}) {
        SCOPED_TRACE(fixture);
        const bytes good = writer_fixture_bytes(fixture);
        for (size_t at = 0; at < good.size(); ++at) {
            // Inverts the whole byte, then only its lowest bit, then only its highest, so a length
            // or an offset is tried both slightly wrong and far off. No mask is 0, so the byte
            // does change each time.
            for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
                bytes damaged = good;
                damaged[at] ^= mask;
                const observed_walk result = observed(view_of(damaged));
                EXPECT_NE(std::find(std::begin(defined), std::end(defined), result.failure), std::end(defined))
                    << "byte " << at << " mask " << int(mask) << ": " << result.failure;
                // Caps the number of members handed out, so a flip that makes the walk deliver the
                // same members over and over is caught too.
                EXPECT_LE(result.names.size(), 4u);
            }
        }
    }
}

}  // namespace
