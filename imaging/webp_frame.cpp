/*
 * Decodes a still WebP, or an animation's first frame, with libwebp into a buffer the size of the
 * scaled canvas. A successful open leaves the bitstream's place in the caller's bytes, the canvas
 * size and the frame's rectangle in members. decode then maps that rectangle to the requested size
 * and has libwebp write straight into the canvas rows, so open must succeed first.
 * webp_decode_size is independent of both and works out a size that decode accepts for a non-empty
 * canvas.
 */
#include "imaging/webp_frame.h"

#include "imaging/saturated_math.h"

#include <webp/decode.h>
#include <webp/demux.h>

namespace vek {

namespace {

// What libwebp's scaling keeps for each column of its output: the
// accumulators and rows of each plane.
constexpr uint64_t scaling_bytes_per_column = 64;

}  // namespace

// Cross-multiplying finds the side that needs the larger scale without dividing. For a 1000 x 667
// canvas and a 100 x 50 rectangle, 66700 >= 50000, so the width is 100 and the height (66700 +
// 999) / 1000 = 67.
picture_size webp_decode_size(uint32_t width, uint32_t height, uint32_t dw, uint32_t dh)
{
    if (width == 0 || height == 0 || (dw >= width && dh >= height))
        return {width, height};
    picture_size size;
    if (uint64_t(dw) * height >= uint64_t(dh) * width) {
        size.width = dw;
        size.height = uint32_t((uint64_t(height) * dw + width - 1) / width);
    } else {
        size.height = dh;
        size.width = uint32_t((uint64_t(width) * dh + height - 1) / height);
    }
    if (size.width < 1)
        size.width = 1;
    if (size.height < 1)
        size.height = 1;
    // A rectangle longer than the canvas on one side only can ask for enlargement: 100 x 1000 for
    // 200 x 50 gives 200 x 2000, cut back here to 100 x 1000.
    if (size.width > width)
        size.width = width;
    if (size.height > height)
        size.height = height;
    return size;
}

void webp_frame::demuxer_deleter::operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }

webp_frame::webp_frame() = default;
webp_frame::~webp_frame() = default;

bool webp_frame::open(const uint8_t* data, size_t size)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
        return false;
    if (!features.has_animation) {
        fragment_ = data;
        fragment_size_ = size;
        canvas_width_ = frame_width_ = uint32_t(features.width);
        canvas_height_ = frame_height_ = uint32_t(features.height);
        alpha_ = features.has_alpha != 0;
        return canvas_width_ > 0 && canvas_height_ > 0;
    }
    const WebPData whole = {data, size};
    demuxer_.reset(WebPDemux(&whole));
    if (!demuxer_)
        return false;
    WebPIterator frame;
    // Frames count from 1; libwebp takes 0 to mean the last.
    if (!WebPDemuxGetFrame(demuxer_.get(), 1, &frame))
        return false;
    canvas_width_ = WebPDemuxGetI(demuxer_.get(), WEBP_FF_CANVAS_WIDTH);
    canvas_height_ = WebPDemuxGetI(demuxer_.get(), WEBP_FF_CANVAS_HEIGHT);
    fragment_ = frame.fragment.bytes;
    fragment_size_ = frame.fragment.size;
    x_ = uint32_t(frame.x_offset);
    y_ = uint32_t(frame.y_offset);
    frame_width_ = uint32_t(frame.width);
    frame_height_ = uint32_t(frame.height);
    const bool covers = x_ == 0 && y_ == 0 && frame_width_ == canvas_width_ && frame_height_ == canvas_height_;
    // An opaque frame smaller than the canvas still needs alpha, for the transparent pixels around
    // it.
    alpha_ = frame.has_alpha != 0 || !covers;
    WebPDemuxReleaseIterator(&frame);
    // The frame's bitstream must be the frame the demuxer places.
    WebPBitstreamFeatures own;
    if (WebPGetFeatures(fragment_, fragment_size_, &own) != VP8_STATUS_OK || uint32_t(own.width) != frame_width_ ||
        uint32_t(own.height) != frame_height_)
        return false;
    // Summed in 64 bits so that nothing wraps; decode relies on the rectangle lying inside the
    // canvas.
    return canvas_width_ > 0 && canvas_height_ > 0 && uint64_t(x_) + frame_width_ <= canvas_width_ &&
           uint64_t(y_) + frame_height_ <= canvas_height_;
}

bool webp_frame::decode(uint32_t width, uint32_t height, decode_account& account)
{
    pixels_.clear();
    width_ = height_ = 0;
    if (fragment_ == nullptr || width == 0 || height == 0 || width > canvas_width_ || height > canvas_height_)
        return false;
    const uint64_t bytes = uint64_t(width) * height * bytes_per_pixel();
    // Charged before the rows are allocated, so a refusal costs no memory.
    if (!account.admit(0, saturated_sum(bytes, saturated_product(width, scaling_bytes_per_column))))
        return false;
    // Transparent around an animation's first frame.
    pixels_.assign(size_t(bytes), 0);
    // Set before the output is described below, since stride() is computed from width_.
    width_ = width;
    height_ = height;

    // The frame's rectangle at the size asked for: its edges scaled and
    // rounded outwards, at least a pixel.
    const uint64_t x0 = uint64_t(x_) * width / canvas_width_;
    const uint64_t y0 = uint64_t(y_) * height / canvas_height_;
    // With a canvas 100 wide decoded at 25, a frame at 33 of width 10 runs from 825 / 100 = 8 to
    // 1174 / 100 = 11, three pixels.
    uint64_t x1 = ((uint64_t(x_) + frame_width_) * width + canvas_width_ - 1) / canvas_width_;
    uint64_t y1 = ((uint64_t(y_) + frame_height_) * height + canvas_height_ - 1) / canvas_height_;
    if (x1 <= x0)
        x1 = x0 + 1;
    if (y1 <= y0)
        y1 = y0 + 1;
    const uint32_t fw = uint32_t(x1 - x0), fh = uint32_t(y1 - y0);

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    config.output.colorspace = alpha_ ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    // Starts at the rectangle's first pixel and steps by whole canvas rows, leaving the
    // surroundings zero.
    config.output.u.RGBA.rgba = pixels_.data() + y0 * stride() + x0 * bytes_per_pixel();
    config.output.u.RGBA.stride = int(stride());
    // The last row counts only its own pixels: a full stride from x0 could pass the buffer's end.
    config.output.u.RGBA.size = size_t(fh - 1) * stride() + size_t(fw) * bytes_per_pixel();
    if (fw != frame_width_ || fh != frame_height_) {
        config.options.use_scaling = 1;
        config.options.scaled_width = int(fw);
        config.options.scaled_height = int(fh);
    }
    // A lossy frame's filtering and rows then run on a second thread, beside
    // the parsing: some 0.8 of the time, for two more rows of macroblocks.
    config.options.use_threads = 1;
    const VP8StatusCode status = WebPDecode(fragment_, fragment_size_, &config);
    WebPFreeDecBuffer(&config.output);
    // A failed decode may have written some rows already, so they are dropped.
    if (status != VP8_STATUS_OK) {
        pixels_.clear();
        width_ = height_ = 0;
        return false;
    }
    return true;
}

}  // namespace vek
