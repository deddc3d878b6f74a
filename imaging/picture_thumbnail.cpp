#include "imaging/picture_thumbnail.h"

#include "imaging/admit_picture.h"
#include "imaging/codec_cost.h"
#include "imaging/create_decoder.h"
#include "imaging/decode_bitmap.h"
#include "imaging/dib_section.h"
#include "imaging/frame_bound.h"
#include "imaging/frame_source.h"
#include "imaging/istream_byte_source.h"
#include "imaging/orientation.h"
#include "imaging/row_reducer.h"
#include "imaging/thumbnail_fit.h"
#include "imaging/upright_bitmap.h"
#include "imaging/webp_thumbnail.h"
#include "imaging/wic_source_transform.h"

#include <wrl/client.h>

#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// Rows per band unless a caller asks otherwise: about this many bytes.
constexpr uint64_t band_bytes = 256 * 1024;

// The whole frame as decode_bitmap makes it, turned upright: the picture
// that fits (or is not to be scaled) comes back as it is.
HBITMAP whole_frame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, int orientation)
{
    HBITMAP decoded = decode_frame(factory, frame);
    if (decoded == nullptr || orientation == vek::upright_orientation)
        return decoded;
    HBITMAP turned = upright_bitmap(decoded, orientation);
    DeleteObject(decoded);
    return turned;
}

// Where the bands come from: the frame through frame_source, or the frame's
// scaled decode when it offers one that covers the rectangle.
class band_source {
public:
    band_source(frame_source& source, UINT width, UINT height) : source_(source), width_(width), height_(height) {}

    // Uses the frame's scaled decode when it offers one at least rw x rh,
    // smaller than the frame, in the format the frame is copied out in.
    void try_scaled(IWICBitmapFrameDecode* frame, UINT rw, UINT rh)
    {
        ComPtr<IWICBitmapSourceTransform> transform;
        if (FAILED(frame->QueryInterface(__uuidof(IWICBitmapSourceTransform),
                                         reinterpret_cast<void**>(transform.GetAddressOf()))))
            return;
        UINT w = rw;
        UINT h = rh;
        if (FAILED(transform->GetClosestSize(&w, &h)) || w < rw || h < rh || w > width_ || h > height_ ||
            (w == width_ && h == height_))
            return;
        WICPixelFormatGUID format = source_.format();
        if (FAILED(transform->GetClosestPixelFormat(&format)) || !IsEqualGUID(format, source_.format()))
            return;
        BOOL supported = FALSE;
        if (FAILED(transform->DoesSupportTransform(WICBitmapTransformRotate0, &supported)) || !supported)
            return;
        transform_ = transform;
        format_ = format;
        width_ = w;
        height_ = h;
    }

    UINT width() const { return width_; }
    bool scaled() const { return transform_ != nullptr; }
    UINT height() const { return height_; }

    bool copy_rows(UINT y, UINT rows, UINT stride, uint8_t* buffer)
    {
        if (!transform_)
            return source_.copy_rows(y, rows, stride, buffer);
        const WICRect rect = {0, INT(y), INT(width_), INT(rows)};
        if (FAILED(transform_->CopyPixels(&rect, width_, height_, &format_, WICBitmapTransformRotate0, stride,
                                          stride * rows, buffer)))
            return false;
        if (source_.opaque())
            frame_source::make_opaque(buffer, width_, rows, stride);
        return true;
    }

private:
    frame_source& source_;
    ComPtr<IWICBitmapSourceTransform> transform_;
    WICPixelFormatGUID format_ = {};
    UINT width_;
    UINT height_;
};

