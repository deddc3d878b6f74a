#include "archive/zip_archive_iterator.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/route_test_support.h"
#include "tests/archive/zip_quine.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace zip_testing;

constexpr int32_t invalid_data = int32_t(0x8007000Du);
constexpr int32_t not_supported = int32_t(0x80070032u);
constexpr int32_t buffer_overflow = int32_t(0x8007006Fu);
constexpr int32_t seek_fault = int32_t(0x80070019u);

// a.png (deflated), b.zip (stored, holding c.jpg), central directory, end.
bytes worked_example()
{
    const bytes inner = zip_of({stored("c.jpg", "jpeg bytes")});
    return zip_of({deflated("a.png", "png bytes png bytes png bytes"), stored("b.zip", inner)});
}

std::vector<std::string> pop_all(vek::zip_archive_iterator& iterator)
{
    std::vector<std::string> names;
    try {
        for (;;)
            names.push_back(name_of(*iterator.pop()));
    } catch (const vek::array_bounds_exceeded_exception&) {
    }
    return names;
}

TEST(zip_archive_iterator, worked_example_stack)
{
    const bytes zip = worked_example();
    const struct {
        const char* entry;  // null: the empty pointer
        std::vector<std::string> stack;  // top first; "" is the root
    } calls[] = {
        {"a.png", {""}},
        {"b.zip/c.jpg", {"b.zip", ""}},
        {nullptr, {}},
        {nullptr, {}},
    };
    // The stack after call k, seen by popping a fresh walk after k calls.
    for (size_t k = 0; k < std::size(calls); ++k) {
        SCOPED_TRACE("call " + std::to_string(k + 1));
        vek::zip_archive_iterator iterator;
        iterator.push(root_reader(memory_of(zip)));
        vek::linked_ptr<vek::archive_entry> entry;
        for (size_t i = 0; i <= k; ++i)
            entry = iterator.next();
        if (calls[k].entry == nullptr) {
            EXPECT_TRUE(entry.empty());
        } else {
            ASSERT_FALSE(entry.empty());
            EXPECT_EQ(name_of(*entry), calls[k].entry);
            EXPECT_EQ(entry->stream->tell(), 0);
        }
        EXPECT_EQ(pop_all(iterator), calls[k].stack);
    }
}

TEST(zip_archive_iterator, push_pop_and_clear)
{
    vek::zip_archive_iterator iterator;
    EXPECT_THROW(iterator.pop(), vek::array_bounds_exceeded_exception);
    try {
        iterator.pop();
    } catch (const vek::exception& e) {
        EXPECT_EQ(e.hresult, int32_t(0xC000008Cu));
    }

    const bytes none;
    auto a = root_reader(memory_of(none));
    auto b = root_reader(memory_of(none));
    iterator.push(a);
    iterator.push(b);
    EXPECT_FALSE(a.alone());
    EXPECT_EQ(iterator.pop().get(), b.get());
    EXPECT_TRUE(b.alone());  // the node's share is gone
    EXPECT_EQ(iterator.pop().get(), a.get());
    EXPECT_THROW(iterator.pop(), vek::array_bounds_exceeded_exception);

    // clear and the destructor release every reader.
    iterator.push(a);
    iterator.push(b);
    iterator.clear();
    EXPECT_TRUE(a.alone());
    EXPECT_TRUE(b.alone());
    EXPECT_TRUE(iterator.next().empty());
    {
        vek::zip_archive_iterator dying;
        dying.push(a);
        dying.push(b);
    }
    EXPECT_TRUE(a.alone());
    EXPECT_TRUE(b.alone());
}

TEST(zip_archive_iterator, a_push_without_memory_is_out_of_memory)
{
    vek::zip_archive_iterator iterator;
    const bytes none;
    auto a = root_reader(memory_of(none));
    auto b = root_reader(memory_of(none));
    iterator.push(a);
    fail_next_allocation();
    EXPECT_THROW(iterator.push(b), vek::out_of_memory_exception);
    EXPECT_TRUE(b.alone());  // not kept
    EXPECT_EQ(iterator.pop().get(), a.get());  // the stack as it was
    EXPECT_THROW(iterator.pop(), vek::array_bounds_exceeded_exception);
}

TEST(zip_archive_iterator, empty_stack_finds_nothing)
{
    vek::zip_archive_iterator iterator;
    EXPECT_TRUE(iterator.next().empty());
    EXPECT_TRUE(iterator.find(vek::linked_array<char>()).empty());
    EXPECT_TRUE(iterator.find(vek::linked_array<char>("a.png")).empty());
}

// A stream that is no archive is handed out whole: the root reader itself,
// with the empty name and its stream rewound.
TEST(zip_archive_iterator, stream_that_is_no_archive_is_the_one_entry)
{
    const bytes picture = to_bytes("\x89PNG\r\n\x1a\n and the rest of a picture");
    auto stream = memory_of(picture);
    auto root = root_reader(stream);
    vek::zip_archive_iterator iterator;
    iterator.push(root);
    const vek::linked_ptr<vek::archive_entry> entry = iterator.next();
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.get(), root.get());
    EXPECT_EQ(entry->name.size(), 0u);
    EXPECT_EQ(entry->stream.get(), stream.get());
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_TRUE(iterator.next().empty());
    EXPECT_EQ(read_rest(*entry->stream), std::string(picture.begin(), picture.end()));
}

