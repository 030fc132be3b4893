/*
 * Declares the in-memory image format and the class that owns and works on it. A block can travel
 * as a bare pointer, and many operations exist twice: a member form on the object's own block and
 * a form that takes a block, mostly static. The inline members here just pass m_lpImage on to that
 * second form. Header fields drive everything: depth and palette count locate the pixels, and the
 * mode tells grey from colour at 16 and 32 bits. Raw blocks returned by the creating and copying
 * functions belong to the caller, while GetImage only lends the object's own.
 */
#pragma once

// Our image buffer, shared by codecs, filters, drawing and export. It is a single malloc block:
// a packed 42-byte header, then the palette, then the rows top to bottom with no padding.
// Code all over the tree does pointer arithmetic on it, so the layout must not change.

#include "core/Geometry.h"

#include <cstdint>

// A declaration is enough because only pointers to the arena appear below; the same goes for
// MCRegion. Code that calls their members has to include their own headers.
class CFrameArena;

class MCRegion;

#pragma pack(push, 1)
// Byte offsets with packing: width 0, height 4, depth 8, the two flags 9 and 10, mode 12, planar
// 16, data size 18, window 22 and 26, value range 30 and 34, palette count 38. Some code reads the
// flags by offset, so moving a field breaks it without a compile error.
struct _MIMAGEHEADER
{
    // At most MAX_DIMENSION, like the height, in blocks whose size went through BlockSize.
    uint32_t nWidth;       // pixels per row
    uint32_t nHeight;      // rows
    uint8_t nBitsPerPixel; // 8, 16, 24 or 32
    // Only a flag: setting it through SetMono1 leaves the samples as they are.
    uint8_t bMonochrome1;  // 1: grey values are shown inverted
    // Changes how the same bits are read: 0xFFFF is -1 with the flag set and 65535 without it.
    uint8_t bSigned;       // 1: 16/32-bit grey samples are two's complement
    uint8_t nReserved1;
    // Zero, which is MODE_NONE, in a freshly cleared header.
    uint32_t nFileMode; // pixel mode, see MCImage::GetFileMode
    uint8_t nPlanar;    // planar configuration of colour-model blocks
    uint8_t nReserved2;
    // Width * height * bytes per pixel. The constructors use it as their copy length, whereas
    // GetImageSize works the product out again and does not read it.
    uint32_t nDataSize; // pixel bytes
    // Signed, because the window of an image with negative samples can be centred below zero.
    int32_t nWindowCenter;
    uint32_t nWindowWidth;
    // The range as last stored. Writing pixels does not update it, so code that changes samples
    // has to set or calculate it again.
    int32_t nMinValue;
    int32_t nMaxValue;
    // Each entry moves the start of a 16-bit block's pixels by 4 bytes, so the count must match
    // the space that was allocated. At 8 bits the palette has 256 entries whatever this says.
    uint32_t nPaletteSize; // palette entries of a 16-bit block
};
#pragma pack(pop)
// Without the packing, nDataSize would move from byte 18 to byte 20 for alignment and the struct
// would grow to 44 bytes, while palette and pixel code adds a literal 42.
static_assert(sizeof(_MIMAGEHEADER) == 42, "the image header is an in-memory format");

// One palette entry, red first.
struct tagINVRGBQUAD
{
    // The Windows RGBQUAD starts with blue, so casting one type to the other would swap red and
    // blue.
    uint8_t rgbRed;
    uint8_t rgbGreen;
    uint8_t rgbBlue;
    // Written as 0 by the palette constructor and by the grey ramp; it is not an alpha value
    // there.
    uint8_t rgbReserved;
};
// Makes a full palette 256 * 4 = 1024 bytes, the length that is copied for 8-bit blocks.
static_assert(sizeof(tagINVRGBQUAD) == 4, "palette entries are four bytes");

// A colour by value: lowest byte red, then green, blue, and alpha (or the whole value).
typedef uint32_t MCOLOR;

// A user palette record: a name and 256 red, green and blue values (low byte used).
struct tagCUSTOMPALETTE
{
    char szName[256];
    int32_t nRed[256];
    int32_t nGreen[256];
    int32_t nBlue[256];
};
// 256 bytes of name and three channels of 256 values at 4 bytes: 256 + 3 * 1024 = 3328. The values
// are 32 bits wide although only the low byte counts, so a channel cannot be copied straight into
// palette entries.
static_assert(sizeof(tagCUSTOMPALETTE) == 3328, "custom palette records are 3328 bytes");

