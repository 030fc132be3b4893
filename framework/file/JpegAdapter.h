#pragma once

// The framework's only contact with libjpeg: one complete JPEG stream in memory is decoded into a
// caller's buffer, or one pixel buffer is encoded into a new stream. Three builds of the library
// (8-, 12- and 16-bit samples) each get their own copy of the functions; the bits argument of the
// plain entry points only picks the build.
//
// Decoded pixels: rows top to bottom, unpadded, the samples of one pixel side by side (R, G, B for
// colour). The 8-bit build writes bytes, the 12- and 16-bit builds native 16-bit words.
// Pixels to encode: 8 grey bytes, 24 R, G, B bytes, 12/14/16 native 16-bit grey words per pixel.

#include <cstdint>

// What the data set declares a three-component frame to hold. The stream's own markers decide
// first: a JFIF marker means Y, Cb, Cr; an Adobe marker's transform flag says Y, Cb, Cr (1) or
// R, G, B (0); component identifiers 'R', 'G', 'B' mean R, G, B. Only a stream without any of
// these is read as declared. Y, Cb, Cr is always delivered converted to R, G, B.
enum class JpegDeclaredColour
{
    Rgb,
    Ybr
};

// bits 8, 24, 32: 8-bit build; 12: 12-bit build; 14, 16: 16-bit build; any other value: false.
// outSize is the capacity of out in bytes; an image that does not fit is refused before any row is
// decoded. A damaged or truncated stream is false; rows already decoded stay in out. *damaged,
// when given, is set when the library completed the image with warnings (a stream that ended
// early or holds corrupt data): out then holds the library's partial image. declared is what the
// data set says a three-component frame holds (see JpegDeclaredColour).
bool JPEG_Decompress(const void* data, uint64_t length, int bits, void* out, uint64_t outSize, bool* damaged = nullptr,
                     JpegDeclaredColour declared = JpegDeclaredColour::Rgb);

// How a DCT stream is split into scans: one sequential scan per component (baseline for 8-bit
// samples, extended for 12-bit ones), progressive scans by spectral selection only, or full
// progression (spectral selection and successive approximation). Lossless streams ignore it.
enum class JpegScans
{
    Sequential,
    SpectralSelection,
    FullProgression
};

// quality 0: lossless (process 14, predictor 1); 1..255: DCT at that quality (the library
// limits it to 100), scanned as scans says. On success *outData is a malloc'ed stream of exactly
// *outSize bytes that the caller frees; on failure both are left untouched. pixels must hold
// width x height pixels.
bool JPEG_Compress(const void* pixels, int width, int height, int bits, uint8_t quality, unsigned char** outData,
                   uint64_t* outSize, JpegScans scans = JpegScans::Sequential);

bool JPEG8_Decompress(const void* data, uint64_t length, void* out, uint64_t outSize, bool* damaged = nullptr,
                      JpegDeclaredColour declared = JpegDeclaredColour::Rgb);
bool JPEG12_Decompress(const void* data, uint64_t length, void* out, uint64_t outSize, bool* damaged = nullptr,
                       JpegDeclaredColour declared = JpegDeclaredColour::Rgb);
bool JPEG16_Decompress(const void* data, uint64_t length, void* out, uint64_t outSize, bool* damaged = nullptr,
                       JpegDeclaredColour declared = JpegDeclaredColour::Rgb);

bool JPEG8_Compress(const void* pixels, int width, int height, int bits, uint8_t quality, unsigned char** outData,
                    uint64_t* outSize, JpegScans scans = JpegScans::Sequential);
bool JPEG12_Compress(const void* pixels, int width, int height, int bits, uint8_t quality, unsigned char** outData,
                     uint64_t* outSize, JpegScans scans = JpegScans::Sequential);
bool JPEG16_Compress(const void* pixels, int width, int height, int bits, uint8_t quality, unsigned char** outData,
                     uint64_t* outSize, JpegScans scans = JpegScans::Sequential);
