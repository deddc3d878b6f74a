// Under Wine, through the real DLL's provider route: what archives that hold
// huge runs of zeros and no picture, or small pictures whose codecs would
// hold or do far more than their size, cost before the job gives up, in
// time and in the process's peak working set. Each case runs in a process of its own,
// so that its peak is its own (scripts/bench-bombs runs them all).
//
//   bomb_bench.exe make FOLDER      writes the archives into FOLDER
//   bomb_bench.exe run ARCHIVE [DLL] one thumbnail of ARCHIVE, after a warm-up,
//                                   through DLL (default: quessel.dll beside it)

#include "bench/bench_support.h"
#include "tests/archive/library_archives.h"
#include "tests/archive/zip_bombs.h"
#include "tests/imaging/picture_bombs.h"
#include "tests/imaging/hand_made_pictures.h"

#include <windows.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;
using zip_testing::bytes;

bytes stored_picture(const char* name, const bytes& picture)
{
    return zip_testing::zip_of({zip_testing::stored(name, picture)});
}

// An icon of one image, the picture.
bytes ico_of(const bytes& picture)
{
    bytes b = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    picture_bombs::put32le(b, uint32_t(picture.size()));
    picture_bombs::put32le(b, 22);
    b.insert(b.end(), picture.begin(), picture.end());
    return b;
}

// A true-colour TGA header of 16000 x 16000 at 32 bits, a few pixels, the
// footer that names the format.
bytes tga_16k()
{
    bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3E, 0x80, 0x3E, 32, 8};
    b.resize(b.size() + 200, 0);
    b.resize(b.size() + 8, 0);
    const char footer[] = "TRUEVISION-XFILE.";
    b.insert(b.end(), footer, footer + sizeof footer);
    return b;
}

// A DDS header of 16384 x 16384 uncompressed 32-bit pixels, and a few.
bytes dds_16k()
{
    bytes b = {'D', 'D', 'S', ' '};
    for (const uint32_t v : {124u, 0x100Fu, 16384u, 16384u, 65536u, 0u, 1u})
        picture_bombs::put32le(b, v);
    b.resize(76, 0);
    for (const uint32_t v : {32u, 0x41u, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u, 0x1000u})
        picture_bombs::put32le(b, v);
    b.resize(128 + 256, 0);
    return b;
}

// A PNG of zeros whose header states width x height while its data holds
// one row less: every codec reads it whole and fails at the end.
bytes png_cut_one_row_short(uint32_t width, uint32_t height, uint8_t colour_type, uint32_t channels)
{
    return hand_made::png_file(width, height, 8, colour_type,
                               std::vector<hand_made::bytes>(height - 1, hand_made::bytes(size_t(width) * channels)));
}

// Members decoded again by another route: nine pages cut short, which the
// comic rule tries and the walk meets again; one cut-short picture named by
// nine directory entries (its sizes after its data, so the walk reads the
// directory); a 40 MiB Thumbs.db inside a deflated archive ahead of the
// cover, then nine pages that are none, first by name.
bytes nine_cut_pages()
{
    const bytes page = png_cut_one_row_short(4096, 4096, 2, 3);
    std::vector<zip_testing::zip_member> pages;
    for (int i = 1; i <= 9; ++i)
        pages.push_back(zip_testing::stored("p0" + std::to_string(i) + ".png", page));
    return zip_testing::zip_of(pages);
}

bytes one_picture_named_nine_times()
{
    zip_testing::zip_member picture = zip_testing::stored("p.png", png_cut_one_row_short(8192, 8192, 6, 4));
    picture.flags = 8;
    return zip_testing::overlapping_archive(picture, 9);
}

bytes thumbs_before_cover()
{
    const bytes inner = zip_testing::zip_of({zip_testing::stored("Thumbs.db", bytes(size_t(40) << 20))});
    std::vector<zip_testing::zip_member> members = {
        zip_testing::deflated("inner.zip", inner, 9),
        zip_testing::stored("cover.png", hand_made::png_file(3, 2, 8, 2, std::vector<hand_made::bytes>(2, hand_made::bytes(9)))),
    };
    for (int i = 1; i <= 9; ++i)
        members.push_back(zip_testing::stored("0" + std::to_string(i) + ".png", "no picture"));
    return zip_testing::zip_of(members);
}