// Display palettes, selected by the display palette index of an image.
extern tagINVRGBQUAD Grayscale[256];
// These tables are writable globals with one instance per process, so a change to an entry reaches
// all code that reads the table afterwards.
extern tagINVRGBQUAD Blackbody[256];
extern tagINVRGBQUAD Cardiac[256];
extern tagINVRGBQUAD Fiveramp[256];
extern tagINVRGBQUAD Flow[256];
extern tagINVRGBQUAD Fusion16[256];
extern tagINVRGBQUAD Ge_color[256];
extern tagINVRGBQUAD Grayrain[256];
extern tagINVRGBQUAD Hotiron[256];
extern tagINVRGBQUAD Nih[256];
extern tagINVRGBQUAD Spectrum[256];
extern tagINVRGBQUAD Slope[256];
extern tagINVRGBQUAD Custom[256];
extern tagCUSTOMPALETTE* g_lpCustomPalette;
extern int g_nCustomPalette;
extern int g_nCurrentPalette;

// Owns a single block, or none after default construction or a failed allocation. A constructor
// reports such a failure only through a null GetImage, so callers check that before they use the
// pixels. The object adds just the size and the display palette index; all else about the image
// travels in the block's header. Nothing here locks, so threads that share an object and change it
// must coordinate.
class MCImage
{
public:
    // Pixel modes (header word at byte 12).
    enum
    {
        // What a cleared header holds, and what 8-bit images normally carry, since their palette
        // tells grey from colour. A 32-bit block in this mode counts as colour.
        MODE_NONE = 0,
        // On a 16-bit block this means colour, just as MODE_PALETTE16 does; IsColorImage does not
        // look at it for an 8-bit block.
        MODE_PALETTE8 = 1,
        // One grey sample in 16 bits; bSigned says how to read it.
        MODE_GRAY16 = 2,
        // The samples are 16 bits wide and the palette lies between header and pixels, with
        // nPaletteSize entries.
        MODE_PALETTE16 = 3,
        // Three bytes a pixel, red first. IsColorImage does not need the mode here, as it takes
        // every 24-bit block for colour.
        MODE_RGB24 = 4,
        MODE_RGBA32 = 5,
        // The one mode in which a 32-bit pixel is a single grey sample. Any code that builds such
        // a block must set it, or the four bytes are taken for colour channels.
        MODE_GRAY32 = 6
    };

    // Largest width or height of an image; larger images are refused as failure results.
    static const uint32_t MAX_DIMENSION = 1u << 20;

    // Process-wide luminance of every 24-bit colour, index red * 65536 + green * 256 + blue.
    static unsigned char m_Gray[16777216];
    // True once m_Gray is complete. Calling GreateGrayArray is the way to be sure of the table,
    // since it builds it or waits for it.
    static bool m_bFGray;
    // May be called any number of times. Each constructor calls it, so only code that reads m_Gray
    // before an MCImage exists has to do so itself.
    static void GreateGrayArray();

    // --- construction ---------------------------------------------------------------
    MCImage();
    // A deep copy: the two images share no memory and can be changed and deleted independently.
    explicit MCImage(MCImage* image);
    // Takes the block over, so a call hands ownership to the object. The cast to _MIMAGEHEADER* is
    // what tells it apart from the sample-buffer constructors.
    explicit MCImage(_MIMAGEHEADER* lpImage);
    // The buffer is copied and stays the caller's. It must hold width * height * bitsPerPixel / 8
    // bytes; minimum and maximum both 0 ask for the range to be worked out.
    MCImage(unsigned char* lpBuffer, unsigned int width, unsigned int height, unsigned char bitsPerPixel, bool bSigned,
            int minimum, int maximum, int windowCenter, unsigned int windowWidth);
    // For grey samples of 32 bits; the pixels are copied and bSigned says how to read them.
    MCImage(unsigned int* lpBuffer, unsigned int width, unsigned int height, bool bSigned, int minimum, int maximum,
            int windowCenter, unsigned int windowWidth);
    // For colour stored as three separate planes. None of the pointers may be null; the result has
    // 24 bits a pixel.
    MCImage(unsigned char* lpRed, unsigned char* lpGreen, unsigned char* lpBlue, unsigned int width,
            unsigned int height, int windowCenter, unsigned int windowWidth);
    // For samples that index a palette. With paletteCount 0 the three palette pointers may be
    // null.
    MCImage(short* lpBuffer, unsigned int width, unsigned int height, bool bSigned, unsigned int paletteCount,
            unsigned char* lpRedPalette, unsigned char* lpGreenPalette, unsigned char* lpBluePalette);
    // For plain grey samples of 16 bits. The flag comes second here and fourth in the palette
    // constructor; that order separates two calls that both have eight arguments, so keep to it
    // exactly.
    MCImage(short* lpBuffer, bool bSigned, unsigned int width, unsigned int height, int minimum, int maximum,
            int windowCenter, unsigned int windowWidth);
    // Virtual, so that deleting a derived image through an MCImage pointer also runs the derived
    // destructor.
    virtual ~MCImage();

