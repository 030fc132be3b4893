/*
 * Builds, copies, replaces and frees image blocks, each one contiguous piece of memory with a
 * 42-byte header, an optional palette and the pixel rows. Sizes pass through BlockSize, whose 0
 * means refused; AllocateBlock then gets the memory and DescribeBlock writes the fields from which
 * the accessors later find the pixels. Constructors and the Create functions add mode, window and
 * value range on top. An MCImage owns one block at a time: ReplaceImage swaps it, the destructor
 * releases it, and FreeBlock decides between a frame arena and free.
 */
#include "image/MCImage.h"

#include "image/MCImagePrivate.h"

#include "dicom/CFrameArena.h"

#include <mutex>

using namespace mcimage;

// One byte for each of the 256 x 256 x 256 colours, so 16 MB of static storage that reads as zero
// until the table has been built.
unsigned char MCImage::m_Gray[16777216];
bool MCImage::m_bFGray = false;

namespace
{

std::once_flag g_grayOnce;

void BuildGrayTable()
{
    // The blue products are the same for every red and green: worked out once. Each entry is
    // (red x 0.299 + green x 0.587) + blue x 0.114 + 0.5 in double precision, truncated; the
    // largest is 255.5, so no entry needs clamping.
    double blueTerm[256];
    for (int blue = 0; blue < 256; ++blue)
        blueTerm[blue] = blue * 0.114;
    unsigned char* out = MCImage::m_Gray;
    for (int red = 0; red < 256; ++red)
        for (int green = 0; green < 256; ++green)
        {
            const double rg = red * 0.299 + green * 0.587;
            for (int blue = 0; blue < 256; ++blue)
                *out++ = static_cast<unsigned char>(static_cast<int>(rg + blueTerm[blue] + 0.5));
        }
    // Set last, so the flag does not turn true while entries are still missing.
    MCImage::m_bFGray = true;
}

} // namespace

// Built once per process; afterwards read-only, so any thread may read it.
void MCImage::GreateGrayArray()
{
    // A thread that arrives while another one is building waits here, so on return the table is
    // complete for every caller.
    std::call_once(g_grayOnce, BuildGrayTable);
}

namespace mcimage
{

// Returns the bytes a whole block needs, or 0 when it is refused. The 0 is unambiguous: even a 0 x
// 0 image needs its 42 header bytes, so such an image is accepted.
uint64_t BlockSize(uint64_t width, uint64_t height, unsigned int bitsPerPixel, uint64_t paletteCount)
{
    // Tested before multiplying: with both sides at most 2^20 the product is at most 2^40, which
    // leaves room for the bytes per pixel in 64 bits. Larger sides could wrap round to a small
    // total that passes the later test.
    if (width > MCImage::MAX_DIMENSION || height > MCImage::MAX_DIMENSION || paletteCount > 0xFFFFFFFFull)
        return 0;
    // A 512 x 512 image at 16 bits without palette gives 42 + 524288 = 524330.
    uint64_t total = InfoSize(bitsPerPixel, paletteCount) + width * height * (bitsPerPixel / 8);
    // Sizes live in 32-bit header fields and callers index pixels with int.
    if (total > 0x7FFFFFFFull)
        return 0;
    return total;
}

// Returns a heap block with its size fields filled in and the other header fields zero, or null
// when the size is refused or memory runs out. With bZeroPixels false the samples are
// indeterminate until the caller has written them.
unsigned char* AllocateBlock(uint64_t width, uint64_t height, unsigned int bitsPerPixel, uint64_t paletteCount,
                             bool bZeroPixels)
{
    uint64_t total = BlockSize(width, height, bitsPerPixel, paletteCount);
    if (total == 0)
        return nullptr;
    unsigned char* lpImage;
    if (bZeroPixels)
        lpImage = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(total)));
    else
    {
        lpImage = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total)));
        // Header and palette are cleared even when the pixels are not: DescribeBlock writes just
        // the size, depth and palette count, so mode, flags, window and range would otherwise hold
        // leftovers.
        if (lpImage)
            std::memset(lpImage, 0, static_cast<size_t>(InfoSize(bitsPerPixel, paletteCount)));
    }
    if (!lpImage)
        return nullptr;
    return DescribeBlock(lpImage, width, height, bitsPerPixel, paletteCount);
}