// Whole walks: names in the order of the local headers, members of nested
// archives in place of the member that holds them.
TEST(zip_archive_iterator, walks)
{
    const bytes png = to_bytes("\x89PNG picture");
    const bytes inner = zip_of({stored("p.png", png)});
    zip_builder only_empty;
    only_empty.add(stored("dir/", "")).add(stored("empty.txt", ""));
    zip_member inflates_to_nothing = deflated("nothing.png", "");
    inflates_to_nothing.uncompressed_size = 100;  // the header may claim more; the data holds nothing
    const bytes only_member = zip_of({stored("a.png", png)});

    struct walk_case {
        const char* what;
        bytes archive;
        std::vector<std::string> names;
        int32_t failure;
    };
    const walk_case cases[] = {
        {"empty stream", {}, {}, 0},
        {"end record only", zip_builder().finish(), {}, 0},
        {"members without data only", only_empty.finish(), {}, 0},
        {"a stored archive in an archive", zip_of({stored("inner.zip", inner)}), {"inner.zip/p.png"}, 0},
        {"a deflated archive in an archive", zip_of({deflated("inner.zip", inner)}), {"inner.zip/p.png"}, 0},
        {"two levels",
         zip_of({stored("a.zip", zip_of({deflated("b.zip", zip_of({stored("c.png", png)}))}))}),
         {"a.zip/b.zip/c.png"},
         0},
        {"depth first",
         zip_of({stored("x.png", png), deflated("in.zip", zip_of({stored("y.png", png), stored("z.png", png)})),
                 stored("w.png", png)}),
         {"x.png", "in.zip/y.png", "in.zip/z.png", "w.png"},
         0},
        {"a member with an empty name in x.zip", zip_of({stored("x.zip", zip_of({stored("", png)}))}), {"x.zip/"}, 0},
        {"a deflated member that inflates to nothing",
         zip_of({inflates_to_nothing, stored("after.png", png)}),
         {"after.png"},
         0},
        {"a member archive with only an end record",
         zip_of({stored("e.zip", zip_builder().finish()), stored("after.png", png)}),
         {"after.png"},
         0},
        // The whole stream first, as a stream that is no archive; then the
        // members its central directory names.
        {"a stub ahead of the archive: the whole stream, then its members",
         concat(to_bytes("MZ stub"), inner),
         {"", "p.png"},
         0},
        // Unknown bytes where a record should start send the walk to the
        // central directory, which has nothing after the members visited.
        {"bytes after the end record once every member was visited",
         concat(zip_of({stored("a.png", png), stored("in.zip", inner)}), to_bytes("junk")),
         {"a.png", "in.zip/p.png"},
         0},
        {"a single byte after the end record", concat(inner, {0x00}), {"p.png"}, 0},
        {"an archive in a member with trailing bytes",
         zip_of({stored("in.zip", concat(inner, to_bytes("PK"))), stored("after.png", png)}),
         {"in.zip/p.png", "after.png"},
         0},
        {"junk where a record should start and no directory",
         concat(bytes(only_member.begin(), only_member.begin() + 30 + 5 + png.size()), to_bytes("junk")),
         {"a.png"},
         invalid_data},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.what);
        const walk_result result = walk(memory_of(c.archive));
        EXPECT_EQ(result.names, c.names);
        EXPECT_EQ(result.failure, c.failure);
    }
}

TEST(zip_archive_iterator, entries_hold_their_content)
{
    const bytes zip = worked_example();
    const walk_result result = walk(memory_of(zip));
    EXPECT_EQ(result.contents, (std::vector<std::string>{"png bytes png bytes png bytes", "jpeg bytes"}));

    // Entries stay valid after the walk and the iterator are gone.
    vek::linked_ptr<vek::archive_entry> kept;
    {
        vek::zip_archive_iterator iterator;
        iterator.push(root_reader(memory_of(zip)));
        kept = iterator.next();
        while (!iterator.next().empty()) {
        }
    }
    EXPECT_EQ(read_rest(*kept->stream), "png bytes png bytes png bytes");
}

// A stored member whose size runs past the end of the archive: its window
// ends where the stream ends. A file-like archive stream then simply ends;
// a window (an archive stored in a member) refuses the position.
TEST(zip_archive_iterator, stored_member_running_past_the_end)
{
    zip_builder b;
    zip_member cut = stored("cut.png", "0123456789");
    cut.compressed_size = 1000;
    b.add(cut);
    const bytes outer = b.finish();  // the directory and end record become member data
    const std::string held(outer.begin() + 30 + 7, outer.end());

    const walk_result from_file = walk(view_of(outer));
    EXPECT_EQ(from_file.names, std::vector<std::string>{"cut.png"});
    EXPECT_EQ(from_file.contents, std::vector<std::string>{held});
    EXPECT_EQ(from_file.failure, 0);

    const bytes nested = zip_of({stored("in.zip", outer)});
    const walk_result from_window = walk(view_of(nested));
    EXPECT_EQ(from_window.names, std::vector<std::string>{"in.zip/cut.png"});
    EXPECT_EQ(from_window.contents, std::vector<std::string>{held});
    EXPECT_EQ(from_window.failure, seek_fault);
}

