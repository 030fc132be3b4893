#pragma once

// Buffer-level JPEG-LS over CharLS: whole frames in, whole frames out.

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes one stream into pOut (nOutSize bytes); the stream's own header gives size, depth
// and interleaving. False when CharLS rejects the stream or the frame does not fit.
bool JpegLsDecodeFrame(const uint8_t* pData, size_t nLength, uint8_t* pOut, size_t nOutSize);

// Encodes nWidth x nHeight pixels of nComponents samples of nBits each (two bytes per
// sample above 8 bits), losslessly; colour samples pixel-interleaved. nCapacity bounds the
// stream. Empty on failure.
std::vector<uint8_t> JpegLsEncodeFrame(const uint8_t* pPixels, size_t nPixelBytes, int nWidth, int nHeight, int nBits,
                                       int nComponents, size_t nCapacity);
