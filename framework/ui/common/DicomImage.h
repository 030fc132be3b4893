#pragma once

// Platform images of the toolkit's images: of an MCImage, of frame n of a DICOM file or a
// series, and of a frame object. The
// display conversion's in-memory TIFF is wrapped without a copy.

#include "PlatformImage.h"

#include <cstdint>

class CDicomFile;
class CDicomFrame;
class CDicomSeries;
class MCImage;

class DicomImage
{
public:
    DicomImage() = delete;

    // Null when there is no image or it cannot be converted.
    static PlatformImage getImage(MCImage* image);
    static PlatformImage getImage(uint32_t frame, CDicomFile* file);
    // Frame n of the series (the n-th visible frame in display order).
    static PlatformImage getImage(uint64_t frame, CDicomSeries* series);
    // The frame's image from its file; the number is not used.
    static PlatformImage getImage(int number, CDicomFrame* frame);
    // Dispatches the events queued so far, between units of long work on the main thread.
    static void peekEvent();
};
