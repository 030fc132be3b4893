/*
 * Routes each decode or encode call to one of three libjpeg builds, with one bits mapping shared
 * by both directions.
 */
#include "file/JpegAdapter.h"

namespace
{

// The libjpeg build for a bits value: 8, 12 or 16, or 0 when none handles it.
int SampleWidthForBits(int bits)
{
    switch (bits)
    {
        case 8:
        case 24:
        case 32: return 8;
        case 12: return 12;
        // Encoding at 14 therefore reaches the 16-bit build, which refuses any quality but 0.
        case 14:
        case 16: return 16;
        default: return 0;
    }
}

} // namespace

bool JPEG_Decompress(const void* data, uint64_t length, int bits, void* out, uint64_t outSize, bool* damaged,
                     JpegDeclaredColour declared)
{
    // Cleared here too, since an unsupported value such as 10 returns before any build could do
    // it.
    if (damaged)
        *damaged = false;
    switch (SampleWidthForBits(bits))
    {
        case 8: return JPEG8_Decompress(data, length, out, outSize, damaged, declared);
        case 12: return JPEG12_Decompress(data, length, out, outSize, damaged, declared);
        case 16: return JPEG16_Decompress(data, length, out, outSize, damaged, declared);
        default: return false;
    }
}

bool JPEG_Compress(const void* pixels, int width, int height, int bits, uint8_t quality, unsigned char** outData,
                   uint64_t* outSize, JpegScans scans)
{
    switch (SampleWidthForBits(bits))
    {
        // The 8-bit build still needs bits to tell 24 (three components) from 8 (one); the wider
        // builds ignore it and take one grey sample per pixel.
        case 8: return JPEG8_Compress(pixels, width, height, bits, quality, outData, outSize, scans);
        case 12: return JPEG12_Compress(pixels, width, height, bits, quality, outData, outSize, scans);
        case 16: return JPEG16_Compress(pixels, width, height, bits, quality, outData, outSize, scans);
        default: return false;
    }
}