TEST(zip_archive_iterator, find)
{
    const bytes zip = worked_example();
    auto fresh = [&] {
        auto iterator = std::make_unique<vek::zip_archive_iterator>();
        iterator->push(root_reader(memory_of(zip)));
        return iterator;
    };

    // The entries before the match are consumed; next goes on after it.
    auto it = fresh();
    auto found = it->find(vek::linked_array<char>("a.png"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(name_of(*found), "a.png");
    EXPECT_EQ(name_of(*it->next()), "b.zip/c.jpg");

    it = fresh();
    found = it->find(vek::linked_array<char>("b.zip/c.jpg"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(read_rest(*found->stream), "jpeg bytes");
    EXPECT_TRUE(it->next().empty());

    // Full names only, case-sensitive; a miss walks to the end.
    for (const char* miss : {"c.jpg", "B.ZIP/C.JPG", "b.zip", "a.png/"}) {
        SCOPED_TRACE(miss);
        it = fresh();
        EXPECT_TRUE(it->find(vek::linked_array<char>(miss)).empty());
        EXPECT_TRUE(pop_all(*it).empty());
    }

    // The empty name finds a stream that is no archive.
    vek::zip_archive_iterator plain;
    plain.push(root_reader(memory_of(to_bytes("not a zip"))));
    found = plain.find(vek::linked_array<char>(""));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(read_rest(*found->stream), "not a zip");
}

// The reader that failed stays on top; another call steps it again.
TEST(zip_archive_iterator, failure_leaves_the_reader_on_top)
{
    const zip_member refused = stored(std::string(1025, 'n'), "secret");
    const bytes zip = zip_of({stored("x.zip", zip_of({stored("ok.png", "fine"), refused}))});
    vek::zip_archive_iterator iterator;
    iterator.push(root_reader(memory_of(zip)));
    EXPECT_EQ(name_of(*iterator.next()), "x.zip/ok.png");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            iterator.next();
            ADD_FAILURE() << "no exception";
        } catch (const vek::exception& e) {
            EXPECT_EQ(e.hresult, buffer_overflow);
        }
    }
    EXPECT_EQ(pop_all(iterator), (std::vector<std::string>{"x.zip", ""}));
}

// An archive holding k archives nested one in the other, the innermost
// holding p.png.
bytes nested(int k, bool deflate)
{
    bytes archive = zip_of({stored("p.png", "picture")});
    for (int i = 0; i < k; ++i)
        archive = zip_of({deflate ? deflated("n.zip", archive) : stored("n.zip", archive)});
    return archive;
}

std::string repeated_name(int k)
{
    std::string name;
    for (int i = 0; i < k; ++i)
        name += i == 0 ? "n.zip" : "/n.zip";
    return name;
}

// At most 16 archives are walked below the outer one; a member that would
// open a 17th level is handed out as it stands.
TEST(zip_archive_iterator, nesting_is_bounded)
{
    ASSERT_EQ(vek::zip_archive_iterator::max_nesting, 16u);
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const walk_result sixteen = walk(memory_of(nested(16, deflate)));
        EXPECT_EQ(sixteen.names, std::vector<std::string>{repeated_name(16) + "/p.png"});
        EXPECT_EQ(sixteen.contents, std::vector<std::string>{"picture"});
        EXPECT_EQ(sixteen.failure, 0);

        const walk_result seventeen = walk(memory_of(nested(17, deflate)));
        const bytes innermost = nested(0, deflate);
        EXPECT_EQ(seventeen.names, std::vector<std::string>{repeated_name(17)});
        EXPECT_EQ(seventeen.contents, std::vector<std::string>{std::string(innermost.begin(), innermost.end())});
        EXPECT_EQ(seventeen.failure, 0);
    }
}

// An archive that holds itself ends after 16 levels with one entry, the
// 17th copy of itself.
TEST(zip_archive_iterator, archive_holding_itself)
{
    const bytes quine = zip_quine();
    EXPECT_LT(quine.size(), 400u);

    // It really inflates to itself.
    z_stream z = {};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    bytes out(quine.size() * 2);
    z.next_in = const_cast<Bytef*>(quine.data() + 60);
    z.avail_in = uInt(quine.size() - 60);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(out, quine);

    std::string name = "quine.zip";
    for (int i = 1; i < 17; ++i)
        name += "/quine.zip";
    const walk_result result = walk(memory_of(quine));
    EXPECT_EQ(result.names, std::vector<std::string>{name});
    EXPECT_EQ(result.contents, std::vector<std::string>{std::string(quine.begin(), quine.end())});
    EXPECT_EQ(result.failure, 0);
}

// Targeted damage to a good archive: which entries still come out, and how
// the walk ends.
TEST(zip_archive_iterator, corrupted_archives)
{
    zip_builder inner_builder;
    inner_builder.add(stored("c.jpg", "jpeg bytes"));
    const bytes inner = inner_builder.finish();
    zip_builder b;
    b.add(deflated("a.png", "png bytes png bytes png bytes")).add(stored("b.zip", inner)).add(stored("d.gif", "gif"));
    const bytes good = b.finish();
    const size_t a = b.local_offsets[0], bz = b.local_offsets[1], d = b.local_offsets[2];
    const size_t c = bz + 30 + 5 + inner_builder.local_offsets[0];  // c.jpg's header inside b.zip

    struct corruption {
        const char* what;
        size_t at;
        std::vector<uint8_t> value;  // bytes written at 'at'
        std::vector<std::string> names;
        int32_t failure;
    };
    const corruption cases[] = {
        {"nothing", 0, {}, {"a.png", "b.zip/c.jpg", "d.gif"}, 0},
        // The whole stream, then its directory, whose first member's local
        // header is the damaged one.
        {"first signature", a, {'X'}, {""}, invalid_data},
        {"second signature", bz + 2, {0x07}, {"a.png"}, invalid_data},
        {"nested signature: b.zip is no archive", c + 3, {0x09}, {"a.png", "b.zip", "d.gif"}, 0},
        {"encrypted first member: passed over", a + local_field::flags, {0x01}, {"b.zip/c.jpg", "d.gif"}, 0},
        // Members the first-byte walk refuses are read through the
        // directory, with its sizes and flags.
        {"nested data descriptor flag", c + local_field::flags, {0x08}, {"a.png", "b.zip/c.jpg", "d.gif"}, 0},
        {"zip64 marker", d + local_field::uncompressed_size, {0xFF, 0xFF, 0xFF, 0xFF},
         {"a.png", "b.zip/c.jpg", "d.gif"}, 0},
        {"name length 1025", d + local_field::name_length, {0x01, 0x04}, {"a.png", "b.zip/c.jpg"}, buffer_overflow},
        {"unknown method: passed over", a + local_field::method, {0x0C}, {"b.zip/c.jpg", "d.gif"}, 0},
        {"deflated read as stored", a + local_field::method, {0x00}, {"a.png", "b.zip/c.jpg", "d.gif"}, 0},
        // The walk lands in a.png's data and goes on through the directory
        // after the point it reached, past a.png.
        {"compressed size 0 skips the member and lands in its data",
         a + local_field::compressed_size, {0, 0, 0, 0}, {"b.zip/c.jpg", "d.gif"}, 0},
        {"central directory signature", b.central_offsets[1] + 1, {'Q'}, {"a.png", "b.zip/c.jpg", "d.gif"}, invalid_data},
        {"end record comment length past the end", b.end_offset + 20, {0xFF, 0xFF},
         {"a.png", "b.zip/c.jpg", "d.gif"}, 0},
    };
    for (const corruption& k : cases) {
        SCOPED_TRACE(k.what);
        bytes damaged = good;
        for (size_t i = 0; i < k.value.size(); ++i)
            damaged.at(k.at + i) = k.value[i];
        const walk_result result = walk(view_of(damaged));
        EXPECT_EQ(result.names, k.names);
        EXPECT_EQ(result.failure, k.failure);
    }
}

// Every single byte of a good archive flipped in turn: the walk and reading
// every entry end normally or with a vek exception, never otherwise.
TEST(zip_archive_iterator, every_byte_flipped)
{
    const bytes inner = zip_of({deflated("c.jpg", "jpeg bytes jpeg bytes"), stored("e.txt", "e")});
    const bytes good = zip_of({deflated("a.png", "png bytes png bytes png bytes"), stored("b.zip", inner),
                               deflated("d.zip", inner)});
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
            bytes damaged = good;
            damaged[at] ^= mask;
            walk(view_of(damaged));
        }
    }
}

