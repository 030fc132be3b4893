#include "ui/common/DicomImage.h"

#include "PlatformRunLoop.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"

PlatformImage DicomImage::getImage(MCImage* image)
{
    if (image == nullptr)
        return PlatformImage();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (!image->GetTIFFImage(buffer, size) || buffer == nullptr)
    {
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

void DicomImage::peekEvent()
{
    PlatformRunLoop::PumpEvents();
}