// Expects sizes that BlockSize has accepted, since the casts to 32 bits do no check of their own,
// and a header that is already zeroed. Returns the same pointer, so that calls can be chained.
unsigned char* DescribeBlock(unsigned char* lpImage, uint64_t width, uint64_t height, unsigned int bitsPerPixel,
                             uint64_t paletteCount)
{
    _MIMAGEHEADER* h = Header(lpImage);
    h->nWidth = static_cast<uint32_t>(width);
    h->nHeight = static_cast<uint32_t>(height);
    h->nBitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
    // Pixel bytes only, without header and palette: 640 x 480 at 24 bits gives 921600.
    h->nDataSize = static_cast<uint32_t>(width * height * (bitsPerPixel / 8));
    h->nPaletteSize = static_cast<uint32_t>(paletteCount);
    return lpImage;
}

// Makes entry i the grey (i, i, i), so that an 8-bit sample is its own brightness. The palette
// must have room for 256 entries.
void SetGrayRamp(tagINVRGBQUAD* palette)
{
    for (int i = 0; i < 256; ++i)
        palette[i] = tagINVRGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
}

// Returns a new block of the given size in the source's format, with zero pixels, for code that
// computes a changed version of an image. The caller owns it; null means an unsupported depth, a
// refused size or no memory.
unsigned char* CreateLike(unsigned char* lpSource, unsigned int width, unsigned int height)
{
    const _MIMAGEHEADER* s = Header(lpSource);
    unsigned char* lpNew = nullptr;
    switch (s->nBitsPerPixel)
    {
        case 8:
            lpNew = MCImage::Create8BitEmptyImage(width, height);
            if (lpNew)
                std::memcpy(lpNew + 42, lpSource + 42, 1024);
            break;
        case 16:
            // The palette count has to go into the allocation because it moves the pixels of a
            // 16-bit block: 256 entries push them from byte 42 to byte 1066.
            lpNew = AllocateBlock(width, height, 16, s->nPaletteSize);
            if (lpNew)
            {
                std::memcpy(lpNew + 42, lpSource + 42, 4 * static_cast<size_t>(s->nPaletteSize));
                Header(lpNew)->bSigned = s->bSigned;
                Header(lpNew)->bMonochrome1 = s->bMonochrome1;
            }
            break;
        case 24: lpNew = MCImage::Create24BitEmptyImage(width, height); break;
        case 32:
            // Grey and colour blocks both use 4 bytes a pixel, so the mode alone tells one 32-bit
            // sample from four channel bytes.
            if (s->nFileMode == MCImage::MODE_GRAY32)
            {
                lpNew = MCImage::Create32BitMonoEmptyImage(width, height);
                if (lpNew)
                {
                    Header(lpNew)->bSigned = s->bSigned;
                    Header(lpNew)->bMonochrome1 = s->bMonochrome1;
                }
            }
            else
                lpNew = MCImage::Create32BitEmptyImage(width, height);
            break;
        default: return nullptr;
    }
    if (!lpNew)
        return nullptr;
    // The value range is not taken over: it stays 0 to 255 from the empty-image creators, or 0 and
    // 0 at 16 bits. A caller that needs the real range has to set it once the pixels are written.
    _MIMAGEHEADER* h = Header(lpNew);
    h->nFileMode = s->nFileMode;
    h->nPaletteSize = s->nPaletteSize;
    h->nWindowCenter = s->nWindowCenter;
    h->nWindowWidth = s->nWindowWidth;
    return lpNew;
}

} // namespace mcimage

// --- construction -------------------------------------------------------------------------

MCImage::MCImage() : m_lpImage(nullptr), m_nSize(0), m_nPalette(0)
{
    GreateGrayArray();
}

// Copies the pixels into a block of its own, together with the display palette index, which lives
// in the object and not in the block. An empty source gives an empty image.
MCImage::MCImage(MCImage* lpImage) : MCImage()
{
    IMAGE_ASSERT(lpImage);
    m_nPalette = lpImage->m_nPalette;
    if (lpImage->m_lpImage)
    {
        m_lpImage = CopyImage(lpImage->m_lpImage, m_nSize);
        if (!m_lpImage)
            m_nSize = 0;
    }
}

