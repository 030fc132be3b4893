// JPEG 2000 pixel data: decoding of fragments through OpenJPEG memory streams.
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "file/Jpeg2000Codec.h"

#include <cstdlib>

namespace
{

J2kFrameLayout MakeLayout(CDicomFile& file)
{
    J2kFrameLayout layout;
    layout.nColumns = file.m_nColumns;
    layout.nRows = file.m_nRows;
    layout.nBits = CodecRawBits(file);
    layout.nSamples = file.m_nSamplesPerPixel <= 0 ? 1u : static_cast<uint32_t>(file.m_nSamplesPerPixel);
    layout.nRawSize = CodecRawFrameSize(file);
    return layout;
}

unsigned char* DecodeItem(CDicomFile& file, CDicomTag* lpItem, const J2kFrameLayout& layout)
{
    uint32_t nFormat = 0;
    unsigned char* pRaw = J2kDecodeFragment(lpItem->GetData(), lpItem->GetDataSize(), layout, &nFormat);
    if (pRaw != nullptr)
        file.m_nCodec = static_cast<int>(nFormat);
    return pRaw;
}

} // namespace

bool CDicomFile::DecompressJPEG2000()
{
    J2kFrameLayout layout = MakeLayout(*this);
    if (layout.nRawSize == 0)
        return false;
    uint32_t nFrames = IsPreview() ? 1u : m_nFrameCount;
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    if (lpPixel == nullptr || lpPixel->GetSQTagCount() == 0)
        return false;
    for (uint32_t i = 1; i <= nFrames; i++)
    {
        // One fragment per frame; a frame that cannot be had costs only itself.
        CDicomTag* lpItem = CodecFragment(*this, i);
        unsigned char* pRaw = lpItem != nullptr ? DecodeItem(*this, lpItem, layout) : nullptr;
        if (pRaw != nullptr)
            lpPixel->AddFrame(pRaw, static_cast<unsigned int>(layout.nRawSize));
    }
    return true;
}

void CDicomFile::CreateImagesJPEG2000Lossless(uint32_t, uint32_t, int8_t nBits)
{
    if (!DecompressJPEG2000())
        return;
    BuildFrameImagesFromElement(nBits);
}

void CDicomFile::CreateImagesJPEG2000Lossy(uint32_t nWidth, uint32_t nHeight, int8_t nBits)
{
    CreateImagesJPEG2000Lossless(nWidth, nHeight, nBits);
}

bool CDicomFile::DecompressJPEG2000Frame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize)
{
    pBuffer = nullptr;
    J2kFrameLayout layout = MakeLayout(*this);
    nSize = static_cast<uint32_t>(layout.nRawSize);
    if (layout.nRawSize == 0)
        return false;
    CDicomTag* lpItem = CodecFragment(*this, nFrame + 1);
    if (lpItem == nullptr)
        return false;
    pBuffer = DecodeItem(*this, lpItem, layout);
    return pBuffer != nullptr;
}

void CDicomFile::CreateImageJPEG2000Lossless(uint32_t nFrame, uint32_t, uint32_t, int8_t nBits)
{
    unsigned char* pRaw = nullptr;
    uint32_t nSize = 0;
    if (!DecompressJPEG2000Frame(nFrame, pRaw, nSize))
        return;
    BuildFrameImageFromBuffer(nFrame, pRaw, nSize, nBits, false);
    free(pRaw);
}

void CDicomFile::CreateImageJPEG2000Lossy(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nBits)
{
    CreateImageJPEG2000Lossless(nFrame, nWidth, nHeight, nBits);
}
