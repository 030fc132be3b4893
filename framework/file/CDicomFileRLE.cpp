// RLE pixel data: decoding of fragments into raw frames and frame images.
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "file/RleCodec.h"

#include <cstdlib>

namespace
{

RleFrameLayout MakeLayout(CDicomFile& file)
{
    RleFrameLayout layout;
    layout.nBits = CodecRawBits(file);
    layout.nSamples = file.m_nSamplesPerPixel <= 0 ? 1u : static_cast<uint32_t>(file.m_nSamplesPerPixel);
    layout.nPlanar = file.m_nPlanarConfiguration;
    layout.nPixels = static_cast<uint64_t>(file.m_nRows) * file.m_nColumns;
    layout.nRawSize = CodecRawFrameSize(file);
    return layout;
}

// A raw frame of the fragment, or null; 16-bit frames need exactly two segments.
unsigned char* DecodeItem(CDicomTag* lpItem, const RleFrameLayout& layout)
{
    auto* pRaw = static_cast<unsigned char*>(calloc(layout.nRawSize, 1));
    if (pRaw == nullptr)
        return nullptr;
    if (!RleDecodeFragment(lpItem->GetData(), lpItem->GetDataSize(), layout, pRaw))
    {
        free(pRaw);
        return nullptr;
    }
    return pRaw;
}

} // namespace

bool CDicomFile::DecompressRLE()
{
    RleFrameLayout layout = MakeLayout(*this);
    if (layout.nRawSize == 0)
        return false;
    uint32_t nFrames = IsPreview() ? 1u : m_nFrameCount;
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    if (lpPixel == nullptr)
        return false;
    for (uint32_t i = 1; i <= nFrames; i++)
    {
        CDicomTag* lpItem = CodecFragment(*this, i);
        if (lpItem == nullptr)
            return false;
        unsigned char* pRaw = DecodeItem(lpItem, layout);
        // A fragment the layout rejects costs its own frame; later frames move up.
        if (pRaw != nullptr)
            lpPixel->AddFrame(pRaw, static_cast<unsigned int>(layout.nRawSize));
    }
    return true;
}

void CDicomFile::CreateImagesRLE(uint32_t, uint32_t, int8_t nBits)
{
    if (!DecompressRLE())
        return;
    BuildFrameImagesFromElement(nBits);
}

bool CDicomFile::DecompressRLEFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize)
{
    pBuffer = nullptr;
    RleFrameLayout layout = MakeLayout(*this);
    nSize = static_cast<uint32_t>(layout.nRawSize);
    if (layout.nRawSize == 0)
        return false;
    CDicomTag* lpItem = CodecFragment(*this, nFrame + 1);
    if (lpItem == nullptr)
        return false;
    pBuffer = DecodeItem(lpItem, layout);
    return pBuffer != nullptr;
}

void CDicomFile::CreateImageRLE(uint32_t nFrame, uint32_t, uint32_t, int8_t nBits)
{
    unsigned char* pRaw = nullptr;
    uint32_t nSize = 0;
    if (!DecompressRLEFrame(nFrame, pRaw, nSize))
        return;
    BuildFrameImageFromBuffer(nFrame, pRaw, nSize, nBits, false);
    free(pRaw);
}