    // A member-by-member copy would leave two objects releasing the same block. Use the
    // constructor that takes an MCImage pointer where a second image is wanted.
    MCImage(const MCImage&) = delete;
    MCImage& operator=(const MCImage&) = delete;

    // --- empty images ---------------------------------------------------------------
    // Raw blocks come from calloc and are freed with free(); the MCImage form is new and the caller
    // deletes it. Null when the size does not fit or memory runs out.
    static unsigned char* Create8BitEmptyImage(unsigned int width, unsigned int height);
    // Fill goes into each sample, cut to its low 16 bits; 0 costs nothing extra because the block
    // is already cleared.
    static unsigned char* Create16BitEmptyImage(unsigned int width, unsigned int height, int fill);
    static unsigned char* Create24BitEmptyImage(unsigned int width, unsigned int height);
    static unsigned char* Create32BitEmptyImage(unsigned int width, unsigned int height);
    // The same memory layout as the 32-bit colour form; only the mode in the header differs.
    static unsigned char* Create32BitMonoEmptyImage(unsigned int width, unsigned int height);
    // Accepts depths of 8, 16, 24 and 32; any other returns null. The grey 32-bit form cannot be
    // had this way.
    static MCImage* CreateEmptyImage(unsigned int width, unsigned int height, unsigned char bitsPerPixel, int fill);
    // The same image with its samples left as the allocator gives them, for a caller that writes
    // every one: memory the allocator gives again is not zeroed first.
    static MCImage* CreateImageToFill(unsigned int width, unsigned int height, unsigned char bitsPerPixel);
    // A 16-bit grey image to fill whose block comes from lpArena while it has room (from the
    // heap otherwise); the image gives the block back to its arena when it goes.
    static MCImage* CreateImageToFill(unsigned int width, unsigned int height, CFrameArena* lpArena);
    // Unlike the other forms it takes its shape from this image and returns a raw block, not an
    // MCImage, so the caller frees it.
    unsigned char* CreateEmptyImage();

    // --- copies and the own block ---------------------------------------------------
    unsigned char* CopyImage();
    // The size comes back through the reference and is 0 when there is nothing to copy or memory
    // runs out.
    unsigned char* CopyImage(unsigned int& size);
    static unsigned char* CopyImage(unsigned char* lpImage);
    static unsigned char* CopyImage(unsigned char* lpImage, unsigned int& size);
    // Stores a copy of lpImage, which stays the caller's, and returns the new size in bytes; 0
    // means that the image is now empty.
    unsigned int CreateImage(unsigned char* lpImage);
    // Lends the own block: the caller must not free it, and the pointer is dead once the block is
    // replaced or the image is deleted. Use CopyImage for one that has to last longer.
    unsigned char* GetImage() { return m_lpImage; }
    // The header sits at the front of the block, so its address and the block's are the same.
    unsigned char* GetImageHeader() { return m_lpImage; }
    static unsigned char* GetImageHeader(unsigned char* lpImage) { return lpImage; }