// Adopts the block without copying it. The destructor will release it, so it must come from
// malloc, calloc or a frame arena, and the caller must not free it afterwards.
MCImage::MCImage(_MIMAGEHEADER* lpImage) : MCImage()
{
    IMAGE_ASSERT(lpImage);
    m_lpImage = reinterpret_cast<unsigned char*>(lpImage);
    m_nSize = GetImageSize(m_lpImage);
}

// Copies tightly packed samples of the given depth; a null buffer leaves them zero. The mode stays
// MODE_NONE, so IsColorImage reports a 16-bit block made here as grey and a 24-bit or 32-bit one
// as colour.
MCImage::MCImage(unsigned char* lpBuffer, unsigned int width, unsigned int height, unsigned char bitsPerPixel,
                 bool bSigned, int minimum, int maximum, int windowCenter, unsigned int windowWidth)
    : MCImage()
{
    unsigned int paletteCount = bitsPerPixel == 8 ? 1024 : 0;
    m_nSize = static_cast<unsigned int>(BlockSize(width, height, bitsPerPixel, 0));
    // The palette count field of an 8-bit block does not move its pixels.
    m_lpImage = AllocateBlock(width, height, bitsPerPixel, 0);
    if (!m_lpImage)
        return;
    _MIMAGEHEADER* h = Header(m_lpImage);
    h->nPaletteSize = paletteCount;
    h->bSigned = bSigned ? 1 : 0;
    h->nMinValue = minimum;
    h->nMaxValue = maximum;
    h->nWindowCenter = windowCenter;
    h->nWindowWidth = windowWidth;
    // Samples of 8 bits are palette indexes, and the freshly zeroed palette would make them all
    // black.
    if (bitsPerPixel == 8)
        SetGrayRamp(GetImagePalette(m_lpImage));
    if (lpBuffer)
        std::memcpy(GetImageBits(m_lpImage), lpBuffer, h->nDataSize);
    // A range of 0 and 0 stands for "not known" and starts a scan of the pixels, so this must
    // follow the copy.
    if (minimum == 0 && maximum == 0)
        CalculateMinMaxValues(m_lpImage);
}

// Stores the range just as given: unlike the byte-buffer constructor, it does not scan the pixels
// when both ends are 0.
MCImage::MCImage(unsigned int* lpBuffer, unsigned int width, unsigned int height, bool bSigned, int minimum,
                 int maximum, int windowCenter, unsigned int windowWidth)
    : MCImage()
{
    m_nSize = static_cast<unsigned int>(BlockSize(width, height, 32, 0));
    m_lpImage = AllocateBlock(width, height, 32, 0);
    if (!m_lpImage)
        return;
    _MIMAGEHEADER* h = Header(m_lpImage);
    // Without this mode the block would count as colour, since IsColorImage takes a 32-bit block
    // in any other mode for RGBA.
    h->nFileMode = MODE_GRAY32;
    h->bSigned = bSigned ? 1 : 0;
    h->nMinValue = minimum;
    h->nMaxValue = maximum;
    h->nWindowCenter = windowCenter;
    h->nWindowWidth = windowWidth;
    if (lpBuffer)
        std::memcpy(GetImageBits(m_lpImage), lpBuffer, h->nDataSize);
}

// Interleaves three separate planes, each of which must hold width * height bytes: pixel i ends up
// at bytes 3i, 3i + 1 and 3i + 2 of the pixel data.
MCImage::MCImage(unsigned char* lpRed, unsigned char* lpGreen, unsigned char* lpBlue, unsigned int width,
                 unsigned int height, int windowCenter, unsigned int windowWidth)
    : MCImage()
{
    IMAGE_ASSERT(lpRed);
    IMAGE_ASSERT(lpGreen);
    IMAGE_ASSERT(lpBlue);
    m_nSize = static_cast<unsigned int>(BlockSize(width, height, 24, 0));
    m_lpImage = AllocateBlock(width, height, 24, 0);
    if (!m_lpImage)
        return;
    _MIMAGEHEADER* h = Header(m_lpImage);
    h->nFileMode = MODE_RGB24;
    h->nWindowCenter = windowCenter;
    h->nWindowWidth = windowWidth;
    unsigned char* out = GetImageBits(m_lpImage);
    size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i)
    {
        *out++ = lpRed[i];
        *out++ = lpGreen[i];
        *out++ = lpBlue[i];
    }
}

