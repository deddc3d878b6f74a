// The third-party libraries as the builds link them: each header matches its
// library, and one round through each works. liblzma and zlib compress a tar
// that libarchive then reads; libwebp's encoder makes a picture that its
// decoder and demuxer read back; expat parses a document.
#include "tests/third_party/third_party_probe.h"

#include <archive.h>
#include <archive_entry.h>
#include <expat.h>
#include <lzma.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <zlib.h>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// The macros are fixed when this test is compiled and the functions answer from the linked
// library, so a header of one version used with a library of another shows up here.
TEST(third_party, headers_match_the_libraries) {
    EXPECT_EQ(archive_version_number(), ARCHIVE_VERSION_NUMBER);
    EXPECT_EQ(lzma_version_number(), static_cast<std::uint32_t>(LZMA_VERSION));
    XML_Expat_Version expat = XML_ExpatVersionInfo();
    EXPECT_EQ(expat.major, XML_MAJOR_VERSION);
    EXPECT_EQ(expat.minor, XML_MINOR_VERSION);
    EXPECT_EQ(expat.micro, XML_MICRO_VERSION);
    // One build of libwebp: its three parts are of one version.
    EXPECT_EQ(WebPGetEncoderVersion(), WebPGetDecoderVersion());
    EXPECT_EQ(WebPGetDemuxVersion(), WebPGetDecoderVersion());
}

// A ustar archive of one member.
bytes tar_of(const std::string& name, const std::string& data) {
    // One zeroed 512-byte header block. Fields left unset, such as the link name, stay zero, which
    // ustar reads as empty.
    bytes tar(512);
    // Numbers in a tar header are octal text. Each format prints one digit less than the field's
    // size, so the closing NUL still fits: 0644 becomes "0000644" and a NUL in 8 bytes.
    auto field = [&](std::size_t at, std::size_t size, const char* format, unsigned long long value) {
        std::snprintf(reinterpret_cast<char*>(&tar[at]), size, format, value);
    };
    // The name field is 100 bytes wide and the mode follows it directly, so the name has to fit in
    // that.
    std::memcpy(&tar[0], name.data(), name.size());
    field(100, 8, "%07llo", 0644);
    field(108, 8, "%07llo", 0);
    field(116, 8, "%07llo", 0);
    field(124, 12, "%011llo", data.size());
    field(136, 12, "%011llo", 0);
    tar[156] = '0';
    // Six bytes take in the NUL that ends the magic; the version after it is two digits with no
    // NUL.
    std::memcpy(&tar[257], "ustar", 6);
    std::memcpy(&tar[263], "00", 2);
    // The checksum is defined as the sum of the header's bytes with its own field read as eight
    // spaces, so the spaces go in before the sum and after all other fields.
    std::memset(&tar[148], ' ', 8);
    unsigned long long sum = 0;
    for (std::uint8_t b : tar) sum += b;
    // Six digits and a NUL fill seven of the eight bytes; the last keeps its space, which is the
    // customary form of this field.
    field(148, 8, "%06llo", sum);
    tar.insert(tar.end(), data.begin(), data.end());
    // Pads the data to a whole block and adds the two zero blocks that end a tar. For 7 bytes of
    // data: 519 rounds up to 1024, and the result is 2048 bytes.
    tar.resize((tar.size() + 511) / 512 * 512 + 1024, 0);
    return tar;
}

bytes xz_of(const bytes& in) {
    // The bound is the worst case for this input, so the single call below cannot run out of room.
    bytes out(lzma_stream_buffer_bound(in.size()));
    std::size_t size = 0;
    // size is the write position, in and out: it starts at 0 and ends as the number of bytes
    // written.
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &size, out.size()),
              LZMA_OK);
    out.resize(size);
    return out;
}