    // --- accessors ------------------------------------------------------------------
    unsigned int GetWidth() { return GetWidth(m_lpImage); }
    static unsigned int GetWidth(unsigned char* lpImage);
    unsigned int GetHeight() { return GetHeight(m_lpImage); }
    static unsigned int GetHeight(unsigned char* lpImage);
    unsigned int GetImageBitCount() { return GetImageBitCount(m_lpImage); }
    static unsigned int GetImageBitCount(unsigned char* lpImage);
    unsigned int GetLineWidth() { return GetLineWidth(m_lpImage); }
    static unsigned int GetLineWidth(unsigned char* lpImage);
    unsigned int GetImageSize() { return GetImageSize(m_lpImage); }
    static unsigned int GetImageSize(unsigned char* lpImage);
    unsigned int GetImageInfoSize() { return GetImageInfoSize(m_lpImage); }
    // Header plus palette, and thus the offset of the first pixel; GetImageInfoHeaderSize leaves
    // the palette out.
    static unsigned int GetImageInfoSize(unsigned char* lpImage);
    unsigned int GetImageInfoHeaderSize() { return m_lpImage ? 42 : 0; }
    static unsigned int GetImageInfoHeaderSize(unsigned char* lpImage) { return lpImage ? 42 : 0; }
    unsigned char* GetImageBits() { return GetImageBits(m_lpImage); }
    // Finds the pixels through depth and palette count, so both must be right in the header before
    // the first call.
    static unsigned char* GetImageBits(unsigned char* lpImage);
    unsigned char* GetImageBits(bool& color) { return GetImageBits(m_lpImage, color); }
    static unsigned char* GetImageBits(unsigned char* lpImage, bool& color);
    tagINVRGBQUAD* GetImagePalette() { return GetImagePalette(m_lpImage); }
    // The pointer leads into the block itself, so writing through it changes the image's palette
    // at once.
    static tagINVRGBQUAD* GetImagePalette(unsigned char* lpImage);
    unsigned int GetFileMode() { return GetFileMode(m_lpImage); }
    static unsigned int GetFileMode(unsigned char* lpImage);
    unsigned int GetPaletteSize() { return GetPaletteSize(m_lpImage); }
    static unsigned int GetPaletteSize(unsigned char* lpImage);

    // The member forms of both flag tests answer false for an empty image, while the static forms
    // require a block.
    bool IsMonochrome1() { return m_lpImage && m_lpImage[9] != 0; }
    bool IsMono1() { return IsMonochrome1(); }
    static bool IsMono1(unsigned char* lpImage);
    void SetMono1(bool bMono1);
    static void SetMono1(unsigned char* lpImage, bool bMono1);
    bool IsSigned() { return m_lpImage && m_lpImage[10] != 0; }
    static bool IsSigned(unsigned char* lpImage);
    void SetSigned(bool bSigned);
    static void SetSigned(unsigned char* lpImage, bool bSigned);

    bool IsColorImage() { return IsColorImage(m_lpImage); }
    // At 8 bits this has the whole palette examined, so a loop over pixels should keep the answer
    // in a variable.
    static bool IsColorImage(unsigned char* lpImage);
    bool IsMonoImage() { return IsMonoImage(m_lpImage); }
    static bool IsMonoImage(unsigned char* lpImage);
    bool IsPalettedImage() { return IsPalettedImage(m_lpImage); }
    static bool IsPalettedImage(unsigned char* lpImage);
    bool IsPaletteColor() { return IsPaletteColor(m_lpImage); }
    static bool IsPaletteColor(unsigned char* lpImage);

    // Returns the index of the display palette, not palette entries; the overloads with arguments
    // deal with those.
    int GetPalette() { return m_nPalette; }
    // Stores the index and nothing else. It is not part of the block, so a raw copy of the block
    // does not carry it, and an image that adopts a block starts at 0.
    void SetPalette(int palette) { m_nPalette = palette; }

