/*
 * Makes one small call into each library and gathers the failures as bits of one int: 1 for
 * libarchive, 2 for liblzma, 4 for expat, 8 for WebPGetInfo and 16 for the demuxer. The checks are
 * independent, so a result of 6 means that both liblzma and expat failed.
 */
#include "tests/third_party/third_party_probe.h"

#include <archive.h>
#include <expat.h>
#include <lzma.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdint>

int third_party_probe() {
    int failed = 0;

    archive* a = archive_read_new();
    if (!a || archive_read_support_format_zip(a) != ARCHIVE_OK || archive_read_support_format_rar(a) != ARCHIVE_OK ||
        archive_read_support_format_rar5(a) != ARCHIVE_OK || archive_read_support_format_7zip(a) != ARCHIVE_OK ||
        archive_read_support_format_tar(a) != ARCHIVE_OK || archive_read_support_filter_xz(a) != ARCHIVE_OK ||
        archive_read_support_filter_gzip(a) != ARCHIVE_OK)
        failed |= 1;
    archive_read_free(a);

    lzma_stream stream = LZMA_STREAM_INIT;
    // The 64 << 20 is a memory limit of 64 MiB; no input is decoded here.
    if (lzma_stream_decoder(&stream, 64 << 20, 0) != LZMA_OK) failed |= 2;
    lzma_end(&stream);

    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser || XML_Parse(parser, "<a/>", 4, XML_TRUE) != XML_STATUS_OK) failed |= 4;
    if (parser) XML_ParserFree(parser);

    // Not a WebP: both refuse it.
    const std::uint8_t junk[16] = {'R', 'I', 'F', 'F'};
    int width = 0, height = 0;
    if (WebPGetInfo(junk, sizeof junk, &width, &height)) failed |= 8;
    const WebPData data = {junk, sizeof junk};
    // A demuxer made from the junk is the failure, but it still has to be deleted.
    if (WebPDemuxer* demux = WebPDemux(&data)) {
        WebPDemuxDelete(demux);
        failed |= 16;
    }
    return failed;
}
