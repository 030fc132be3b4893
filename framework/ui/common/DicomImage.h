#pragma once

// Platform images of the toolkit's images: of an MCImage, and of frame n of a DICOM file. The
// display conversion's in-memory TIFF is wrapped without a copy.

#include "PlatformImage.h"

#include <cstdint>

class CDicomFile;
class MCImage;

class DicomImage
{
public:
    DicomImage() = delete;

    // Null when there is no image or it cannot be converted.
    static PlatformImage getImage(MCImage* image);
    static PlatformImage getImage(uint32_t frame, CDicomFile* file);
    // Dispatches the events queued so far, between units of long work on the main thread.
    static void peekEvent();
};