// An archive of one member of this name: head, then 600 MiB of zeros,
// deflated as a stored block that is not the last, then the zeros' blocks.
bytes head_then_zeros(const char* name, const bytes& head)
{
    const uint16_t n = uint16_t(head.size());
    bytes data = {0x00, uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)};
    data.insert(data.end(), head.begin(), head.end());
    const bytes zeros = zip_testing::deflated_zeros(600);
    data.insert(data.end(), zeros.begin(), zeros.end());
    zip_testing::zip_member m;
    m.name = name;
    m.method = 8;
    m.data = data;
    m.compressed_size = uint32_t(data.size());
    m.uncompressed_size = uint32_t(head.size() + (uint64_t(600) << 20));
    return zip_testing::zip_of({m});
}

// A baseline 8 x 8 JPEG whose one scan runs on through 600 MiB of zeros,
// deflated: its decoder makes the rows from the first bytes and reads no
// further, and the header reader must not either.
bytes sequential_jpeg_then_zeros()
{
    bytes head = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    head.insert(head.end(), 64, 1);
    head.insert(head.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    for (const uint8_t table : {0x00, 0x10}) {
        head.insert(head.end(), {0xFF, 0xC4, 0, 20, table, 1});
        head.insert(head.end(), 15, 0);
        head.push_back(0);
    }
    head.insert(head.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
    return head_then_zeros("a.jpg", head);
}

// Shapes the header readers once let through, at the scale they were
// found: a PNG of millions of empty chunks before its
// data; GIFs whose one-pixel frame's data runs on in 255-byte or 1-byte
// sub-blocks; a progressive JPEG with millions of comments between its
// scans; each deflated in a ZIP.
bytes png_empty_chunks(uint32_t count)
{
    bytes png = hand_made::png_head(64, 64, 8, 2, 0);
    png.reserve(png.size() + size_t(count) * 12 + 64);
    for (uint32_t i = 0; i < count; ++i)
        hand_made::png_chunk(png, "tEXt", {});
    const bytes picture = picture_bombs::png_of_zeros(64, 64, 8, 2);
    // The data and end of a real 64 x 64 picture after them.
    png.insert(png.end(), picture.begin() + 33, picture.end());
    return zip_testing::zip_of({zip_testing::deflated("a.png", png, 1)});
}

bytes gif_running_data(uint8_t block, uint64_t bytes_of_data)
{
    bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2};
    gif.reserve(size_t(bytes_of_data + bytes_of_data / block + 16));
    for (uint64_t n = 0; n < bytes_of_data; n += block) {
        gif.push_back(block);
        gif.insert(gif.end(), block, 0);
    }
    gif.insert(gif.end(), {0, 0x3B});
    return zip_testing::zip_of({zip_testing::deflated("a.gif", gif, 1)});
}

bytes jpeg_comments_between_scans(uint32_t count)
{
    bytes jpeg = picture_bombs::progressive_jpeg(2048, 2048, 0);
    bytes comments;
    comments.reserve(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i)
        comments.insert(comments.end(), {0xFF, 0xFE, 0, 2});
    jpeg.insert(jpeg.end() - 2, comments.begin(), comments.end());
    return zip_testing::zip_of({zip_testing::deflated("a.jpg", jpeg, 1)});
}

// A DDS whose extended header states an array of 2^32 - 1 textures of
// 65,535 mips: Wine's decoder divides by zero counting its frames.
bytes dds_huge_array()
{
    bytes b = {'D', 'D', 'S', ' '};
    for (const uint32_t v : {124u, 0x2100Fu, 64u, 64u, 256u, 0u, 65535u})
        picture_bombs::put32le(b, v);
    b.resize(76, 0);
    for (const uint32_t v : {32u, 4u, 0x30315844u, 0u, 0u, 0u, 0u, 0u, 0x401008u})
        picture_bombs::put32le(b, v);
    b.resize(128, 0);
    for (const uint32_t v : {28u, 3u, 0u, 0xFFFFFFFFu, 0u})
        picture_bombs::put32le(b, v);
    b.resize(size_t(66) * 1024, 0);
    return b;
}

// A page that a comic's rule and then the walk would each inflate to the
// first try's whole share: a PNG header, then a chunk that runs on through
// 600 MiB of zeros, deflated into about 0.6 MB.
bytes page_inflated_twice()
{
    bytes head = hand_made::png_head(64, 64, 8, 2);
    hand_made::put32be(head, 0x7FFFFFF0u);
    head.insert(head.end(), {'p', 'A', 'd', 'd'});
    return head_then_zeros("001.png", head);
}

// Nine pages whose entries name overlapping bytes of one file of 6.7 MB:
// each page is a PNG stating an 8064 x 8200 RGBA frame (252 MiB to its
// codec) whose data ends 16 MiB short, so that each decodes a frame and is
// no picture; its padding chunk holds the next page's local header and
// data. Counted once, the file's bytes allow one of those frames; counted
// for each entry, all nine.
bytes overlapping_allowance()
{
    constexpr size_t pages = 9;
    constexpr size_t size = 4500000;
    bytes rows = {0x78, 0xDA};
    const bytes zeros = zip_testing::deflated_zeros(236);
    rows.insert(rows.end(), zeros.begin(), zeros.end());
    std::vector<zip_testing::zip_member> members(pages);
    for (size_t k = pages; k-- > 0;) {
        bytes padding;
        if (k + 1 < pages) {
            zip_testing::append_local_header(padding, members[k + 1]);
            padding.insert(padding.end(), members[k + 1].data.begin(), members[k + 1].data.end());
        }
        if (padding.size() < size)
            padding.resize(size, 0);
        bytes page = hand_made::png_head(8064, 8200, 8, 6);
        hand_made::png_chunk(page, "pAdd", padding);
        hand_made::png_chunk(page, "IDAT", rows);
        hand_made::png_chunk(page, "IEND", {});
        members[k] = zip_testing::stored(std::to_string(k + 1) + ".png", page);
    }
    bytes out;
    std::vector<uint32_t> offsets;
    zip_testing::append_local_header(out, members[0]);
    offsets.push_back(0);
    size_t data_at = out.size();
    out.insert(out.end(), members[0].data.begin(), members[0].data.end());
    // A page's padding starts after the signature, IHDR and the padding
    // chunk's length and type; the next page's data after its own header.
    for (size_t k = 1; k < pages; ++k) {
        const size_t header_at = data_at + 8 + 25 + 8;
        offsets.push_back(uint32_t(header_at));
        data_at = header_at + 30 + members[k].name.size();
    }
    const size_t directory = out.size();
    for (size_t k = 0; k < pages; ++k)
        zip_testing::append_central_header(out, members[k], offsets[k]);
    zip_testing::append_end_record(out, uint16_t(pages), uint32_t(out.size() - directory), uint32_t(directory));
    return out;
}

int make(const std::wstring& folder)
{
    const struct {
        const wchar_t* name;
        bytes (*build)();
    } cases[] = {
        {L"huge_member.zip", zip_testing::huge_member_bomb},
        {L"nested.zip", zip_testing::nested_bomb},
        {L"overlapping.zip", zip_testing::overlapping_bomb},
        {L"large_plain_first.zip", zip_testing::large_plain_member_first},
        {L"probed_16_mib.zip", zip_testing::largest_probed_member},
        {L"empty_blocks.zip", zip_testing::empty_blocks_bomb},
        {L"empty_fixed_blocks.zip", zip_testing::empty_fixed_blocks_bomb},
        {L"nested_empty_blocks.zip", zip_testing::nested_empty_blocks_bomb},
        {L"extra_blocks.zip", [] { return zip_testing::extra_blocks_bomb(); }},
        {L"png_rgba_16k.zip", [] { return stored_picture("a.png", picture_bombs::png_of_zeros(16384, 16384, 8, 6)); }},
        {L"png_rgba64_16k.zip",
         [] { return stored_picture("a.png", picture_bombs::png_of_zeros(16384, 16384, 16, 6)); }},
        {L"png_interlaced_16k.zip",
         [] { return stored_picture("a.png", picture_bombs::png_of_zeros(16384, 16384, 8, 2, 1)); }},
        {L"png_palette_16k.zip",
         [] { return stored_picture("a.png", picture_bombs::png_of_zeros(16384, 16384, 8, 3)); }},
        {L"gif_eight_frames_16k.zip", [] {
             std::vector<picture_bombs::gif_frame> frames(9, {16384, 16384});
             frames[0] = {1, 1};
             return stored_picture("a.gif", picture_bombs::gif_of_zeros(frames));
         }},
        {L"gif_comment_blocks.zip", [] {
             return zip_testing::zip_of(
                 {zip_testing::deflated("a.gif", picture_bombs::gif_of_zeros({{1, 1}}, 8000000), 9)});
         }},
        {L"gif_20000_frames.zip", [] {
             return zip_testing::zip_of({zip_testing::deflated(
                 "a.gif", picture_bombs::gif_of_zeros(std::vector<picture_bombs::gif_frame>(20000, {64, 64})), 9)});
         }},
        {L"jpeg_5000_scans.zip",
         [] { return stored_picture("a.jpg", picture_bombs::progressive_jpeg(2048, 2048, 5000)); }},
        {L"tiff_strip_16k.zip", [] { return stored_picture("a.tif", picture_bombs::tiff_of_zeros(16384, 16384)); }},
        {L"ico_png_8k.zip", [] { return stored_picture("a.ico", ico_of(picture_bombs::png_of_zeros(8192, 8192, 8, 6))); }},
        {L"jpeg_scan_of_600_mib.zip", sequential_jpeg_then_zeros},
        {L"tga_16k.zip", [] { return stored_picture("a.tga", tga_16k()); }},
        {L"dds_16k.zip", [] { return stored_picture("a.dds", dds_16k()); }},
        // Files that are no archive: the stream of a file reaches codecs
        // that a member's does not (Wine's TGA and DDS decoders among them).
        {L"tga_16k.tga", tga_16k},
        {L"dds_16k.dds", dds_16k},
        {L"ico_png_8k.ico", [] { return ico_of(picture_bombs::png_of_zeros(8192, 8192, 8, 6)); }},
        {L"png_8m_empty_chunks.zip", [] { return png_empty_chunks(8000000); }},
        {L"gif_data_255_byte_blocks.zip", [] { return gif_running_data(255, uint64_t(64) << 20); }},
        {L"gif_data_1_byte_blocks.zip", [] { return gif_running_data(1, uint64_t(32) << 20); }},
        {L"jpeg_16m_comments.zip", [] { return jpeg_comments_between_scans(16000000); }},
        {L"jpeg_6552_100_scans.zip",
         [] { return zip_testing::zip_of({zip_testing::deflated("a.jpg", picture_bombs::progressive_jpeg(6552, 6552, 98), 9)}); }},
        {L"tiff_shared_tiles_16x16384.zip",
         [] { return stored_picture("a.tif", picture_bombs::tiled_tiff_of_zeros(16384, 16384, 16, 16384, true)); }},
        {L"tiff_tiles_8192_256.zip",
         [] { return stored_picture("a.tif", picture_bombs::tiled_tiff_of_zeros(8192, 8192, 256, 256, false)); }},
        {L"dds_huge_array.zip", [] { return stored_picture("a.dds", dds_huge_array()); }},
        {L"dds_huge_array.dds", dds_huge_array},
        {L"nine_cut_pages.zip", nine_cut_pages},
        {L"nine_cut_pages.cbz", nine_cut_pages},
        {L"named_nine_times.zip", one_picture_named_nine_times},
        {L"named_nine_times.cbz", one_picture_named_nine_times},
        {L"thumbs_before_cover.zip", thumbs_before_cover},
        {L"thumbs_before_cover.cbz", thumbs_before_cover},
        {L"inflated_twice.cbz", page_inflated_twice},
        {L"overlapping_allowance.cbz", overlapping_allowance},
        // Read through libarchive.
        {L"zeros_before_page.cb7", [] {
             return library_testing::seven_zip_of(
                 {{"a.bin", {}, (uint64_t(1) << 30) + 1}, {"p.png", hand_made::png_file(3, 2, 8, 2, std::vector<hand_made::bytes>(2, hand_made::bytes(9))), 0}});
         }},
        {L"dictionary_1_5_gib.7z", [] { return library_testing::seven_zip_of({{"p.png", zip_testing::to_bytes("PAGE"), 0}}, 37); }},
        {L"empty_blocks.7z", [] { return library_testing::seven_zip_deflated({{"p.png", zip_testing::to_bytes("PAGE"), 0}}, 1000000); }},
        {L"empty_100000.cbt", [] {
             std::vector<library_testing::tar_member> members(100000, library_testing::tar_file("e", {}));
             members.push_back(library_testing::tar_file("p.png", zip_testing::to_bytes("PAGE")));
             return library_testing::tar_of(members);
         }},
        {L"pax_path_8_mib.cbt", [] {
             library_testing::tar_member m = library_testing::tar_file("p.png", zip_testing::to_bytes("PAGE"));
             m.pax = {{"path", std::string(8 << 20, 'n')}};
             return library_testing::tar_of({m});
         }},
        {L"long_name_8_mib.tar", [] {
             library_testing::tar_member m = library_testing::tar_file(std::string(8 << 20, 'n'), zip_testing::to_bytes("PAGE"));
             m.gnu_long_name = true;
             return library_testing::tar_of({m});
         }},
        {L"huge_size.cbr", [] {
             library_testing::rar_member m = library_testing::rar_file("a.png", zip_testing::to_bytes("PAGE"));
             m.stated_size = uint64_t(1) << 62;
             return library_testing::rar5_of({m});
         }},
    };
    for (const auto& c : cases) {
        const bytes archive = c.build();
        if (!write_file(folder + L"\\" + c.name, archive)) {
            std::fprintf(stderr, "bomb_bench: cannot write %ls\n", c.name);
            return 1;
        }
        std::printf("%ls %zu bytes\n", c.name, archive.size());
    }
    return 0;
}

int run(const std::wstring& path, std::wstring dll)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (dll.empty())
        dll = beside_self(L"quessel.dll");
    const get_class_object_fn get_class_object = load_dll(dll);
    if (get_class_object == nullptr) {
        std::fprintf(stderr, "bomb_bench: quessel.dll not found beside the program\n");
        return 2;
    }

    // A first job on an archive holding a small member that is no picture,
    // then a small picture, makes the module's imaging state (the decoders'
    // list among it) and starts its decode worker, as Explorer's first
    // thumbnails would.
    double warm_up = 0;
    {
        const hand_made::bytes pixel = hand_made::png_file(1, 1, 8, 2, {hand_made::bytes(4, 0)});
        const bytes warm = zip_testing::zip_of({zip_testing::stored("a.txt", "no picture"),
                                                zip_testing::stored("b.png", bytes(pixel.begin(), pixel.end()))});
        ComPtr<IStream> memory;
        memory.Attach(SHCreateMemStream(warm.data(), UINT(warm.size())));
        const double start = now_ms();
        provider_thumbnail(get_class_object, memory.Get());
        warm_up = now_ms() - start;
    }

    const double before = peak_mib();
    ComPtr<IStream> file = open_file_stream(path);
    if (file == nullptr) {
        std::fprintf(stderr, "bomb_bench: cannot open %ls\n", path.c_str());
        return 2;
    }
    const double start = now_ms();
    bool made = false;
    // Comic books go to the comic class, as registration sends them.
    const std::wstring extension = PathFindExtensionW(path.c_str());
    const bool comic = extension == L".cbz" || extension == L".cbr" || extension == L".cb7" || extension == L".cbt";
    worker_watch watch;
    const HRESULT hr =
        provider_thumbnail(get_class_object, file.Get(), &made, comic ? clsid_comic : clsid_first_picture, &watch);
    const double elapsed = now_ms() - start;
    std::printf("%-26ls %9.1f ms  peak working set %6.1f MiB (%.1f MiB before; first job %.1f ms), worker %6.1f MiB%s%s"
                "  0x%08lX%s\n",
                PathFindFileNameW(path.c_str()), elapsed, peak_mib(), before, warm_up, double(watch.peak) / (1 << 20),
                watch.unfinished != nullptr ? ", ended at its " : "", watch.unfinished != nullptr ? watch.unfinished : "",
                static_cast<unsigned long>(hr), made ? "  bitmap" : "");
    file.Reset();
    CoUninitialize();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"make")
        return make(argv[2]);
    if ((argc == 3 || argc == 4) && std::wstring(argv[1]) == L"run")
        return run(argv[2], argc == 4 ? argv[3] : L"");
    std::fprintf(stderr, "usage: bomb_bench.exe make FOLDER | run ARCHIVE [DLL]\n");
    return 2;
}
