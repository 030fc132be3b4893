#pragma once

// What the compressed-syntax decoders of CDicomFile share: the raw frame size and the
// fragment of a frame.

#include <cstdint>

class CDicomFile;
class CDicomTag;

// Rows x columns x bits x samples / 8 (16 allocated with 8 stored as 8, samples 0 as 1),
// tripled for one-sample data that are neither monochrome nor palette colour; in 64 bits,
// 0 when unusable or beyond what one frame buffer may hold.
uint64_t CodecRawFrameSize(CDicomFile& file);

// Bits of the raw frame as the decoders lay it out (16 allocated with 8 stored as 8).
uint32_t CodecRawBits(CDicomFile& file);

// Item nItem of the Pixel Data element when it exists and holds data; null otherwise.
CDicomTag* CodecFragment(CDicomFile& file, uint32_t nItem);