// The archives of the writers on this machine: what comes out, and when and
// why a level went on through its central directory.
TEST(zip_archive_iterator, archives_of_real_writers)
{
    const std::string p_png = walk(memory_of(writer_fixture_bytes("info-stored.zip"))).contents.at(0);
    const std::string notes = walk(memory_of(writer_fixture_bytes("info-stored.zip"))).contents.at(1);
    ASSERT_EQ(p_png.substr(1, 3), "PNG");
    const std::string data_descriptor = ": member 1 uses a data descriptor";
    struct writer_case {
        const char* fixture;
        std::vector<std::string> names;
        std::vector<std::string> told;
        int32_t failure;
    };
    const writer_case cases[] = {
        {"info-deflated.zip", {"notes.txt", "p.png"}, {}, 0},
        {"info-stored.zip", {"p.png", "notes.txt"}, {}, 0},
        {"info-nested.zip", {"info-stored.zip/p.png", "info-stored.zip/notes.txt", "p.png"}, {}, 0},
        {"7z-deflated.zip", {"notes.txt", "p.png"}, {}, 0},
        {"python-deflated.zip", {"Thumbs.db", "p.png"}, {}, 0},
        {"python-pipe.zip", {"p.png", "notes.txt"}, {data_descriptor}, 0},
        {"python-pipe-comic.zip", {"comicbox.yaml", "001.png", "002.png"}, {data_descriptor}, 0},
        {"python-holds-pipe.zip",
         {"pages.zip/p.png", "pages.zip/notes.txt", "after.png"},
         {"pages.zip" + data_descriptor},
         0},
        {"python-pipe-holds-zip.zip",
         {"inner.zip/p.png", "inner.zip/notes.txt", "after.png"},
         {data_descriptor},
         0},
        {"bsdtar-deflated.zip", {"p.png", "notes.txt"}, {data_descriptor}, 0},
        {"bsdtar-stored.zip", {"p.png", "notes.txt"}, {data_descriptor}, 0},
        {"info-zip64.zip", {"p.png", "notes.txt"}, {": member 1 has zip64 sizes"}, 0},
        {"info-streamed.zip", {"-"}, {": member 1 has zip64 sizes"}, 0},
        {"sfx-unadjusted.zip", {"", "p.png", "notes.txt"}, {": the archive's first bytes are not a ZIP record"}, 0},
        {"sfx-adjusted.zip", {"", "p.png", "notes.txt"}, {": the archive's first bytes are not a ZIP record"}, 0},
        // zip64 end records that count from the archive's own start.
        {"sfx-info-zip64.zip", {"", "p.png", "notes.txt"}, {": the archive's first bytes are not a ZIP record"}, 0},
        {"sfx-bsdtar-zip64.zip", {"", "p.png", "notes.txt"}, {": the archive's first bytes are not a ZIP record"}, 0},
        // Its only member is passed over, through the directory.
        {"info-encrypted.zip", {}, {data_descriptor}, 0},
    };
    for (const writer_case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const bytes archive = writer_fixture_bytes(c.fixture);
        const observed_walk result = observed(view_of(archive));
        EXPECT_EQ(result.names, c.names);
        EXPECT_EQ(result.told, c.told);
        EXPECT_EQ(result.failure, c.failure);
        for (size_t i = 0; i < result.names.size(); ++i) {
            const std::string& name = result.names[i];
            if (name == "p.png" || (name.size() > 6 && name.compare(name.size() - 6, 6, "/p.png") == 0)) {
                EXPECT_EQ(result.contents[i], p_png) << name;
            }
            if (name.size() >= 9 && name.compare(name.size() - 9, 9, "notes.txt") == 0) {
                EXPECT_EQ(result.contents[i], notes) << name;
            }
        }
    }
}