    // --- value range and window -------------------------------------------------------
    void CalculateMinMaxValues() { CalculateMinMaxValues(m_lpImage); }
    static void CalculateMinMaxValues(unsigned char* lpImage);
    // The range CalculateMinMaxValues stores for a grey image whose samples were found to lie
    // between minimum and maximum, for callers that scan them while writing them.
    void SetScannedRange(int64_t minimum, int64_t maximum) { SetScannedRange(m_lpImage, minimum, maximum); }
    // The 64-bit parameters can hold the ends of both kinds of 32-bit sample, from -2147483648 up
    // to 4294967295.
    static void SetScannedRange(unsigned char* lpImage, int64_t minimum, int64_t maximum);
    int GetMinValue() { return GetMinValue(m_lpImage); }
    static int GetMinValue(unsigned char* lpImage);
    int GetMaxValue() { return GetMaxValue(m_lpImage); }
    static int GetMaxValue(unsigned char* lpImage);
    void SetMinValue(int value) { SetMinValue(m_lpImage, value); }
    static void SetMinValue(unsigned char* lpImage, int value);
    void SetMaxValue(int value) { SetMaxValue(m_lpImage, value); }
    static void SetMaxValue(unsigned char* lpImage, int value);
    void SetWindow(int center, unsigned int width) { SetWindow(m_lpImage, center, width); }
    static void SetWindow(unsigned char* lpImage, int center, unsigned int width);
    int GetWindowCenter() { return GetWindowCenter(m_lpImage); }
    static int GetWindowCenter(unsigned char* lpImage);
    unsigned int GetWindowWidth() { return GetWindowWidth(m_lpImage); }
    static unsigned int GetWindowWidth(unsigned char* lpImage);
    void CalculateWindow() { CalculateWindow(m_lpImage); }
    static void CalculateWindow(unsigned char* lpImage);
    int GetMaxWindowCenter() { return GetMaxWindowCenter(m_lpImage); }
    static int GetMaxWindowCenter(unsigned char* lpImage);
    int GetMinWindowCenter() { return GetMinWindowCenter(m_lpImage); }
    static int GetMinWindowCenter(unsigned char* lpImage);
    unsigned int GetMaxWindowWidth() { return GetMaxWindowWidth(m_lpImage); }
    static unsigned int GetMaxWindowWidth(unsigned char* lpImage);
    unsigned int GetMinWindowWidth() { return 1; }
    // The same for any block, even a null one: a window is at least one value wide.
    static unsigned int GetMinWindowWidth(unsigned char*) { return 1; }
    void ApplyWindow() { ApplyWindow(m_lpImage); }
    // Not static although it takes a block, so it needs an object to be called on; several
    // conversions below are alike in this.
    void ApplyWindow(unsigned char* lpImage);

    // --- bit-depth and mode conversions ---------------------------------------------------
    unsigned int ConvertTo8Bit();
    unsigned char* ConvertTo8Bit(unsigned char* lpImage);
    unsigned int ConvertTo16Bit();
    static unsigned char* ConvertTo16Bit(unsigned char* lpImage);
    // Shares its name with the plain conversion but reports success as a bool, where the form
    // without arguments returns an unsigned int.
    bool ConvertTo16Bit(int low, int high);
    unsigned int ConvertTo16BitPalette();
    unsigned char* ConvertTo16BitPalette(unsigned char* lpImage);
    unsigned int ConvertTo24Bit();
    static unsigned char* ConvertTo24Bit(unsigned char* lpImage);
    unsigned int ConvertTo32Bit();
    unsigned char* ConvertTo32Bit(unsigned char* lpImage);

    unsigned char* Convert16To8Bit(unsigned char* lpImage);
    static unsigned char* Convert8To16Bit(unsigned char* lpImage);
    static unsigned char* Convert24To16Bit(unsigned char* lpImage);
    static unsigned char* Convert32To16Bit(unsigned char* lpImage);
    static unsigned char* Convert16BitPaletteTo16Bit(unsigned char* lpImage);
    static unsigned char* Convert8To16BitPalette(unsigned char* lpImage);
    unsigned char* Convert16To16BitPalette(unsigned char* lpImage);
    static unsigned char* Convert8To24Bit(unsigned char* lpImage);
    static unsigned char* Convert16To24Bit(unsigned char* lpImage);
    static unsigned char* ConvertMono32To24Bit(unsigned char* lpImage);
    static unsigned char* Convert32To24Bit(unsigned char* lpImage);
    static unsigned char* Convert8To32Bit(unsigned char* lpImage);
    unsigned char* Convert16To32Bit(unsigned char* lpImage);
    static unsigned char* Convert24To32Bit(unsigned char* lpImage);
    // The four forwards from here on give 24-bit and 32-bit colour the same path: ColorToPalette
    // for an 8-bit target and ColorTo16BitPalette for a 16-bit one. A change to either function
    // affects both depths.
    static unsigned char* Convert24To8Bit(unsigned char* lpImage) { return ColorToPalette(lpImage); }
    static unsigned char* Convert32To8Bit(unsigned char* lpImage) { return ColorToPalette(lpImage); }
    static unsigned char* Convert24To16BitPalette(unsigned char* lpImage) { return ColorTo16BitPalette(lpImage); }
    static unsigned char* Convert32To16BitPalette(unsigned char* lpImage) { return ColorTo16BitPalette(lpImage); }
    unsigned int ConvertVideoImage();
    static unsigned char* ConvertVideo32To24Bit(unsigned char* lpImage);

