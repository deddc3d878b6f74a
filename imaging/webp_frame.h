#pragma once

#include "imaging/decode_account.h"
#include "imaging/picture_header.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct WebPDemuxer;

namespace vek {

// The size a canvas of width x height is decoded at for a thumbnail whose
// rectangle is dw x dh: the smallest of the canvas's aspect, rounded up,
// that covers the rectangle, as a codec's scaled decode would; the canvas's
// own size when that is no smaller.
picture_size webp_decode_size(uint32_t width, uint32_t height, uint32_t dw, uint32_t dh);

// The first frame of a WebP, decoded by libwebp onto its canvas at a size of
// the caller's choice: lossy frames are decoded straight to that size,
// lossless ones (and alpha planes) in full and then scaled by libwebp. An
// animation's first frame is found through the demuxer and placed where it
// lies on the canvas, which is transparent around it. Rows are top-down,
// B, G, R at 3 bytes a pixel, or B, G, R, A at 4 when the picture has
// alpha. The file's bytes are the caller's and must stay while this lives.
class webp_frame {
public:
    webp_frame();
    ~webp_frame();
    webp_frame(const webp_frame&) = delete;
    webp_frame& operator=(const webp_frame&) = delete;

    // Reads the file's canvas and first frame. False when libwebp cannot.
    bool open(const uint8_t* data, size_t size);

    uint32_t canvas_width() const { return canvas_width_; }
    uint32_t canvas_height() const { return canvas_height_; }
    // 3 or 4: what decode delivers.
    unsigned bytes_per_pixel() const { return alpha_ ? 4 : 3; }

    // Decodes the frame onto the canvas at width x height (1 .. the
    // canvas's sides), first charging the account with the rows and what
    // libwebp's scaling holds. False, and no rows, when the account refuses
    // them or libwebp cannot decode the frame.
    bool decode(uint32_t width, uint32_t height, decode_account& account);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    size_t stride() const { return size_t(width_) * bytes_per_pixel(); }
    const uint8_t* rows() const { return pixels_.data(); }

private:
    struct demuxer_deleter {
        void operator()(WebPDemuxer* demuxer) const;
    };

    std::unique_ptr<WebPDemuxer, demuxer_deleter> demuxer_;
    const uint8_t* fragment_ = nullptr;  // the first frame's bitstream, with its ALPH
    size_t fragment_size_ = 0;
    uint32_t canvas_width_ = 0;
    uint32_t canvas_height_ = 0;
    uint32_t x_ = 0, y_ = 0, frame_width_ = 0, frame_height_ = 0;  // the frame on the canvas
    bool alpha_ = false;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace vek
