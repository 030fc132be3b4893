// JPEG baseline, extended and lossless pixel data: decoding through the JPEG adapter.
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "file/JpegAdapter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// The build the adapter decodes with: bits stored, 10 read as bits allocated, and any
// width of 9 or more for lossless streams through the 16-bit build.
int DecoderBits(CDicomFile& file, bool bLossless)
{
    int nBits = file.m_nBitsStored == 10 ? file.m_nBitsAllocated : file.m_nBitsStored;
    if (bLossless && nBits >= 9)
        nBits = 16;
    return nBits;
}

// A single-frame file whose stream spans several fragments: items 1 to last joined.
bool JoinFragments(CDicomFile& file, std::vector<uint8_t>& joined)
{
    CDicomTag* lpPixel = file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    if (lpPixel == nullptr || file.m_nFrameCount > 1 || lpPixel->GetSQTagCount() < 3)
        return false;
    for (unsigned long i = 1; i < lpPixel->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpPixel->GetSQTag(i);
        if (lpItem != nullptr && lpItem->GetData() != nullptr)
            joined.insert(joined.end(), lpItem->GetData(), lpItem->GetData() + lpItem->GetDataSize());
    }
    return true;
}

// A zeroed frame of nSize bytes with what the adapter decoded; a damaged stream keeps the
// rows decoded before the damage.
unsigned char* DecodeStream(const uint8_t* pData, uint64_t nLength, int nBits, uint64_t nSize)
{
    auto* pBuffer = static_cast<unsigned char*>(calloc(nSize, 1));
    if (pBuffer != nullptr)
        JPEG_Decompress(pData, nLength, nBits, pBuffer, nSize);
    return pBuffer;
}

struct JpegTask
{
    uint32_t nFrames;
    uint64_t nSize;
    int nBits;
};

} // namespace

bool CDicomFile::DecompressJPEG()
{
    uint64_t nSize = CodecRawFrameSize(*this);
    if (nSize == 0)
        return false;
    uint32_t nFrames = IsPreview() ? 1u : m_nFrameCount;
    int nBits = DecoderBits(*this, IsCompression("JPEG Lossless"));
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    if (lpPixel == nullptr || lpPixel->GetSQTagCount() == 0)
        return false;
    m_vFrameBuffers.assign(nFrames, nullptr);
    m_vFrameSizes.assign(nFrames, 0);
    std::vector<uint8_t> joined;
    if (nFrames == 1 && JoinFragments(*this, joined))
    {
        if (!joined.empty())
        {
            m_vFrameBuffers[0] = DecodeStream(joined.data(), joined.size(), nBits, nSize);
            m_vFrameSizes[0] = m_vFrameBuffers[0] != nullptr ? nSize : 0;
        }
    }
    else
    {
        JpegTask task{nFrames, nSize, nBits};
        RunFileTask(
            [](CDicomFile* lpFile, void* pContext)
            {
                auto* t = static_cast<JpegTask*>(pContext);
                for (uint32_t k = 0; k < t->nFrames; k++)
                {
                    CDicomTag* lpItem = CodecFragment(*lpFile, k + 1);
                    if (lpItem == nullptr)
                        continue;
                    lpFile->m_vFrameBuffers[k] =
                        DecodeStream(lpItem->GetData(), lpItem->GetDataSize(), t->nBits, t->nSize);
                    lpFile->m_vFrameSizes[k] = lpFile->m_vFrameBuffers[k] != nullptr ? t->nSize : 0;
                }
            },
            this, &task);
    }
    MoveFrameBuffersToElement(lpPixel);
    return true;
}

bool CDicomFile::CreateImagesJPEG(uint32_t, uint32_t, int8_t nDepth)
{
    if (!DecompressJPEG())
        return false;
    BuildFrameImagesFromElement(nDepth);
    return true;
}

bool CDicomFile::CreateImagesJPEGLossless(uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    return CreateImagesJPEG(nWidth, nHeight, nDepth);
}

bool CDicomFile::DecompressJPEGFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize)
{
    pBuffer = nullptr;
    uint64_t nRaw = CodecRawFrameSize(*this);
    nSize = static_cast<uint32_t>(nRaw);
    if (nRaw == 0)
        return false;
    int nBits = DecoderBits(*this, IsCompression("JPEG Lossless"));
    CDicomTag* lpItem = CodecFragment(*this, nFrame + 1);
    if (lpItem == nullptr)
        return false;
    std::vector<uint8_t> joined;
    if (JoinFragments(*this, joined))
        pBuffer = DecodeStream(joined.data(), joined.size(), nBits, nRaw);
    else
        pBuffer = DecodeStream(lpItem->GetData(), lpItem->GetDataSize(), nBits, nRaw);
    return pBuffer != nullptr;
}

void CDicomFile::CreateImageJPEG(uint32_t nFrame, uint32_t, uint32_t, int8_t nDepth)
{
    unsigned char* pBuffer = nullptr;
    uint32_t nSize = 0;
    if (!DecompressJPEGFrame(nFrame, pBuffer, nSize))
        return;
    BuildFrameImageFromBuffer(nFrame, pBuffer, nSize, nDepth, false);
    free(pBuffer);
}

void CDicomFile::CreateImageJPEGLossless(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    CreateImageJPEG(nFrame, nWidth, nHeight, nDepth);
}