// Copies 16-bit samples and builds the palette from three separate channel arrays of paletteCount
// bytes each. With a count of 0 the arrays are not read and the image is plain grey.
MCImage::MCImage(short* lpBuffer, unsigned int width, unsigned int height, bool bSigned, unsigned int paletteCount,
                 unsigned char* lpRedPalette, unsigned char* lpGreenPalette, unsigned char* lpBluePalette)
    : MCImage()
{
    IMAGE_ASSERT(lpBuffer);
    if (paletteCount)
    {
        IMAGE_ASSERT(lpRedPalette);
        IMAGE_ASSERT(lpGreenPalette);
        IMAGE_ASSERT(lpBluePalette);
    }
    m_nSize = static_cast<unsigned int>(BlockSize(width, height, 16, paletteCount));
    m_lpImage = AllocateBlock(width, height, 16, paletteCount);
    if (!m_lpImage)
        return;
    _MIMAGEHEADER* h = Header(m_lpImage);
    h->nFileMode = paletteCount ? MODE_PALETTE16 : MODE_GRAY16;
    h->bSigned = bSigned ? 1 : 0;
    tagINVRGBQUAD* palette = GetImagePalette(m_lpImage);
    for (unsigned int i = 0; i < paletteCount; ++i)
        palette[i] = tagINVRGBQUAD{lpRedPalette[i], lpGreenPalette[i], lpBluePalette[i], 0};
    // GetImageBits relies on the palette count that AllocateBlock has stored, so the samples land
    // behind the palette and do not overwrite it.
    std::memcpy(GetImageBits(m_lpImage), lpBuffer, h->nDataSize);
}

MCImage::MCImage(short* lpBuffer, bool bSigned, unsigned int width, unsigned int height, int minimum, int maximum,
                 int windowCenter, unsigned int windowWidth)
    : MCImage()
{
    IMAGE_ASSERT(lpBuffer);
    m_nSize = static_cast<unsigned int>(BlockSize(width, height, 16, 0));
    m_lpImage = AllocateBlock(width, height, 16, 0);
    if (!m_lpImage)
        return;
    _MIMAGEHEADER* h = Header(m_lpImage);
    h->nFileMode = MODE_GRAY16;
    h->bSigned = bSigned ? 1 : 0;
    h->nMinValue = minimum;
    h->nMaxValue = maximum;
    h->nWindowCenter = windowCenter;
    h->nWindowWidth = windowWidth;
    std::memcpy(GetImageBits(m_lpImage), lpBuffer, h->nDataSize);
}

namespace
{

// An image's own block: from the heap, or from a frame arena (CreateImageToFill).
void FreeBlock(unsigned char* lpImage)
{
    // The arena is asked first, because a block that it takes back must not reach free as well.
    if (lpImage != nullptr && !CFrameArena::Give(lpImage))
        std::free(lpImage);
}

} // namespace

MCImage::~MCImage()
{
    FreeBlock(m_lpImage);
}

// Takes ownership of lpNew and returns its size; null leaves the image empty with size 0. The old
// block goes first, so lpNew must not be the current block or point into it.
unsigned int MCImage::ReplaceImage(unsigned char* lpNew)
{
    FreeBlock(m_lpImage);
    m_lpImage = lpNew;
    m_nSize = GetImageSize(lpNew);
    return m_nSize;
}

// Returns 0 for null and leaves the old block and its size as they were, so a failed operation
// does not cost the caller the image.
unsigned int MCImage::ReplaceIfValid(unsigned char* lpNew)
{
    if (!lpNew)
        return 0;
    return ReplaceImage(lpNew);
}

// --- empty images ---------------------------------------------------------------------

namespace
{

// Gives the block a window and a value range that both cover 0 to 255: centre 128 with width 256.
// Grey 32-bit blocks start with the same values, which then say nothing about samples written
// later.
unsigned char* EmptyWithWindow(unsigned int width, unsigned int height, unsigned int bitsPerPixel, unsigned int mode,
                               bool bZeroPixels = true)
{
    unsigned char* lpImage = AllocateBlock(width, height, bitsPerPixel, 0, bZeroPixels);
    if (!lpImage)
        return nullptr;
    _MIMAGEHEADER* h = Header(lpImage);
    h->nFileMode = mode;
    h->nWindowCenter = 128;
    h->nWindowWidth = 256;
    h->nMinValue = 0;
    h->nMaxValue = 255;
    return lpImage;
}

} // namespace

