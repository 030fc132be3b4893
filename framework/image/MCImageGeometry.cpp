// Exact geometric operations: crop, canvas, paste, annotation layer, mirrors, turns.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"

#include <algorithm>

using namespace mcimage;

namespace
{

// Builds cropped, resized, pasted, mirrored and turned images pixel by pixel, with no
// interpolation. The overloads that take an image pointer do the work: they leave their input
// untouched and return a new image, or nullptr when the arguments or the allocation fail. The
// member overloads run these on m_lpImage and pass the result to ReplaceImage, whose outcome
// becomes the bool. Results started with CreateLike are filled first and then given to
// CalculateMinMaxValues, while mirrors start from CopyImage and only move pixels. Addressing
// assumes whole-byte pixels in rows without padding.
bool SupportedDepth(unsigned int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Address of pixel (x, y), with no bounds check, so callers must clip first. Rows are taken as
// tightly packed: in a 24-bit image 100 wide, pixel (5, 2) lies (2 * 100 + 5) * 3 = 615 bytes into
// the pixel data. The cast to size_t comes before the multiplication so that large images do not
// wrap at 32 bits.
inline unsigned char* PixelAt(unsigned char* lpImage, uint32_t x, uint32_t y)
{
    const _MIMAGEHEADER* h = Header(lpImage);
    size_t bytes = h->nBitsPerPixel / 8;
    return MCImage::GetImageBits(lpImage) + (static_cast<size_t>(y) * h->nWidth + x) * bytes;
}

} // namespace

// The origin must lie inside the image, but the size may reach past it and is then cut at the
// right and bottom edges. An origin outside or a zero size gives nullptr.
unsigned char* MCImage::Crop(unsigned char* lpImage, unsigned int x, unsigned int y, unsigned int width,
                             unsigned int height)
{
    if (!lpImage || !SupportedDepth(GetImageBitCount(lpImage)))
        return nullptr;
    uint32_t W = GetWidth(lpImage), H = GetHeight(lpImage);
    if (x >= W || y >= H || width < 1 || height < 1)
        return nullptr;
    // W - x cannot wrap because x < W was checked above. With W = 100, x = 90 and width = 50, ten
    // columns remain.
    uint32_t w = static_cast<uint32_t>(std::min<uint64_t>(width, W - x));
    uint32_t h = static_cast<uint32_t>(std::min<uint64_t>(height, H - y));
    unsigned char* lpNew = CreateLike(lpImage, w, h);
    if (!lpNew)
        return nullptr;
    size_t rowBytes = static_cast<size_t>(w) * (GetImageBitCount(lpImage) / 8);
    for (uint32_t i = 0; i < h; ++i)
        std::memcpy(PixelAt(lpNew, 0, i), PixelAt(lpImage, x, y + i), rowBytes);
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

unsigned char* MCImage::Crop(unsigned char* lpImage, _RECT rect)
{
    // Right and bottom are inside the rectangle.
    int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
    int64_t height = static_cast<int64_t>(rect.bottom) - rect.top + 1;
    // Negative corners must be refused before the casts below, which would turn them into huge
    // unsigned origins. Reversed edges show up here as a width or height below 1.
    if (rect.left < 0 || rect.top < 0 || width < 1 || height < 1)
        return nullptr;
    return Crop(lpImage, static_cast<unsigned int>(rect.left), static_cast<unsigned int>(rect.top),
                static_cast<unsigned int>(std::min<int64_t>(width, 0xFFFFFFFF)),
                static_cast<unsigned int>(std::min<int64_t>(height, 0xFFFFFFFF)));
}

bool MCImage::Crop(_RECT rect)
{
    return ReplaceImage(Crop(m_lpImage, rect)) != 0;
}

bool MCImage::Crop(unsigned int x, unsigned int y, unsigned int width, unsigned int height)
{
    return ReplaceImage(Crop(m_lpImage, x, y, width, height)) != 0;
}

// The anchor numbers a 3 by 3 grid row by row: anchor % 3 places the old image horizontally and
// anchor / 3 vertically, so 0 is top left, 4 the centre and 8 bottom right. Each axis is padded or
// cut independently, so one call can widen an image and shorten it.
unsigned char* MCImage::CanvasSize(unsigned char* lpImage, unsigned int width, unsigned int height, int anchor)
{
    if (!lpImage)
        return nullptr;
    // The unsigned cast also catches negative anchors. An unknown anchor yields an unchanged copy
    // at the old size, not a failure.
    if (static_cast<unsigned int>(anchor) > 8)
        return CopyImage(lpImage);
    unsigned int bits = GetImageBitCount(lpImage);
    if (!SupportedDepth(bits))
        return nullptr;
    const _MIMAGEHEADER* s = Header(lpImage);
    unsigned char* lpNew = CreateLike(lpImage, width, height);
    if (!lpNew)
        return nullptr;
    size_t count = static_cast<size_t>(width) * height;
    unsigned char* out = GetImageBits(lpNew);
    // The new area of 16-bit and 32-bit gray images takes the image's own minimum, since zero need
    // not be the lowest value there. Other formats keep the pixels CreateLike gave them.
    if (bits == 16)
        for (size_t i = 0; i < count; ++i)
            Store16(out + 2 * i, static_cast<uint16_t>(s->nMinValue));
    else if (bits == 32 && s->nFileMode == MODE_GRAY32)
        for (size_t i = 0; i < count; ++i)
            Store32(out + 4 * i, static_cast<uint32_t>(s->nMinValue));

    // Offsets of the old image per axis: 0 start, 1 centre, 2 end.
    auto offsets = [](int place, int64_t oldSize, int64_t newSize, int64_t& source, int64_t& target)
    {
        // Growth shifts the target and shrinkage shifts the source, so at most one of the two
        // offsets is non-zero. Centred, 100 to 160 columns gives target 30, and 100 to 40 gives
        // source 30. An odd difference of 5 is halved to 2, leaving the extra column at the end.
        int64_t d = newSize - oldSize;
        source = target = 0;
        if (place == 1)
            (d >= 0 ? target : source) = (d >= 0 ? d : -d) / 2;
        else if (place == 2)
            (d >= 0 ? target : source) = d >= 0 ? d : -d;
    };
    int64_t sx, tx, sy, ty;
    offsets(anchor % 3, s->nWidth, width, sx, tx);
    offsets(anchor / 3, s->nHeight, height, sy, ty);
    // The overlap is the smaller size on each axis; together with the offsets it keeps both sides
    // of the copy inside their images.
    uint32_t columns = std::min<uint32_t>(s->nWidth, width), rows = std::min<uint32_t>(s->nHeight, height);
    size_t rowBytes = static_cast<size_t>(columns) * (bits / 8);
    for (uint32_t i = 0; i < rows; ++i)
        std::memcpy(PixelAt(lpNew, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty + i)),
                    PixelAt(lpImage, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy + i)), rowBytes);
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

bool MCImage::CanvasSize(unsigned int width, unsigned int height, int anchor)
{
    return ReplaceImage(CanvasSize(m_lpImage, width, height, anchor)) != 0;
}

// The position is a pixel index counted row by row through the destination, marking where the top
// left corner of the pasted image goes. With W = 100, position 250 means column 50, row 2.
unsigned char* MCImage::Merge(unsigned char* lpImage, unsigned char* lpPasted, unsigned int position)
{
    if (!lpImage || !lpPasted)
        return nullptr;
    unsigned char* lpNew = CopyImage(lpImage);
    if (!lpNew)
        return nullptr;
    uint32_t W = GetWidth(lpImage), H = GetHeight(lpImage);
    uint32_t pw = GetWidth(lpPasted), ph = GetHeight(lpPasted);
    size_t targetBytes = GetImageBitCount(lpImage) / 8, sourceBytes = GetImageBitCount(lpPasted) / 8;
    // Depths may differ: no conversion takes place, only the leading bytes both pixel sizes share
    // are copied, and any further bytes of the target pixel keep their old value.
    size_t copyBytes = std::min(targetBytes, sourceBytes);
    // A zero width would make the division below fail, so such an image comes back as a plain
    // copy.
    if (W && copyBytes)
    {
        // What does not fit the destination is clipped at its right and bottom edges.
        uint32_t column = position % W, row = position / W;
        uint32_t columns = std::min<uint32_t>(pw, W - column);
        for (uint32_t i = 0; i < ph && row + i < H; ++i)
        {
            unsigned char* out = PixelAt(lpNew, column, row + i);
            const unsigned char* in = GetImageBits(lpPasted) + static_cast<size_t>(i) * pw * sourceBytes;
            for (uint32_t j = 0; j < columns; ++j)
                std::memcpy(out + j * targetBytes, in + j * sourceBytes, copyBytes);
        }
    }
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

// A null image is passed on as a null buffer, which makes the static overload return nullptr.
bool MCImage::Merge(MCImage* image, unsigned int position)
{
    return ReplaceImage(Merge(m_lpImage, image ? image->GetImage() : nullptr, position)) != 0;
}

// Both images must have the same width and height. Black in the layer means transparent, so the
// underlying pixel shows through; anything else overwrites it, in colour or as a gray scaled to
// the image's range.
unsigned char* MCImage::MergeAnnotated(unsigned char* lpImage, unsigned char* lpAnnotation)
{
    if (!lpImage || !lpAnnotation || GetWidth(lpImage) != GetWidth(lpAnnotation) ||
        GetHeight(lpImage) != GetHeight(lpAnnotation))
        return nullptr;
    // The layer is read as three colour bytes per pixel.
    unsigned int layerBytes = GetImageBitCount(lpAnnotation) / 8;
    if (layerBytes < 3)
        return nullptr;
    GreateGrayArray();
    unsigned char* lpNew = CopyImage(lpImage);
    if (!lpNew)
        return nullptr;
    const _MIMAGEHEADER* h = Header(lpNew);
    unsigned int bits = h->nBitsPerPixel;
    size_t count = static_cast<size_t>(h->nWidth) * h->nHeight;
    const unsigned char* a = GetImageBits(lpAnnotation);
    unsigned char* p = GetImageBits(lpNew);
    // With bMonochrome1 set the scale is inverted and the minimum is the value shown brightest.
    int64_t brightest = h->bMonochrome1 ? h->nMinValue : h->nMaxValue;
    bool colour = bits == 24 || (bits == 32 && h->nFileMode != MODE_GRAY32);
    for (size_t i = 0; i < count; ++i, a += layerBytes)
    {
        if (colour)
        {
            // Only the three colour bytes are replaced, so the fourth byte of a 32-bit pixel
            // survives.
            if (a[0] | a[1] | a[2])
                std::memcpy(p + i * (bits / 8), a, 3);
            continue;
        }
        unsigned char L = Luminance(a[0], a[1], a[2]);
        if (!L)
            continue;
        if (bits == 8)
            p[i] = L;
        else if (bits == 16)
            Store16(p + 2 * i, static_cast<uint16_t>(brightest * L / 255));
        else if (bits == 32)
            Store32(p + 4 * i, static_cast<uint32_t>(brightest * L / 255));
    }
    return lpNew;
}

bool MCImage::MergeAnnotated(MCImage* annotation)
{
    return ReplaceImage(MergeAnnotated(m_lpImage, annotation ? annotation->GetImage() : nullptr)) != 0;
}

unsigned char* MCImage::FlipHorizontally(unsigned char* lpImage)
{
    if (!lpImage || !SupportedDepth(GetImageBitCount(lpImage)))
        return nullptr;
    unsigned char* lpNew = CopyImage(lpImage);
    if (!lpNew)
        return nullptr;
    uint32_t W = GetWidth(lpImage), H = GetHeight(lpImage);
    size_t bytes = GetImageBitCount(lpImage) / 8;
    // Reads come from the original, not the copy, because the left half of the copy is already
    // overwritten when the right half needs it.
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            std::memcpy(PixelAt(lpNew, x, y), PixelAt(lpImage, W - 1 - x, y), bytes);
    return lpNew;
}

bool MCImage::FlipHorizontally()
{
    return ReplaceImage(FlipHorizontally(m_lpImage)) != 0;
}

unsigned char* MCImage::FlipVertically(unsigned char* lpImage)
{
    if (!lpImage)
        return nullptr;
    unsigned char* lpNew = CopyImage(lpImage);
    if (!lpNew)
        return nullptr;
    uint32_t H = GetHeight(lpImage);
    // Rows move as whole blocks, so the pixel size is not needed and no depth check is made.
    size_t rowBytes = GetLineWidth(lpImage);
    const unsigned char* in = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    for (uint32_t y = 0; y < H; ++y)
        std::memcpy(out + y * rowBytes, in + (H - 1 - y) * rowBytes, rowBytes);
    return lpNew;
}

bool MCImage::FlipVertically()
{
    return ReplaceImage(FlipVertically(m_lpImage)) != 0;
}

namespace
{

// A quarter turn of N-byte pixels in square tiles, so that both the rows read and the rows
// written stay in the cache; each pixel is one fixed-size copy.
template <size_t N, bool bDirection1>
void TurnQuarter(const unsigned char* in, unsigned char* out, uint32_t W, uint32_t H)
{
    // The last tile of a row or column may be smaller: a width of 70 is handled as 0 to 31, 32 to
    // 63 and 64 to 69.
    constexpr uint32_t kTile = 32;
    for (uint32_t y0 = 0; y0 < W; y0 += kTile)
        for (uint32_t x0 = 0; x0 < H; x0 += kTile)
        {
            const uint32_t y1 = std::min(y0 + kTile, W), x1 = std::min(x0 + kTile, H);
            for (uint32_t y = y0; y < y1; ++y)
            {
                // The output is H pixels wide and W high, so H is its row stride.
                unsigned char* row = out + static_cast<size_t>(y) * H * N;
                for (uint32_t x = x0; x < x1; ++x)
                {
                    // Target (x, y) comes from column y, row H-1-x turning one way, or from
                    // column W-1-y, row x the other.
                    const size_t column = bDirection1 ? y : W - 1 - y, line = bDirection1 ? H - 1 - x : x;
                    std::memcpy(row + static_cast<size_t>(x) * N, in + (line * W + column) * N, N);
                }
            }
        }
}

} // namespace

// Direction 1 turns one way and every other value the opposite way. Width and height swap in the
// result.
unsigned char* MCImage::Rotate90Degrees(unsigned char* lpImage, int direction)
{
    if (!lpImage || !SupportedDepth(GetImageBitCount(lpImage)))
        return nullptr;
    uint32_t W = GetWidth(lpImage), H = GetHeight(lpImage);
    unsigned char* lpNew = CreateLike(lpImage, H, W);
    if (!lpNew)
        return nullptr;
    const unsigned char* in = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    const bool b1 = direction == 1;
    // Pixel size and direction are chosen once here as template arguments, so the inner loop has
    // no branch on either. The depth check above leaves only 4 bytes for the default case.
    switch (GetImageBitCount(lpImage) / 8)
    {
        case 1: (b1 ? TurnQuarter<1, true> : TurnQuarter<1, false>)(in, out, W, H); break;
        case 2: (b1 ? TurnQuarter<2, true> : TurnQuarter<2, false>)(in, out, W, H); break;
        case 3: (b1 ? TurnQuarter<3, true> : TurnQuarter<3, false>)(in, out, W, H); break;
        default: (b1 ? TurnQuarter<4, true> : TurnQuarter<4, false>)(in, out, W, H); break;
    }
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

bool MCImage::Rotate90Degrees(int direction)
{
    return ReplaceImage(Rotate90Degrees(m_lpImage, direction)) != 0;
}

// The half turn reads both axes backwards, so target (0, 0) comes from the last pixel of the last
// row.
unsigned char* MCImage::Rotate180Degrees(unsigned char* lpImage)
{
    if (!lpImage || !SupportedDepth(GetImageBitCount(lpImage)))
        return nullptr;
    uint32_t W = GetWidth(lpImage), H = GetHeight(lpImage);
    unsigned char* lpNew = CreateLike(lpImage, W, H);
    if (!lpNew)
        return nullptr;
    size_t bytes = GetImageBitCount(lpImage) / 8;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            std::memcpy(PixelAt(lpNew, x, y), PixelAt(lpImage, W - 1 - x, H - 1 - y), bytes);
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

bool MCImage::Rotate180Degrees()
{
    return ReplaceImage(Rotate180Degrees(m_lpImage)) != 0;
}
