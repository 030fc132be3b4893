#include "file/CodecFrames.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"

uint32_t CodecRawBits(CDicomFile& file)
{
    if (file.m_nBitsAllocated == 16 && file.m_nBitsStored == 8)
        return 8;
    return file.m_nBitsAllocated > 0 ? static_cast<uint32_t>(file.m_nBitsAllocated) : 0;
}

uint64_t CodecRawFrameSize(CDicomFile& file)
{
    uint64_t samples = file.m_nSamplesPerPixel <= 0 ? 1 : static_cast<uint64_t>(file.m_nSamplesPerPixel);
    uint64_t size = static_cast<uint64_t>(file.m_nRows) * file.m_nColumns * CodecRawBits(file) * samples / 8;
    if (samples <= 1 && !file.IsMonochrome() && !file.IsPaletteColor())
        size *= 3;
    // Frame sizes travel as 32-bit values.
    return size > 0xFFFFFFFFull ? 0 : size;
}

CDicomTag* CodecFragment(CDicomFile& file, uint32_t nItem)
{
    CDicomTag* lpPixel = file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    if (lpPixel == nullptr || nItem >= lpPixel->GetSQTagCount())
        return nullptr;
    CDicomTag* lpItem = lpPixel->GetSQTag(static_cast<unsigned long>(nItem));
    if (lpItem == nullptr || lpItem->GetData() == nullptr || lpItem->GetDataSize() == 0)
        return nullptr;
    return lpItem;
}