    bool ConvertToMono();
    static unsigned char* ConvertToMono(unsigned char* lpImage);
    bool ConvertToMono(double red, double green, double blue);
    static unsigned char* ConvertToMono(unsigned char* lpImage, double red, double green, double blue);

    // --- colour models ----------------------------------------------------------------------
    unsigned int ConvertToRGB(char planar);
    static unsigned char* ConvertToRGB(unsigned char* lpImage, char planar);
    unsigned int ConvertToARGB(char planar);
    static unsigned char* ConvertToARGB(unsigned char* lpImage, char planar);
    unsigned int ConvertToRGBA(char planar);
    static unsigned char* ConvertToRGBA(unsigned char* lpImage, char planar);
    unsigned int ConvertToCMYK(char planar);
    static unsigned char* ConvertToCMYK(unsigned char* lpImage, char planar);
    unsigned int ConvertToYBRFull(char planar);
    static unsigned char* ConvertToYBRFull(unsigned char* lpImage, char planar);
    unsigned int ConvertToYBRICT(char planar);
    static unsigned char* ConvertToYBRICT(unsigned char* lpImage, char planar);
    unsigned int ConvertToYBRFull422(char planar);
    static unsigned char* ConvertToYBRFull422(unsigned char* lpImage, char planar);
    unsigned int ConvertToYBRPartial422(char planar);
    static unsigned char* ConvertToYBRPartial422(unsigned char* lpImage, char planar);

    unsigned int ConvertToGrayscale();
    static unsigned char* ConvertToGrayscale(unsigned char* lpImage);
    unsigned int ConvertToPalette();
    unsigned char* ConvertToPalette(unsigned char* lpImage);

    static void RGBtoHSV(unsigned char red, unsigned char green, unsigned char blue, double& hue, double& saturation,
                         double& value);
    static void HSVtoRGB(double hue, double saturation, double value, unsigned char& red, unsigned char& green,
                         unsigned char& blue);

    // --- palettes, quantisation and value edits ---------------------------------------------
    bool GetPalette(tagINVRGBQUAD* palette) { return GetPalette(m_lpImage, palette); }
    static bool GetPalette(unsigned char* lpImage, tagINVRGBQUAD* palette);
    bool GetPalette(tagINVRGBQUAD** palette, int* nPaletteSize) { return GetPalette(m_lpImage, palette, nPaletteSize); }
    static bool GetPalette(unsigned char* lpImage, tagINVRGBQUAD** palette, int* nPaletteSize);
    // With a palette and a count this works on palette entries; SetPalette with a single int only
    // selects a display palette.
    bool SetPalette(tagINVRGBQUAD* palette, int count);
    unsigned char* SetPalette(unsigned char* lpImage, tagINVRGBQUAD* palette, int count);
    static unsigned char* ColorToPalette(unsigned char* lpImage);
    static unsigned char* ColorTo16BitPalette(unsigned char* lpImage);
    void InvertColors();
    void ReplaceValue(int oldValue, int newValue) { ReplaceValue(m_lpImage, oldValue, newValue); }
    static void ReplaceValue(unsigned char* lpImage, int oldValue, int newValue);
    void SetBackgroundColor(MCOLOR color) { SetBackgroundColor(m_lpImage, color); }
    static void SetBackgroundColor(unsigned char* lpImage, MCOLOR color);

    // --- resampling ---------------------------------------------------------------------------
    static unsigned char* Resize(unsigned char* lpImage, unsigned int width, unsigned int height, int method);
    bool Resize(unsigned int width, unsigned int height, int method);
    static unsigned char* NearestNeighbour(unsigned char* lpImage, unsigned int width, unsigned int height);
    static unsigned char* BilinearInterpolation(unsigned char* lpImage, unsigned int width, unsigned int height);
    static unsigned char* BicubicInterpolation(unsigned char* lpImage, unsigned int width, unsigned int height);