// The walk from the first byte alone, without the directory route: what
// the iterator must give first.
walk_result first_byte_walk(vek::linked_ptr<vek::stream> archive)
{
    walk_result result;
    std::vector<vek::linked_ptr<vek::zip_reader>> stack{root_reader(archive)};
    try {
        while (!stack.empty()) {
            vek::record_outcome outcome = stack.back()->read_record();
            vek::linked_ptr<vek::archive_entry> entry;
            if (outcome.kind == vek::record_outcome::member_opened) {
                if (stack.size() > vek::zip_archive_iterator::max_nesting)
                    entry = outcome.member;
                else
                    stack.push_back(outcome.member);
            } else if (outcome.kind == vek::record_outcome::stream_ended) {
                stack.pop_back();
            } else if (outcome.kind == vek::record_outcome::not_an_archive) {
                entry = stack.back();
                stack.pop_back();
            }
            if (entry) {
                result.names.push_back(name_of(*entry));
                result.contents.push_back(read_rest(*entry->stream));
            }
        }
    } catch (const vek::exception& e) {
        result.failure = e.hresult;
    }
    return result;
}

// Every archive these tests and the writers make: where the walk from the
// first byte reads an archive, the iterator gives exactly what that walk
// gives; where it stops, what it gives comes first.
TEST(zip_archive_iterator, what_the_first_byte_walk_gives_comes_first)
{
    std::vector<std::pair<std::string, bytes>> archives;
    for (const writer_fixture& f : writer_fixtures)
        archives.emplace_back(f.name, bytes(f.data, f.data + f.size));
    const bytes png = to_bytes("\x89PNG picture");
    const bytes inner = zip_of({stored("p.png", png)});
    zip_member inflates_to_nothing = deflated("nothing.png", "");
    inflates_to_nothing.uncompressed_size = 100;
    zip_member locked = stored("locked.png", "secret");
    locked.flags = 0x0001;
    archives.emplace_back("worked example", worked_example());
    archives.emplace_back("end record only", zip_builder().finish());
    archives.emplace_back("empty stream", bytes());
    archives.emplace_back("a picture", png);
    archives.emplace_back("deflated archive inside", zip_of({deflated("inner.zip", inner), stored("w.png", png)}));
    archives.emplace_back("inflates to nothing", zip_of({inflates_to_nothing, stored("after.png", png)}));
    archives.emplace_back("encrypted second", zip_of({stored("a.png", png), locked}));
    archives.emplace_back("stub ahead", concat(to_bytes("MZ stub"), inner));
    archives.emplace_back("junk after the end", concat(inner, to_bytes("junk")));
    archives.emplace_back("16 levels", nested(16, true));
    archives.emplace_back("17 levels", nested(17, false));
    archives.emplace_back("holds itself", zip_quine());
    for (const auto& [what, archive] : archives) {
        SCOPED_TRACE(what);
        const walk_result first_byte = first_byte_walk(view_of(archive));
        const observed_walk walked = observed(view_of(archive));
        ASSERT_GE(walked.names.size(), first_byte.names.size());
        for (size_t i = 0; i < first_byte.names.size(); ++i) {
            EXPECT_EQ(walked.names[i], first_byte.names[i]);
            EXPECT_EQ(walked.contents[i], first_byte.contents[i]);
        }
        const bool whole_stream_first = !first_byte.names.empty() && first_byte.names[0].empty();
        if (first_byte.failure == 0 && !whole_stream_first) {
            EXPECT_TRUE(walked.told.empty());
        }
        if (walked.told.empty()) {
            EXPECT_EQ(walked.names, first_byte.names);
            EXPECT_EQ(walked.failure, first_byte.failure);
        }
    }
}

