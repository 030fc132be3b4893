#pragma once

// Copies that are the object as stored: an unedited object is copied, staged, zipped and sent
// with the pixel bytes its file holds, whatever the decoders made of them, so that nothing is
// encoded a second time and nothing the images cannot hold (colour models, sample widths,
// float samples, frames that do not decode) is lost.

#include <cstdint>
#include <vector>

class CDicomFile;
class MCImage;

// Gives copy (lpSource itself, or a copy of it) the pixel elements of lpSource's file as stored
// there, read again, when they still stand for it: its pixel module is the stored one and each
// image (one per frame; null where a frame has none) is what the stored frame decodes to. A
// frame that does not decode holds nothing anyone could have changed. szSyntax is the syntax
// wanted (null: any); the stored bytes serve it when it is the stored one or both are native,
// and the copy is then in it (else in the stored one). A copy other than lpSource is then
// written as it is, without its images. False, nothing changed, otherwise.
bool UseStoredPixelData(CDicomFile& copy, CDicomFile* lpSource, const std::vector<MCImage*>& images,
                        const char* szSyntax);

// True when the frame images of the file hold its stored samples exactly (grey of 8 or 16
// bits, 8-bit RGB), so that encoding them again loses nothing.
bool ImagesHoldStoredSamples(CDicomFile& file);

// True when the file at the file's path is the same object stored without any pixel data.
bool StoredWithoutPixelData(CDicomFile& file);

// As UseStoredPixelData for a one-frame copy of frame nFrame of lpSource: the copy gets that
// frame's stored bytes when lpImage is what they decode to (the copy says one frame; the rest of
// its pixel module is the stored one). Native frames of a multi-frame file are not taken apart:
// false, and the caller writes the image.
bool UseStoredFrame(CDicomFile& copy, CDicomFile* lpSource, uint32_t nFrame, MCImage* lpImage);