namespace mcimage
{

// Passes a palette count of 0 because an 8-bit block has its 256 entries in any case; the field is
// filled in afterwards. The ramp is written even if the pixels are left unset.
unsigned char* Create8BitImage(unsigned int width, unsigned int height, bool bZeroPixels)
{
    unsigned char* lpImage = EmptyWithWindow(width, height, 8, MCImage::MODE_NONE, bZeroPixels);
    if (!lpImage)
        return nullptr;
    Header(lpImage)->nPaletteSize = 256;
    SetGrayRamp(MCImage::GetImagePalette(lpImage));
    return lpImage;
}

} // namespace mcimage

unsigned char* MCImage::Create8BitEmptyImage(unsigned int width, unsigned int height)
{
    return Create8BitImage(width, height, true);
}

// Leaves window and value range at 0, unlike the other depths, whatever fill is.
unsigned char* MCImage::Create16BitEmptyImage(unsigned int width, unsigned int height, int fill)
{
    unsigned char* lpImage = AllocateBlock(width, height, 16, 0);
    if (!lpImage)
        return nullptr;
    Header(lpImage)->nFileMode = MODE_GRAY16;
    if (fill)
    {
        unsigned char* p = lpImage + 42;
        size_t count = static_cast<size_t>(width) * height;
        // Only the low 16 bits of fill are kept, so -1 is stored as 0xFFFF and 65537 as 1. Without
        // a palette the samples start right behind the header, at byte 42.
        for (size_t i = 0; i < count; ++i)
            Store16(p + 2 * i, static_cast<uint16_t>(fill));
    }
    return lpImage;
}

unsigned char* MCImage::Create24BitEmptyImage(unsigned int width, unsigned int height)
{
    return EmptyWithWindow(width, height, 24, MODE_RGB24);
}

unsigned char* MCImage::Create32BitEmptyImage(unsigned int width, unsigned int height)
{
    return EmptyWithWindow(width, height, 32, MODE_RGBA32);
}

unsigned char* MCImage::Create32BitMonoEmptyImage(unsigned int width, unsigned int height)
{
    return EmptyWithWindow(width, height, 32, MODE_GRAY32);
}

// Uses fill at 16 bits only; the other depths start at zero. A 32-bit request gives colour, not
// grey.
MCImage* MCImage::CreateEmptyImage(unsigned int width, unsigned int height, unsigned char bitsPerPixel, int fill)
{
    unsigned char* lpImage = nullptr;
    switch (bitsPerPixel)
    {
        case 8: lpImage = Create8BitEmptyImage(width, height); break;
        case 16: lpImage = Create16BitEmptyImage(width, height, fill); break;
        case 24: lpImage = Create24BitEmptyImage(width, height); break;
        case 32: lpImage = Create32BitEmptyImage(width, height); break;
        default: return nullptr;
    }
    if (!lpImage)
        return nullptr;
    return new MCImage(reinterpret_cast<_MIMAGEHEADER*>(lpImage));
}

// Sets the same header fields as CreateEmptyImage, so the two differ only in the samples. Reading
// one before it has been written gives an arbitrary value.
MCImage* MCImage::CreateImageToFill(unsigned int width, unsigned int height, unsigned char bitsPerPixel)
{
    unsigned char* lpImage = nullptr;
    switch (bitsPerPixel)
    {
        case 8: lpImage = Create8BitImage(width, height, false); break;
        case 16:
            lpImage = AllocateBlock(width, height, 16, 0, false);
            if (lpImage)
                Header(lpImage)->nFileMode = MODE_GRAY16;
            break;
        case 24: lpImage = EmptyWithWindow(width, height, 24, MODE_RGB24, false); break;
        case 32: lpImage = EmptyWithWindow(width, height, 32, MODE_RGBA32, false); break;
        default: return nullptr;
    }
    return lpImage ? new MCImage(reinterpret_cast<_MIMAGEHEADER*>(lpImage)) : nullptr;
}

