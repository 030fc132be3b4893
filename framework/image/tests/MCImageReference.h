#pragma once

// Straightforward forms of operations that the image model does in a faster way: what the
// fast paths must equal bit for bit (the tests) and what they are measured against (bench/).

#include "image/MCImage.h"

#include <cstdint>
#include <cstring>

namespace imageref
{

// A quarter turn pixel by pixel, the target scanned row by row.
inline unsigned char* Rotate90(unsigned char* lpImage, int direction)
{
    const uint32_t W = MCImage::GetWidth(lpImage), H = MCImage::GetHeight(lpImage);
    const size_t bytes = MCImage::GetImageBitCount(lpImage) / 8;
    unsigned char* lpNew = MCImage::CopyImage(lpImage);
    if (lpNew == nullptr)
        return nullptr;
    auto* h = reinterpret_cast<_MIMAGEHEADER*>(lpNew);
    h->nWidth = H;
    h->nHeight = W;
    const unsigned char* in = MCImage::GetImageBits(lpImage);
    unsigned char* out = MCImage::GetImageBits(lpNew);
    for (uint32_t y = 0; y < W; ++y)
        for (uint32_t x = 0; x < H; ++x)
        {
            const size_t column = direction == 1 ? y : W - 1 - y, row = direction == 1 ? H - 1 - x : x;
            std::memcpy(out + (static_cast<size_t>(y) * H + x) * bytes, in + (row * W + column) * bytes, bytes);
        }
    MCImage::CalculateMinMaxValues(lpNew);
    return lpNew;
}

} // namespace imageref
