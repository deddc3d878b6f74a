#pragma once

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>

// The pixels of a decoded frame in the formats this module draws with:
// 24bppBGR and 32bppBGRA as they come, 32bppBGR made opaque (its fourth
// byte means nothing), formats that can carry transparency (an alpha
// channel, or a palette with colours that are not opaque) converted to
// 32bppBGRA, every other format converted to 24bppBGR. Where the platform
// sets a 24-bit conversion up but cannot carry it out, the rows go through
// a 32bppBGRA converter instead and keep B, G, R.
class frame_source {
public:
    // False when the frame's format cannot be read or its conversion cannot
    // be set up. The frame is held until this object goes.
    bool open(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame);

    // 24 or 32: what copy_rows delivers.
    unsigned bit_count() const { return bit_count_; }
    // 24bppBGR, 32bppBGR or 32bppBGRA: the format copied out.
    const WICPixelFormatGUID& format() const { return format_; }
    // Whether rows copied out need their fourth byte set (32bppBGR).
    bool opaque() const { return opaque_; }

    // Copies the rectangle into buffer at stride bytes a row. False when it
    // could not be copied; then the buffer may hold part of it.
    bool copy(const WICRect& rect, UINT stride, uint8_t* buffer);

    // Rows y .. y + rows - 1, whole width.
    bool copy_rows(UINT y, UINT rows, UINT stride, uint8_t* buffer)
    {
        return copy({0, INT(y), INT(width_), INT(rows)}, stride, buffer);
    }

    // Sets the fourth byte of every pixel: for 32bppBGR rows.
    static void make_opaque(uint8_t* buffer, UINT width, UINT rows, UINT stride);

private:
    IWICImagingFactory* factory_ = nullptr;
    Microsoft::WRL::ComPtr<IWICBitmapFrameDecode> frame_;
    Microsoft::WRL::ComPtr<IWICBitmapSource> source_;
    Microsoft::WRL::ComPtr<IWICBitmapSource> bgra_;  // made on the first 24-bit conversion that fails
    bool bgra_tried_ = false;
    bool converted_ = false;
    bool opaque_ = false;
    unsigned bit_count_ = 0;
    UINT width_ = 0;
    WICPixelFormatGUID format_ = {};
};