MCImage* MCImage::CreateImageToFill(unsigned int width, unsigned int height, CFrameArena* lpArena)
{
    const uint64_t total = BlockSize(width, height, 16, 0);
    unsigned char* lpImage = lpArena != nullptr && total != 0 ? lpArena->Take(static_cast<size_t>(total)) : nullptr;
    // Reached without an arena, when it gives no block, and for a refused size; in the last case
    // the heap version refuses as well and returns null.
    if (lpImage == nullptr)
        return CreateImageToFill(width, height, 16);
    // Clears the header that DescribeBlock then fills only in part; the samples behind it keep
    // whatever the memory held.
    std::memset(lpImage, 0, static_cast<size_t>(InfoSize(16, 0)));
    Header(DescribeBlock(lpImage, width, height, 16, 0))->nFileMode = MODE_GRAY16;
    return new MCImage(reinterpret_cast<_MIMAGEHEADER*>(lpImage));
}

// Returns a raw block with this image's size, depth, flags, window and range but none of its
// pixels. The caller owns it, and the image itself is unchanged.
unsigned char* MCImage::CreateEmptyImage()
{
    if (!m_lpImage)
        return nullptr;
    const _MIMAGEHEADER* s = Header(m_lpImage);
    // A 16-bit palette source gets a grey block: the new block carries no palette.
    bool paletted16 = s->nBitsPerPixel == 16 && s->nPaletteSize != 0;
    unsigned char* lpImage = AllocateBlock(s->nWidth, s->nHeight, s->nBitsPerPixel, 0);
    if (!lpImage)
        return nullptr;
    std::memcpy(lpImage, m_lpImage, 42);
    if (paletted16)
    {
        // The copied header still counts the source's palette. Left at 256, GetImageBits would
        // skip 1024 bytes that this block does not have and run past its end.
        Header(lpImage)->nPaletteSize = 0;
        Header(lpImage)->nFileMode = MODE_GRAY16;
    }
    return lpImage;
}

// --- copies -----------------------------------------------------------------------------

unsigned char* MCImage::CopyImage()
{
    return CopyImage(m_lpImage);
}

unsigned char* MCImage::CopyImage(unsigned int& size)
{
    return CopyImage(m_lpImage, size);
}

unsigned char* MCImage::CopyImage(unsigned char* lpImage)
{
    unsigned int size = 0;
    return CopyImage(lpImage, size);
}

// Takes the length from the header, so lpImage must be a complete block. The copy comes from
// malloc even if the source lies in an arena, and the caller frees it. On failure size is 0.
unsigned char* MCImage::CopyImage(unsigned char* lpImage, unsigned int& size)
{
    size = 0;
    if (!lpImage)
        return nullptr;
    unsigned int total = GetImageSize(lpImage);
    unsigned char* lpCopy = static_cast<unsigned char*>(std::malloc(total));
    if (!lpCopy)
        return nullptr;
    std::memcpy(lpCopy, lpImage, total);
    size = total;
    return lpCopy;
}

unsigned int MCImage::CreateImage(unsigned char* lpImage)
{
    // Copy before freeing, so that the own block may be passed as well.
    unsigned char* lpCopy = CopyImage(lpImage);
    // With a null source, or when the copy fails, this leaves the image empty and returns 0; the
    // old block is not kept.
    return ReplaceImage(lpCopy);
}

// --- accessors ---------------------------------------------------------------------------

unsigned int MCImage::GetWidth(unsigned char* lpImage)
{
    return lpImage ? Header(lpImage)->nWidth : 0;
}

unsigned int MCImage::GetHeight(unsigned char* lpImage)
{
    return lpImage ? Header(lpImage)->nHeight : 0;
}

unsigned int MCImage::GetImageBitCount(unsigned char* lpImage)
{
    return lpImage ? Header(lpImage)->nBitsPerPixel : 0;
}

// Rows are not padded, so this is also the distance between two rows: 100 pixels at 24 bits give
// 300.
unsigned int MCImage::GetLineWidth(unsigned char* lpImage)
{
    return lpImage ? Header(lpImage)->nBitsPerPixel / 8 * Header(lpImage)->nWidth : 0;
}

// Recomputed from the header on each call. A 4 x 2 block at 16 bits with 256 palette entries gives
// 42 + 1024 + 16 = 1082.
unsigned int MCImage::GetImageSize(unsigned char* lpImage)
{
    if (!lpImage)
        return 0;
    const _MIMAGEHEADER* h = Header(lpImage);
    return static_cast<unsigned int>(InfoSize(h->nBitsPerPixel, h->nPaletteSize) +
                                     static_cast<uint64_t>(h->nWidth) * h->nHeight * (h->nBitsPerPixel / 8));
}