// The box-sized thumbnail of a frame that does not fit, drawn from bands.
HBITMAP banded_thumbnail(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, frame_source& source,
                         UINT width, UINT height, const vek::thumbnail_fit& fit, thumbnail_size size, int32_t depth,
                         int orientation, uint32_t band_rows, uint32_t codec_rows)
{
    const bool result_bgra = depth == 32;
    uint64_t result_stride = 0;
    void* pixels = nullptr;
    HBITMAP result = create_cleared_box(size.cx, size.cy, result_bgra, &pixels, result_stride);
    // As the scaler does, a thumbnail that cannot be made leaves the whole
    // picture.
    if (result == nullptr)
        return whole_frame(factory, frame, orientation);

    try {
        band_source bands(source, width, height);
        const bool swap = vek::orientation_swaps_sides(orientation);
        bands.try_scaled(frame, UINT(swap ? fit.dh : fit.dw), UINT(swap ? fit.dw : fit.dh));
        const uint32_t stride = dib_row_stride(source.bit_count(), bands.width());

        const vek::pixel_view to = {static_cast<uint8_t*>(pixels), size.cx, size.cy, int32_t(result_stride)};
        vek::row_reducer reducer(to, result_bgra ? 4 : 3, fit.dx, fit.dy, fit.dw, fit.dh, source.bit_count() / 8,
                                 bands.width(), bands.height(), orientation);
        uint32_t rows = band_rows != 0 ? band_rows : uint32_t(band_bytes / stride);
        // Whole sets of the rows the codec decodes together (a tiled TIFF's
        // rows of tiles), so that it decodes each once: the header's charge
        // covers such a band.
        if (codec_rows > 1 && !bands.scaled())
            rows = uint32_t((uint64_t(rows < 1 ? 1 : rows) + codec_rows - 1) / codec_rows * codec_rows);
        rows = rows < 1 ? 1 : rows > bands.height() ? bands.height() : rows;
        std::vector<uint8_t> band(size_t(stride) * rows);
        for (UINT y = 0; y < bands.height(); y += rows) {
            const UINT n = bands.height() - y < rows ? bands.height() - y : rows;
            if (!bands.copy_rows(y, n, stride, band.data())) {
                DeleteObject(result);
                return nullptr;
            }
            reducer.add_rows(band.data(), ptrdiff_t(stride), n);
        }
    } catch (...) {
        DeleteObject(result);
        throw;
    }
    return result;
}

}  // namespace

HBITMAP picture_thumbnail(IWICImagingFactory* factory, IStream* stream, thumbnail_size size, int32_t depth)
{
    return picture_thumbnail(factory, stream, size, depth, 0);
}

HBITMAP picture_thumbnail(IWICImagingFactory* factory, IStream* stream, thumbnail_size size, int32_t depth,
                          uint32_t band_rows, uint64_t directory_reach, vek::decode_account* account,
                          uint64_t stored_bytes, vek::picture_format* no_decoder)
{
    if (factory == nullptr || stream == nullptr)
        return nullptr;

    // The header's word on the frame's size comes before any codec sees the
    // picture: codecs decode whole frames as they are created.
    vek::picture_header header;
    vek::decode_account own_account;
    if (account != nullptr) {
        istream_byte_source bytes(stream);
        if (!vek::admit_picture(*account, bytes, stored_bytes, directory_reach, header))
            return nullptr;
    } else {
        header = read_stream_header(stream, directory_reach);
        if (header.refused())
            return nullptr;
    }
    // WebP is decoded here on every machine, whatever codecs it has.
    if (header.format == vek::picture_format::webp)
        return webp_thumbnail(stream, header, size, depth, account != nullptr ? *account : own_account);
    const int orientation = header.orientation;

    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    const HRESULT made = create_first_frame(factory, stream, decoder.GetAddressOf(), frame.GetAddressOf());
    if (FAILED(made)) {
        if (made == WINCODEC_ERR_COMPONENTNOTFOUND && header.format != vek::picture_format::other &&
            no_decoder != nullptr)
            *no_decoder = header.format;
        return nullptr;
    }
    UINT width = 0;
    UINT height = 0;
    if (FAILED(frame->GetSize(&width, &height)) || !vek::frame_within_bound(width, height))
        return nullptr;
    // A frame no header reader knows, or larger than its header said, is
    // charged on the codec's word before a pixel of it is copied.
    if (account != nullptr && (header.format == vek::picture_format::other || width > header.size.width ||
                               height > header.size.height) &&
        !account->admit(0, vek::stated_frame_bytes(width, height)))
        return nullptr;
    frame_source source;
    if (!source.open(factory, frame.Get()))
        return nullptr;
    if (depth == 0)
        depth = int32_t(source.bit_count());

    const bool swap = vek::orientation_swaps_sides(orientation);
    const vek::thumbnail_fit fit =
        vek::fit_thumbnail(int32_t(swap ? height : width), int32_t(swap ? width : height), size, depth);
    if (!fit.new_bitmap)
        return whole_frame(factory, frame.Get(), orientation);
    return banded_thumbnail(factory, frame.Get(), source, width, height, fit, size, depth, orientation, band_rows,
                            header.band_rows);
}
