#pragma once

// Frame encoders that size their own output, used by the file-level encoders.

#include <cstddef>
#include <cstdint>
#include <vector>

// JPEG-LS of nWidth x nHeight pixels of nComponents samples of nBits each (two bytes per
// sample above 8 bits), colour pixel-interleaved; nNear 0 is lossless. The destination is
// sized by the encoder's own estimate. Empty on failure.
std::vector<uint8_t> JpegLsEncodeFrameSized(const uint8_t* pPixels, size_t nPixelBytes, int nWidth, int nHeight,
                                            int nBits, int nComponents, int nNear);

// A raw JPEG 2000 codestream as J2kEncodeFrame writes it, its buffer grown until the
// stream fits. Empty on failure.
std::vector<uint8_t> J2kEncodeFrameSized(const uint8_t* pPixels, uint32_t nWidth, uint32_t nHeight, int nComponents,
                                         int nPrecision, bool bSigned, float fRate);
