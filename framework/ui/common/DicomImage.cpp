/*
 * Turns toolkit images into platform images. The frame object's overload goes through the file's,
 * and the file and series overloads look up an MCImage and pass it to the first one, which
 * converts it. Each overload answers null with an empty PlatformImage, so a lookup that finds
 * nothing needs no check in between.
 */
#include "ui/common/DicomImage.h"

#include "PlatformRunLoop.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

PlatformImage DicomImage::getImage(MCImage* image)
{
    if (image == nullptr)
        return PlatformImage();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (!image->GetTIFFImage(buffer, size) || buffer == nullptr)
    {
        // The buffer is still owned here on failure; free accepts null, so both failures share
        // this path.
        free(buffer);
        return PlatformImage();
    }
    // The platform image takes the buffer over and frees it.
    return PlatformImage::FromTIFFBuffer(buffer, size);
}

PlatformImage DicomImage::getImage(uint32_t frame, CDicomFile* file)
{
    if (file == nullptr)
        return PlatformImage();
    return getImage(file->GetImage(frame));
}

PlatformImage DicomImage::getImage(uint64_t frame, CDicomSeries* series)
{
    if (series == nullptr)
        return PlatformImage();
    return getImage(series->GetImage(static_cast<unsigned long>(frame)));
}

PlatformImage DicomImage::getImage(int /*number*/, CDicomFrame* frame)
{
    if (frame == nullptr)
        return PlatformImage();
    return getImage(static_cast<uint32_t>(frame->GetFrameNumber()), frame->GetDicomFile());
}

void DicomImage::peekEvent()
{
    PlatformRunLoop::PumpEvents();
}