bytes gzip_of(const bytes& in) {
    z_stream z{};
    // 15 is the largest window, and adding 16 asks zlib for a gzip header and trailer in place of
    // its own.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Asked after deflateInit2, because the bound depends on the settings of the stream.
    bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // With all the input given and room for the worst case, one call with Z_FINISH has to complete
    // the stream.
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(third_party, libarchive_reads_a_compressed_tar) {
    const bytes tar = tar_of("pages/cover.txt", "quessel");
    const struct {
        const char* filter;
        bytes archive;
    } cases[] = {{"xz", xz_of(tar)}, {"gzip", gzip_of(tar)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        archive* a = archive_read_new();
        ASSERT_NE(a, nullptr);
        archive_read_support_filter_xz(a);
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
        ASSERT_EQ(archive_read_open_memory(a, c.archive.data(), c.archive.size()), ARCHIVE_OK);
        archive_entry* entry = nullptr;
        ASSERT_EQ(archive_read_next_header(a, &entry), ARCHIVE_OK) << archive_error_string(a);
        // Filter 0 is the one nearest the tar. Both filters are enabled in each round, so the name
        // shows that libarchive recognised the compression from the bytes.
        EXPECT_STREQ(archive_filter_name(a, 0), c.filter);
        EXPECT_STREQ(archive_entry_pathname(entry), "pages/cover.txt");
        EXPECT_EQ(archive_entry_size(entry), 7);
        // Zeroed and longer than the 7 bytes read, so the text is terminated for the string
        // comparison.
        char data[16] = {};
        EXPECT_EQ(archive_read_data(a, data, sizeof data), 7);
        EXPECT_STREQ(data, "quessel");
        EXPECT_EQ(archive_read_next_header(a, &entry), ARCHIVE_EOF);
        EXPECT_EQ(archive_read_free(a), ARCHIVE_OK);
    }
}

TEST(third_party, libwebp_decodes_and_demuxes_what_it_encoded) {
    // 3x2, lossless: every pixel comes back as it went in (none fully
    // transparent: the encoder may change the colour of those).
    const std::uint8_t rgba[3 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                          9, 8, 7, 128, 255, 255, 255, 1, 1, 2, 3, 255};
    // The encoder allocates this buffer; it goes back through WebPFree, as does the decoder's
    // result.
    std::uint8_t* webp = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba, 3, 2, 3 * 4, &webp);
    ASSERT_GT(size, 0u);
    int width = 0, height = 0;
    ASSERT_TRUE(WebPGetInfo(webp, size, &width, &height));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    std::uint8_t* decoded = WebPDecodeRGBA(webp, size, &width, &height);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(std::memcmp(decoded, rgba, sizeof rgba), 0);
    WebPFree(decoded);

    // WebPData only points at the encoded bytes, so they are freed after the demuxer is deleted.
    const WebPData data = {webp, size};
    WebPDemuxer* demux = WebPDemux(&data);
    ASSERT_NE(demux, nullptr);
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), 3u);
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT), 1u);
    WebPDemuxDelete(demux);
    WebPFree(webp);
}

TEST(third_party, expat_parses_a_document) {
    const std::string document = R"(<package><manifest><item id="cover" href="c.png"/></manifest></package>)";
    XML_Parser parser = XML_ParserCreate(nullptr);
    ASSERT_NE(parser, nullptr);
    // Built with DTD support, as its header says: the amplification bound is there.
    EXPECT_EQ(XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 10.0f), XML_TRUE);
    // Counted by the start handler, once per opening tag: package, manifest and item make 3.
    int elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetStartElementHandler(parser, [](void* count, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(count); });
    EXPECT_EQ(XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE), XML_STATUS_OK);
    EXPECT_EQ(elements, 3);
    XML_ParserFree(parser);
}

TEST(third_party, one_call_reaches_every_library) {
    EXPECT_EQ(third_party_probe(), 0);
}

#ifdef _WIN32
TEST(third_party, a_dll_linking_them_loads_and_answers) {
    HMODULE dll = LoadLibraryW(QUESSEL_PROBE_DLL_PATH);
    ASSERT_NE(dll, nullptr) << GetLastError();
    // The step through void* avoids the warning some compilers give for a direct cast between
    // unlike function pointer types.
    auto probe = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(dll, "third_party_probe")));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 0);
    FreeLibrary(dll);
}
#endif

}  // namespace
