/*
 * Drives the DLL's image extractor through COM as a shell host would: Load hands it a path,
 * GetLocation the box, depth and flags, and Extract makes the bitmap from what those calls left in
 * the object. Because the object takes a path, the archives and pictures are written to temporary
 * files first. Results are judged by width and bit count or, for shrunk pictures, byte for byte
 * against a reference made from the whole frame. A new object serves each test, and once it is
 * released the DLL must report that it can unload.
 */
#include "shell/guids.h"
#include "tests/shell/quessel_dll.h"
#include "tests/shell/shell_support.h"
#include "tests/shell/whole_frame_reference.h"

#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using namespace zip_testing;

// Both members are interfaces of one object, so a path loaded through file is the one extractor
// works on.
struct extractor_fixture : testing::Test {
    void SetUp() override
    {
        com_ref<IClassFactory> factory;
        // A fatal failure in SetUp keeps the test body from running, so the tests may use both
        // pointers without checking them.
        ASSERT_EQ(quessel_dll::get().get_class_object(clsid_first_picture, iid_class_factory, factory.out()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, iid_extract_image2, extractor.out()), S_OK);
        ASSERT_EQ(extractor->QueryInterface(iid_persist_file, file.out()), S_OK);
    }
    void TearDown() override
    {
        // Both references go before the DLL is asked, since a live object would keep it from
        // answering S_OK. The check therefore also catches a reference leaked by any call in the
        // test.
        file.reset();
        extractor.reset();
        EXPECT_EQ(quessel_dll::get().can_unload_now(), S_OK);
    }

    // Sets the box, depth and flags for the next Extract. The path and priority that GetLocation
    // hands back are dropped; its result is returned because IEIFLAG_ASYNC turns success into
    // E_PENDING.
    HRESULT locate(SIZE box, DWORD depth, DWORD flags = 0)
    {
        wchar_t buffer[MAX_PATH];
        DWORD priority = 0;
        return extractor->GetLocation(buffer, MAX_PATH, &priority, &box, depth, &flags);
    }

    com_ref<IExtractImage2> extractor;
    com_ref<IPersistFile> file;
};

using image_extractor = extractor_fixture;

const bytes& picture_archive()
{
    // The picture stands behind a Thumbs.db, so each extraction from this archive also has to pass
    // over a housekeeping member. At 40 by 20 it shrinks to 10 by 5 in a box of 10 by 10.
    static const bytes archive = archive_of({stored("Thumbs.db", "x"), deflated("p.png", solid_png(40, 20, bgra(5, 6, 7, 0)))});
    return archive;
}

TEST_F(image_extractor, colour_depth_picks_the_result_depth)
{
    temp_file archive(picture_archive());
    ASSERT_EQ(file->Load(archive.path.c_str(), STGM_READ), S_OK);
    struct row {
        SIZE box;
        DWORD depth;
        LONG width;
        WORD bit_count;
    };
    // For a shrunk picture a depth of 32 gives 32 bits, and the other depths listed give 24. In
    // the last row 40 by 20 already fits 100 by 100, so the width stays 40 and the bitmap has 24
    // bits although 32 were asked for.
    const row rows[] = {
        {{10, 10}, 32, 10, 32}, {{10, 10}, 24, 10, 24}, {{10, 10}, 16, 10, 24}, {{10, 10}, 8, 10, 24},
        {{10, 10}, 0, 10, 24},    // depth 0: the decoded depth
        {{100, 100}, 32, 40, 24},  // fits: unchanged on this route
    };
    for (const row& r : rows) {
        // One Load serves all rows: a later GetLocation replaces the box and depth of the one
        // before.
        ASSERT_EQ(locate(r.box, r.depth), S_OK);
        HBITMAP bitmap = nullptr;
        ASSERT_EQ(extractor->Extract(&bitmap), S_OK) << r.depth;
        bitmap_ref owned(bitmap);
        const dib_facts facts = dib_of(bitmap);
        EXPECT_EQ(facts.width, r.width) << r.depth;
        EXPECT_EQ(facts.bit_count, r.bit_count) << r.depth;
    }
}