// Only the bottom stream is looked at from its end when it holds no record
// at its start: a member that is no archive is never inflated to its end
// to look for a directory.
TEST(zip_archive_iterator, only_the_bottom_stream_has_its_directory_looked_for)
{
    const bytes program_and_archive = concat(to_bytes("MZ stub"), zip_of({stored("p.png", "picture")}));
    const observed_walk result =
        observed(memory_of(zip_of({deflated("setup.exe", program_and_archive), stored("after.png", "after")})));
    EXPECT_EQ(result.names, (std::vector<std::string>{"setup.exe", "after.png"}));
    EXPECT_TRUE(result.told.empty());
    EXPECT_EQ(result.failure, 0);
}

// What the observer hears: which archive, and why, counting members from 1
// among all local headers, empty ones included.
TEST(zip_archive_iterator, the_observer_is_told_why)
{
    zip_member streamed = stored("s.png", "s");
    streamed.flags = 0x0008;
    zip_builder large;
    large.add(stored("l.png", "l"));
    bytes zip64_local = large.finish();
    put32(zip64_local, local_field::uncompressed_size, 0xFFFFFFFFu);  // the directory has the real size
    zip_builder junk;
    junk.add(stored("a.png", "a")).add(stored("dir/", "")).raw(to_bytes("junk"));
    const bytes inner = zip_of({stored("a.png", "a"), streamed});
    const struct {
        const char* what;
        bytes archive;
        std::vector<std::string> told;
    } cases[] = {
        {"data descriptor", zip_of({stored("a.png", "a"), stored("dir/", ""), streamed}),
         {": member 3 uses a data descriptor"}},
        {"zip64 sizes", zip64_local, {": member 1 has zip64 sizes"}},
        {"unknown record", junk.finish(), {": an unknown record where member 3 should start"}},
        {"a program in front", concat(to_bytes("MZ"), inner), {": the archive's first bytes are not a ZIP record"}},
        {"inside another archive", zip_of({stored("x.png", "x"), deflated("in.zip", inner)}),
         {"in.zip: member 2 uses a data descriptor"}},
        {"read from the first byte", zip_of({stored("a.png", "a")}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const observed_walk result = observed(view_of(c.archive));
        EXPECT_EQ(result.told, c.told);
        EXPECT_TRUE(result.refused.empty());
        EXPECT_EQ(result.failure, 0);
    }
}

// A level the walk from the first byte refuses, with no directory to go on
// through, fails, and the observer hears which member stopped it.
TEST(zip_archive_iterator, without_a_directory_the_refusal_stands)
{
    zip_member streamed = deflated("s.png", "streamed");
    streamed.flags = 0x0008;
    zip_builder b;
    b.add(stored("a.png", "a")).add(streamed);
    const bytes whole = b.finish();
    const bytes no_directory(whole.begin(), whole.begin() + b.central_offsets[0]);
    bytes broken_directory = whole;
    put32(broken_directory, b.end_offset + 16, 0xFFFF);
    for (const bytes& archive : {no_directory, broken_directory}) {
        const observed_walk result = observed(view_of(archive));
        EXPECT_EQ(result.names, std::vector<std::string>{"a.png"});
        EXPECT_EQ(result.failure, not_supported);
        EXPECT_TRUE(result.told.empty());
        EXPECT_EQ(result.refused, std::vector<std::string>{": member 2 uses a data descriptor"});
    }
    const observed_walk mended = observed(view_of(whole));
    EXPECT_EQ(mended.names, (std::vector<std::string>{"a.png", "s.png"}));
    EXPECT_EQ(mended.contents, (std::vector<std::string>{"a", "streamed"}));
    EXPECT_EQ(mended.told, std::vector<std::string>{": member 2 uses a data descriptor"});
    EXPECT_TRUE(mended.refused.empty());

    // A name too long is refused whatever the directory says, inside
    // another archive as at the top.
    const bytes long_name = zip_of({stored("a.png", "a"), stored(std::string(1025, 'n'), "x")});
    const observed_walk refused = observed(view_of(zip_of({stored("in.zip", long_name)})));
    EXPECT_EQ(refused.names, std::vector<std::string>{"in.zip/a.png"});
    EXPECT_TRUE(refused.told.empty());
    EXPECT_EQ(refused.refused, std::vector<std::string>{"in.zip: member 2 has a name longer than 1024 bytes"});
}

// The nesting bound hands members out without a record step; an empty one
// is passed over there as everywhere else.
TEST(zip_archive_iterator, an_empty_member_is_passed_over_at_the_nesting_bound)
{
    zip_member empty = deflated("empty.png", "");
    empty.uncompressed_size = 10;
    for (int k : {15, 16}) {
        SCOPED_TRACE(k);
        bytes archive = zip_of({empty, stored("p.png", "picture")});
        for (int i = 0; i < k; ++i)
            archive = zip_of({stored("n.zip", archive)});
        const walk_result result = walk(memory_of(archive));
        EXPECT_EQ(result.names, std::vector<std::string>{repeated_name(k) + "/p.png"});
        EXPECT_EQ(result.contents, std::vector<std::string>{"picture"});
    }
}

// A member inflating to a flood of empty end records: the walk steps at
// most max_steps records, all levels and both routes together, and then
// ends as if nothing more were there.
TEST(zip_archive_iterator, a_flood_of_records_is_bounded)
{
    const uint64_t bound = vek::zip_archive_iterator::max_steps;
    const zip_member picture = stored("p.png", "picture");

    const observed_walk below = observed(memory_of(record_flood(1000, {picture})));
    EXPECT_EQ(below.names, std::vector<std::string>{"p.png"});
    EXPECT_GT(below.steps_left, bound - 1100);
    EXPECT_LT(below.steps_left, bound - 1000);

    // Two floods, one of them a level deeper, each below the bound and
    // together past it: the walk ends before the picture, without a failure.
    const uint64_t part = bound / 2 + 1000;
    const bytes deeper = record_flood(part);
    const observed_walk past = observed(memory_of(record_flood(part, {stored("in.zip", deeper), picture})));
    EXPECT_TRUE(past.names.empty());
    EXPECT_EQ(past.failure, 0);
    EXPECT_EQ(past.steps_left, 0u);
}

// The observer hears which bound ended the walk and where, and every
// descent the nesting bound stopped.
TEST(zip_archive_iterator, tells_which_bound_ended_the_walk)
{
    struct bound_recorder : recording_observer {
        std::vector<std::string> bounds;
        void bound_reached(vek::walk_bound which, const vek::linked_array<char>& where) override
        {
            const char* names[] = {"none", "records", "inflated", "idle_input", "record_bytes", "search", "nesting"};
            bounds.push_back(std::string(names[int(which)]) + " " +
                             (where.size() == 0 ? std::string() : std::string(where.data())));
        }
    };
    const uint64_t part = vek::zip_archive_iterator::max_steps / 2 + 1000;
    const zip_member picture = stored("p.png", "picture");
    zip_member big = deflated("big.png", bytes(3000, 'x'));
    struct row {
        const char* what;
        bytes archive;
        uint64_t inflate_share;
        std::vector<std::string> bounds;
    };
    const row rows[] = {
        {"the end of the archive", zip_of({picture}), vek::work_account::max_inflated, {}},
        {"records, one level down",
         record_flood(part, {stored("in.zip", record_flood(part)), picture}), vek::work_account::max_inflated,
         {"records in.zip/flood.zip"}},
        {"inflated bytes: the data is cut short, the walk goes on", zip_of({big, picture}), 1000,
         {"inflated "}},
        {"nesting, at each member it stops", zip_quine(), vek::work_account::max_inflated,
         {"nesting " + [] {
              std::string name;
              for (int i = 0; i <= int(vek::zip_archive_iterator::max_nesting); ++i)
                  name += (i == 0 ? "" : "/") + std::string("quine.zip");
              return name;
          }()}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        bound_recorder observer;
        vek::zip_archive_iterator iterator;
        iterator.set_observer(&observer);
        iterator.push(vek::linked_ptr<vek::zip_reader>(new vek::zip_reader(
            memory_of(r.archive), vek::linked_array<char>(),
            vek::linked_ptr<vek::work_account>(new vek::work_account(r.inflate_share)))));
        walk_result result;
        read_every_entry(iterator, result);
        EXPECT_EQ(result.failure, 0);
        EXPECT_EQ(observer.bounds, r.bounds);
    }
}

// Directory entries are steps too: a directory of empty entries after a
// member the first-byte walk refuses.
TEST(zip_archive_iterator, directory_entries_are_steps)
{
    zip_member streamed = deflated("s.png", "streamed");
    streamed.flags = 0x0008;
    zip_builder b;
    b.add(streamed);
    for (int i = 0; i < 3000; ++i)
        b.add(stored("e", ""));
    const observed_walk result = observed(memory_of(b.finish()));
    EXPECT_EQ(result.names, std::vector<std::string>{"s.png"});
    EXPECT_EQ(result.told.size(), 1u);
    EXPECT_LT(result.steps_left, vek::zip_archive_iterator::max_steps - 3000);
}

// A walk's steps: one for each look at a record at every level (a header,
// a directory entry, a member's first bytes, the end of a stream), one for
// looking for the directory of a bottom stream that holds no record at its
// start, and one for each whole KiB searched for an end record.
TEST(zip_archive_iterator, end_record_searches_are_steps)
{
    constexpr uint64_t kib = 1024;
    // The last KiB first, then the whole search size.
    constexpr uint64_t whole_search = (kib + vek::central_directory_reader::end_search_size) / kib;
    const std::string comment(2000, 'c');
    const auto archive_of = [](zip_member m, const std::string& comment) {
        zip_builder b;
        b.add(m);
        return b.finish(comment);
    };
    const zip_member small = stored("p.png", "picture");
    const zip_member large = stored("big.bin", bytes(100000, 'b'));
    zip_member streamed = small;
    streamed.flags = 0x0008;
    zip_member streamed_large = large;
    streamed_large.flags = 0x0008;
    const bytes stub = to_bytes("MZ stub");

    struct row {
        const char* what;
        bytes archive;
        size_t entries;  // the stream itself first when a program is ahead
        uint64_t steps;
    };
    const row rows[] = {
        // The local header, the member's first bytes, the central header,
        // the end record, the stream's end.
        {"from the first byte", zip_of({small}), 1, 5},
        // The stub's first bytes, the look for its directory, the entry,
        // the member's first bytes, the directory's end; the search reads
        // less than a KiB.
        {"a program ahead", concat(stub, zip_of({small})), 2, 5},
        {"a program ahead, the end record behind a comment", concat(stub, archive_of(large, comment)), 2,
         5 + whole_search},
        // The refused local header, the entry, the member's first bytes,
        // the directory's end.
        {"a data descriptor", zip_of({streamed}), 1, 4},
        {"a data descriptor, a KiB searched", zip_of({streamed_large}), 1, 4 + 1},
        {"a data descriptor, the end record behind a comment", archive_of(streamed_large, comment), 1,
         4 + whole_search},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const observed_walk result = observed(view_of(r.archive));
        EXPECT_EQ(result.failure, 0);
        EXPECT_EQ(result.names.size(), r.entries);
        EXPECT_EQ(vek::zip_archive_iterator::max_steps - result.steps_left, r.steps);
    }
}

// Which entries are read where they lie, stored at every level, and which
// are reached only by inflating, whether found from the first byte or
// through a central directory.
TEST(zip_archive_iterator, entries_tell_whether_they_are_reached_without_inflating)
{
    const bytes png = to_bytes("\x89PNG picture");
    const bytes inner = zip_of({stored("p.png", png)});
    zip_member streamed = stored("s.png", "s");
    streamed.flags = 0x0008;  // read through the directory
    const bytes inner_by_directory = zip_of({stored("a.png", "a"), streamed});
    const struct {
        const char* what;
        bytes archive;
        std::vector<std::string> entries;  // name, then "+" when reached directly
    } cases[] = {
        {"no archive", png, {"+"}},
        {"stored and deflated members", zip_of({stored("s.png", png), deflated("d.png", png)}), {"s.png+", "d.png"}},
        {"stored in stored", zip_of({stored("in.zip", inner)}), {"in.zip/p.png+"}},
        {"stored in deflated", zip_of({deflated("in.zip", inner)}), {"in.zip/p.png"}},
        {"deflated in stored", zip_of({stored("in.zip", zip_of({deflated("d.png", png)}))}), {"in.zip/d.png"}},
        {"a program in front", concat(to_bytes("MZ"), zip_of({stored("s.png", png), deflated("d.png", png)})),
         {"+", "s.png+", "d.png"}},
        {"the directory of a stored archive", zip_of({stored("in.zip", inner_by_directory)}),
         {"in.zip/a.png+", "in.zip/s.png+"}},
        {"the directory of a deflated archive", zip_of({deflated("in.zip", inner_by_directory)}),
         {"in.zip/a.png", "in.zip/s.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vek::zip_archive_iterator iterator;
        iterator.push(root_reader(memory_of(c.archive)));
        std::vector<std::string> entries;
        for (vek::linked_ptr<vek::archive_entry> e = iterator.next(); !e.empty(); e = iterator.next())
            entries.push_back(name_of(*e) + (e->reached_directly ? "+" : ""));
        EXPECT_EQ(entries, c.entries);
    }
}

}  // namespace