unsigned int MCImage::GetImageInfoSize(unsigned char* lpImage)
{
    if (!lpImage)
        return 0;
    return static_cast<unsigned int>(InfoSize(Header(lpImage)->nBitsPerPixel, Header(lpImage)->nPaletteSize));
}

unsigned char* MCImage::GetImageBits(unsigned char* lpImage)
{
    return lpImage ? lpImage + GetImageInfoSize(lpImage) : nullptr;
}

// A null block returns before color is set, so the caller's variable keeps its old value.
unsigned char* MCImage::GetImageBits(unsigned char* lpImage, bool& color)
{
    if (!lpImage)
        return nullptr;
    color = IsColorImage(lpImage);
    return GetImageBits(lpImage);
}

// Meaningful only when the block has a palette: in a 16-bit block without one, the same address is
// the first sample.
tagINVRGBQUAD* MCImage::GetImagePalette(unsigned char* lpImage)
{
    return reinterpret_cast<tagINVRGBQUAD*>(lpImage + 42);
}

// Needs an existing block; there is no null test here or in GetPaletteSize, unlike in the size
// accessors.
unsigned int MCImage::GetFileMode(unsigned char* lpImage)
{
    return Header(lpImage)->nFileMode;
}

unsigned int MCImage::GetPaletteSize(unsigned char* lpImage)
{
    return Header(lpImage)->nPaletteSize;
}

bool MCImage::IsMono1(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    // Byte 9 is bMonochrome1 and byte 10, used by the sign functions, is bSigned: four bytes each
    // of width and height, then one of depth, come before them.
    return lpImage[9] != 0;
}

void MCImage::SetMono1(bool bMono1)
{
    if (m_lpImage)
        m_lpImage[9] = bMono1 ? 1 : 0;
}

void MCImage::SetMono1(unsigned char* lpImage, bool bMono1)
{
    IMAGE_ASSERT(lpImage);
    lpImage[9] = bMono1 ? 1 : 0;
}

bool MCImage::IsSigned(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    return lpImage[10] != 0;
}

void MCImage::SetSigned(bool bSigned)
{
    if (m_lpImage)
        m_lpImage[10] = bSigned ? 1 : 0;
}

void MCImage::SetSigned(unsigned char* lpImage, bool bSigned)
{
    IMAGE_ASSERT(lpImage);
    lpImage[10] = bSigned ? 1 : 0;
}

// Decides from the depth first, as each depth shows colour differently; a null block or an unknown
// depth is not colour.
bool MCImage::IsColorImage(unsigned char* lpImage)
{
    if (!lpImage)
        return false;
    const _MIMAGEHEADER* h = Header(lpImage);
    switch (h->nBitsPerPixel)
    {
        case 32: return h->nFileMode != MODE_GRAY32;
        case 24: return true;
        case 16: return h->nFileMode == MODE_PALETTE8 || h->nFileMode == MODE_PALETTE16;
        // The palette contents decide here and not the mode, so giving an 8-bit image another
        // palette can change the answer.
        case 8: return !IsGrayPalette(GetImagePalette(lpImage), 256);
        default: return false;
    }
}

// False for null, as IsColorImage is, so neither answer is the plain opposite of the other.
bool MCImage::IsMonoImage(unsigned char* lpImage)
{
    return lpImage && !IsColorImage(lpImage);
}

// True only if the palette carries colour: an 8-bit image with a grey ramp is not counted.
bool MCImage::IsPalettedImage(unsigned char* lpImage)
{
    if (!lpImage)
        return false;
    unsigned int bits = Header(lpImage)->nBitsPerPixel;
    return (bits == 8 || bits == 16) && IsColorImage(lpImage);
}

// Agrees with IsPalettedImage at 8 and 16 bits. At other depths it goes by the mode alone, where
// IsPalettedImage returns false.
bool MCImage::IsPaletteColor(unsigned char* lpImage)
{
    if (!lpImage)
        return false;
    if (Header(lpImage)->nBitsPerPixel == 8)
        return IsColorImage(lpImage);
    unsigned int mode = Header(lpImage)->nFileMode;
    return mode == MODE_PALETTE8 || mode == MODE_PALETTE16;
}