    bool CreateImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method);
    unsigned char* GetImage(unsigned int width, unsigned int height, int method);
    static unsigned char* GetImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method);
    unsigned char* GetColorImage() { return GetColorImage(m_lpImage); }
    static unsigned char* GetColorImage(unsigned char* lpImage);
    unsigned char* GetColorImage(unsigned int width, unsigned int height, int method);
    static unsigned char* GetColorImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method);
    unsigned char* GetMonoImage() { return GetMonoImage(m_lpImage); }
    static unsigned char* GetMonoImage(unsigned char* lpImage);
    unsigned char* GetMonoImage(unsigned int width, unsigned int height, int method);
    static unsigned char* GetMonoImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method);
    unsigned int CreateColorImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method);
    unsigned int CreateMonoImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method);

    // --- in-memory TIFF -------------------------------------------------------------------------
    bool GetTIFFImage(unsigned char*& lpBuffer, unsigned long& size);

    // --- value-list statistics ---------------------------------------------------------------------
    static double Minimum(int* values, int count);
    static double Maximum(int* values, int count);
    static double ArithmeticMean(int* values, int count);
    static double Median(int* values, int count);
    static double GeometricMean(int* values, int count);
    static double HarmonicMean(int* values, int count);
    static double VectorLength(int* values, int count);
    static void Sort(short* values, int count);

    // --- geometry ------------------------------------------------------------------------------------
    bool Crop(_RECT rect);
    bool Crop(unsigned int x, unsigned int y, unsigned int width, unsigned int height);
    static unsigned char* Crop(unsigned char* lpImage, _RECT rect);
    static unsigned char* Crop(unsigned char* lpImage, unsigned int x, unsigned int y, unsigned int width,
                               unsigned int height);
    bool CanvasSize(unsigned int width, unsigned int height, int anchor);
    static unsigned char* CanvasSize(unsigned char* lpImage, unsigned int width, unsigned int height, int anchor);
    bool Merge(MCImage* image, unsigned int position);
    static unsigned char* Merge(unsigned char* lpImage, unsigned char* lpPasted, unsigned int position);
    bool MergeAnnotated(MCImage* annotation);
    static unsigned char* MergeAnnotated(unsigned char* lpImage, unsigned char* lpAnnotation);
    bool FlipHorizontally();
    static unsigned char* FlipHorizontally(unsigned char* lpImage);
    bool FlipVertically();
    static unsigned char* FlipVertically(unsigned char* lpImage);
    bool Rotate90Degrees(int direction);
    static unsigned char* Rotate90Degrees(unsigned char* lpImage, int direction);
    bool Rotate180Degrees();
    static unsigned char* Rotate180Degrees(unsigned char* lpImage);

    // --- statistics: whole image, inside a region (null: every pixel), or a rectangle ---------
    int GetMinValue(MCRegion* region) { return GetMinValue(m_lpImage, region); }
    // A literal nullptr as the single argument fits both the block and the region overload and
    // does not compile; pass a typed pointer, or call the form without arguments.
    int GetMinValue(unsigned char* lpImage, MCRegion* region);
    int GetMaxValue(MCRegion* region) { return GetMaxValue(m_lpImage, region); }
    int GetMaxValue(unsigned char* lpImage, MCRegion* region);

// Declares six overloads for a name: whole image, region and rectangle, each for the own block and
// for a block passed in. It is undefined again below, so it does not leak into files that include
// this header.
#define LUMORA_IMAGE_STATISTIC(Name)                                                                                   \
    double Name();                                                                                                     \
    double Name(unsigned char* lpImage);                                                                               \
    double Name(MCRegion* region);                                                                                     \
    double Name(unsigned char* lpImage, MCRegion* region);                                                             \
    double Name(CRect rect);                                                                                           \
    double Name(unsigned char* lpImage, CRect rect);
    // Eight names with six overloads each make 48 declarations, and each one needs a definition as
    // soon as it is called.
    LUMORA_IMAGE_STATISTIC(GetMeanValue)
    LUMORA_IMAGE_STATISTIC(GetStdDeviation)
    LUMORA_IMAGE_STATISTIC(GetMeanValueRed)
    LUMORA_IMAGE_STATISTIC(GetMeanValueGreen)
    LUMORA_IMAGE_STATISTIC(GetMeanValueBlue)
    LUMORA_IMAGE_STATISTIC(GetStdDeviationRed)
    LUMORA_IMAGE_STATISTIC(GetStdDeviationGreen)
    LUMORA_IMAGE_STATISTIC(GetStdDeviationBlue)
#undef LUMORA_IMAGE_STATISTIC