TEST_F(image_extractor, asynchronous_extraction_runs_on_another_thread)
{
    temp_file archive(picture_archive());
    ASSERT_EQ(file->Load(archive.path.c_str(), STGM_READ), S_OK);
    // E_PENDING is the agreed answer to IEIFLAG_ASYNC, not a failure: the caller may now call
    // Extract from another thread.
    ASSERT_EQ(locate({16, 16}, 32, IEIFLAG_ASYNC), E_PENDING);
    HBITMAP bitmap = nullptr;
    HRESULT hr = E_UNEXPECTED;
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        hr = extractor->Extract(&bitmap);
        CoUninitialize();
    });
    // The thread writes hr and bitmap through references, so neither may be read before the join.
    worker.join();
    EXPECT_EQ(hr, S_OK);
    bitmap_ref owned(bitmap);
    EXPECT_EQ(dib_of(bitmap).width, 16);
}

TEST_F(image_extractor, get_location_copies_the_path_within_the_buffer)
{
    // Nothing is extracted here, so the test does not depend on a file of this name.
    ASSERT_EQ(file->Load(L"C:\\pictures\\holiday.zip", STGM_READ), S_OK);
    struct row {
        const char* what;
        bool buffer;
        DWORD cch;
        HRESULT expected;
        const wchar_t* written;  // null: the buffer is untouched
    };
    // The count includes the terminator: 10 leaves room for 9 characters of the path and 16 for
    // 15, which ends the copy at "hol". The two huge counts give an empty string instead of a
    // copy.
    const row rows[] = {
        {"cch 0", true, 0, S_OK, nullptr},
        {"cut to fit", true, 10, S_OK, L"C:\\pictur"},  // 9 characters and a null
        {"whole", true, 16, S_OK, L"C:\\pictures\\hol"},
        {"a count no bounded copy takes", true, 0x80000000u, S_OK, L""},
        {"the largest count", true, 0xFFFFFFFFu, S_OK, L""},
        {"no buffer, no count", false, 0, S_OK, nullptr},
        {"no buffer for a count", false, 10, E_INVALIDARG, nullptr},
    };
    for (const row& r : rows) {
        // The marks show how far a call wrote. The array holds 16 characters even where a row
        // claims more, so those rows rely on nothing but the terminator being written.
        wchar_t buffer[16];
        for (wchar_t& c : buffer)
            c = L'#';
        DWORD priority = 7, flags = 0;
        SIZE box = {96, 96};
        EXPECT_EQ(extractor->GetLocation(r.buffer ? buffer : nullptr, r.cch, &priority, &box, 32, &flags), r.expected)
            << r.what;
        if (r.written == nullptr) {
            EXPECT_EQ(buffer[0], L'#') << r.what;
        } else {
            EXPECT_EQ(std::wstring(buffer), r.written) << r.what;
            if (r.cch > 16) {
                EXPECT_EQ(buffer[1], L'#') << r.what;  // the terminator alone
            }
        }
        // Neither value may change, even when the call fails: without IEIFLAG_ASYNC the priority
        // stays at the caller's 7 and the flags at 0.
        EXPECT_EQ(priority, 7u) << r.what;
        EXPECT_EQ(flags, 0u) << r.what;
    }
}

TEST_F(image_extractor, a_path_too_long_is_never_opened)
{
    temp_file archive(picture_archive());
    // The first 259 characters name a real archive; the whole name does not.
    std::wstring name = archive.path;
    ASSERT_LT(name.size(), 259u);
    // The padding goes in before the last four characters, so the ending of the name is kept. A
    // path of 40 characters, for example, gets 219 more.
    name.insert(name.size() - 4, 259 - name.size(), L'x');
    ASSERT_EQ(name.size(), 259u);
    // With its null a name of 259 characters fills MAX_PATH exactly and is taken. The next one has
    // 300 and must be refused, not cut down to these 259.
    EXPECT_EQ(file->Load(name.c_str(), STGM_READ), S_OK);
    std::wstring longer = name + std::wstring(41, L'y');
    EXPECT_EQ(file->Load(longer.c_str(), STGM_READ), HRESULT(0x8007007A));
    // GetLocation still succeeds after the refused Load; the failure shows in Extract and
    // GetDateStamp.
    ASSERT_EQ(locate({10, 10}, 32), S_OK);
    HBITMAP const untouched = reinterpret_cast<HBITMAP>(0x5EA1);
    HBITMAP bitmap = untouched;
    EXPECT_EQ(extractor->Extract(&bitmap), E_FAIL);
    EXPECT_EQ(bitmap, untouched);
    // Clears the made-up handle, so that bitmap_ref cannot receive it should the last Extract
    // fail.
    bitmap = nullptr;
    FILETIME stamp;
    EXPECT_EQ(extractor->GetDateStamp(&stamp), E_FAIL);
    // A name that fits again is used again.
    ASSERT_EQ(file->Load(archive.path.c_str(), STGM_READ), S_OK);
    EXPECT_EQ(extractor->Extract(&bitmap), S_OK);
    bitmap_ref owned(bitmap);
}

TEST_F(image_extractor, date_stamp_and_files_held_open_by_others)
{
    temp_file archive(picture_archive());
    ASSERT_EQ(file->Load(archive.path.c_str(), STGM_READ), S_OK);
    ASSERT_EQ(locate({10, 10}, 32), S_OK);

    FILETIME stamp = {};
    ASSERT_EQ(extractor->GetDateStamp(&stamp), S_OK);
    WIN32_FILE_ATTRIBUTE_DATA facts;
    ASSERT_TRUE(GetFileAttributesExW(archive.path.c_str(), GetFileExInfoStandard, &facts));
    EXPECT_EQ(CompareFileTime(&stamp, &facts.ftLastWriteTime), 0);

    // A writer that lets others read: the date stamp shares reading only and
    // fails; the thumbnail itself shares everything and still works.
    HANDLE writer = CreateFileW(archive.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(extractor->GetDateStamp(&stamp), E_FAIL);
    HBITMAP bitmap = nullptr;
    EXPECT_EQ(extractor->Extract(&bitmap), S_OK);
    bitmap_ref owned(bitmap);
    CloseHandle(writer);
}

TEST_F(image_extractor, extract_answers)
{
    // A failed Extract leaves the caller's variable as it was.
    HBITMAP const untouched = reinterpret_cast<HBITMAP>(0x5EA1);
    HBITMAP bitmap = untouched;
    EXPECT_EQ(extractor->Extract(&bitmap), E_FAIL);  // no Load: empty path
    EXPECT_EQ(bitmap, untouched);

    // The first member is tried and fails, and p.dat, though a real picture, is not tried because
    // its name has no picture extension.
    temp_file missing_member(archive_of({stored("readme.txt", "words"), stored("p.dat", solid_png(2, 2, 0))}));
    ASSERT_EQ(file->Load(missing_member.path.c_str(), STGM_READ), S_OK);
    EXPECT_EQ(extractor->Extract(&bitmap), E_FAIL);
    EXPECT_EQ(bitmap, untouched);

    temp_file no_picture(archive_of({stored("readme.txt", "words")}));
    ASSERT_EQ(file->Load(no_picture.path.c_str(), STGM_READ), S_OK);
    EXPECT_EQ(extractor->Extract(&bitmap), E_FAIL);
    EXPECT_EQ(bitmap, untouched);
    bitmap = nullptr;

    // A plain picture file, no archive: the picture itself, at its own size
    // (no GetLocation: box 0 by 0).
    temp_file picture(solid_png(3, 2, bgra(1, 1, 1, 0)));
    ASSERT_EQ(file->Load(picture.path.c_str(), STGM_READ), S_OK);
    ASSERT_EQ(extractor->Extract(&bitmap), S_OK);
    bitmap_ref owned(bitmap);
    EXPECT_EQ(dib_of(bitmap).width, 3);
}

// Pictures that do not fit are drawn from bands; at every depth the shell
// gets exactly what decoding the whole frame and scaling it gives.
TEST_F(image_extractor, shrunk_pictures_match_the_whole_frame_result)
{
    for (const bytes& picture : pictures_to_shrink()) {
        temp_file archive(archive_of({deflated("p.png", picture)}));
        ASSERT_EQ(file->Load(archive.path.c_str(), STGM_READ), S_OK);
        // Each depth is extracted anew from the same loaded file, and 8 ends as 24 bits as it does
        // for other shrunk pictures.
        for (const DWORD depth : {32u, 24u, 8u}) {
            const SIZE box = {37, 16};
            ASSERT_EQ(locate(box, depth), S_OK);
            HBITMAP bitmap = nullptr;
            ASSERT_EQ(extractor->Extract(&bitmap), S_OK);
            // The reference gets the depth asked for, not the one found in the result, so both
            // routes must settle on the same format before their bytes can match.
            bitmap_ref owned(bitmap), expected(whole_frame_thumbnail(picture, {37, 16}, int32_t(depth)));
            ASSERT_NE(expected.handle, nullptr);
            EXPECT_EQ(dib_of(bitmap).bit_count, depth == 32 ? 32 : 24);
            EXPECT_TRUE(bitmap_bytes(bitmap) == bitmap_bytes(expected.handle)) << "depth " << depth;
        }
    }
}

}  // namespace