#define LUMORA_IMAGE_HISTOGRAM(Name)                                                                                   \
    void Name(int* counts);                                                                                            \
    void Name(unsigned char* lpImage, int* counts);                                                                    \
    void Name(MCRegion* region, int* counts);                                                                          \
    void Name(unsigned char* lpImage, MCRegion* region, int* counts);                                                  \
    void Name(CRect rect, int* counts);                                                                                \
    void Name(unsigned char* lpImage, CRect rect, int* counts);
    LUMORA_IMAGE_HISTOGRAM(GetLuminosity)
    LUMORA_IMAGE_HISTOGRAM(GetRedComponent)
    LUMORA_IMAGE_HISTOGRAM(GetGreenComponent)
    LUMORA_IMAGE_HISTOGRAM(GetBlueComponent)
#undef LUMORA_IMAGE_HISTOGRAM

    // --- thresholded data: a calloc'ed byte mask (255 passes, 0 not) the caller frees -------
    unsigned char* GetThresholdedRawData(int value, unsigned char red, unsigned char green, unsigned char blue,
                                         int tolerance);
    unsigned char* GetThresholdedRawData(unsigned char* lpImage, int value, unsigned char red, unsigned char green,
                                         unsigned char blue, int tolerance);
    unsigned char* GetThresholdedRawData(CPoint seed, int tolerance);
    unsigned char* GetThresholdedRawData(unsigned char* lpImage, CPoint seed, int tolerance);
    unsigned char* GetThresholdedRawData(int low, int high);
    unsigned char* GetThresholdedRawData(unsigned char* lpImage, int low, int high);
    // The seed is a reference to a non-const point here, so the call can change it and needs a
    // variable; the overload that takes seed and tolerance gets a copy.
    unsigned char* GetThresholdedRawData(MCRegion* region, CPoint& seed);
    unsigned char* GetThresholdedRawData(unsigned char* lpImage, MCRegion* region, CPoint& seed);
    // The deviation is handed over by reference as well, while the low and high form takes it as a
    // plain input.
    unsigned char* GetSDThresholdedRawData(MCRegion* region, CPoint& seed, double& deviation);
    unsigned char* GetSDThresholdedRawData(unsigned char* lpImage, MCRegion* region, CPoint& seed, double& deviation);
    unsigned char* GetSDThresholdedRawData(int low, int high, double deviation);
    unsigned char* GetSDThresholdedRawData(unsigned char* lpImage, int low, int high, double deviation);

    // --- four-point transform and free rotation ------------------------------------------------------
    bool Transform(CPoint* corners, MCOLOR background);
    bool Transform(CPoint topLeft, CPoint topRight, CPoint bottomRight, CPoint bottomLeft, MCOLOR background);
    static unsigned char* Transform(unsigned char* lpImage, CPoint topLeft, CPoint topRight, CPoint bottomRight,
                                    CPoint bottomLeft, MCOLOR background);
    bool Rotate(double angle, int direction, int method, MCOLOR background);
    static unsigned char* Rotate(unsigned char* lpImage, double angle, int direction, int method, MCOLOR background);

    // --- pixel read-out ---------------------------------------------------------------------------------
    bool GetPixelValue(int x, int y, int& value, unsigned char& red, unsigned char& green, unsigned char& blue);
    // The sample value and the three channels come back through the references, since the return
    // value is only a bool.
    static bool GetPixelValue(unsigned char* lpImage, int x, int y, int& value, unsigned char& red,
                              unsigned char& green, unsigned char& blue);
    bool GetPixelValue(int x, int y, int radius, int statistic, int& value, unsigned char& red, unsigned char& green,
                       unsigned char& blue);
    static bool GetPixelValue(unsigned char* lpImage, int x, int y, int radius, int statistic, int& value,
                              unsigned char& red, unsigned char& green, unsigned char& blue);
    int WindowOnColor(int value, int center, int width, int minimum, int maximum);
    int WindowOnColor(unsigned char* lpImage, int value, int center, int width, int minimum, int maximum);

protected:
    // Replaces the own block by a new one (null allowed) and keeps the size in step.
    unsigned int ReplaceImage(unsigned char* lpNew);
    // Member-form replacement that keeps the old block when the conversion failed.
    unsigned int ReplaceIfValid(unsigned char* lpNew);

    // Owned, and null for an empty image. It may come from the heap or from a frame arena, so it
    // must be released through the class and not by a direct free.
    unsigned char* m_lpImage;
    // A stored copy of the block's size. GetImageSize works from the header instead, so code that
    // assigns m_lpImage directly has to update this too.
    unsigned int m_nSize;
    // Display palette index, 0 by default; replacing the block leaves it unchanged.
    int m_nPalette;
};
