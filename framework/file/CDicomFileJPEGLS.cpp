// JPEG-LS pixel data: decoding of whole frames through CharLS.
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "file/JpegLsCodec.h"

#include <cstdlib>

namespace
{

struct JlsTask
{
    uint32_t nFrames;
    uint64_t nSize;
};

// A zeroed frame of nSize bytes holding what CharLS decoded; a stream it rejects keeps
// zeros, as a damaged frame still becomes an image.
unsigned char* DecodeItem(CDicomTag* lpItem, uint64_t nSize)
{
    auto* pBuffer = static_cast<unsigned char*>(calloc(nSize, 1));
    if (pBuffer != nullptr)
        JpegLsDecodeFrame(lpItem->GetData(), lpItem->GetDataSize(), pBuffer, nSize);
    return pBuffer;
}

} // namespace

bool CDicomFile::DecompressJPEG_LS()
{
    uint64_t nSize = CodecRawFrameSize(*this);
    if (nSize == 0)
        return false;
    uint32_t nFrames = IsPreview() ? 1u : m_nFrameCount;
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    if (lpPixel == nullptr || lpPixel->GetSQTagCount() == 0)
        return false;
    m_vFrameBuffers.assign(nFrames, nullptr);
    m_vFrameSizes.assign(nFrames, 0);
    JlsTask task{nFrames, nSize};
    RunFileTask(
        [](CDicomFile* lpFile, void* pContext)
        {
            auto* t = static_cast<JlsTask*>(pContext);
            for (uint32_t k = 0; k < t->nFrames; k++)
            {
                // One item per frame: fragments are never joined.
                CDicomTag* lpItem = CodecFragment(*lpFile, k + 1);
                if (lpItem == nullptr)
                    continue;
                lpFile->m_vFrameBuffers[k] = DecodeItem(lpItem, t->nSize);
                lpFile->m_vFrameSizes[k] = lpFile->m_vFrameBuffers[k] != nullptr ? t->nSize : 0;
            }
        },
        this, &task);
    MoveFrameBuffersToElement(lpPixel);
    return true;
}

bool CDicomFile::CreateImagesJPEG_LS_Lossless(uint32_t, uint32_t, int8_t nDepth)
{
    if (!DecompressJPEG_LS())
        return false;
    BuildFrameImagesFromElement(nDepth);
    return true;
}

bool CDicomFile::CreateImagesJPEG_LS_Lossy(uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    return CreateImagesJPEG_LS_Lossless(nWidth, nHeight, nDepth);
}

bool CDicomFile::DecompressJPEG_LSFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize)
{
    pBuffer = nullptr;
    uint64_t nRaw = CodecRawFrameSize(*this);
    nSize = static_cast<uint32_t>(nRaw);
    if (nRaw == 0)
        return false;
    CDicomTag* lpItem = CodecFragment(*this, nFrame + 1);
    if (lpItem == nullptr)
        return false;
    pBuffer = DecodeItem(lpItem, nRaw);
    return pBuffer != nullptr;
}

void CDicomFile::CreateImageJPEG_LS_Lossless(uint32_t nFrame, uint32_t, uint32_t, int8_t nDepth)
{
    unsigned char* pBuffer = nullptr;
    uint32_t nSize = 0;
    if (!DecompressJPEG_LSFrame(nFrame, pBuffer, nSize))
        return;
    BuildFrameImageFromBuffer(nFrame, pBuffer, nSize, nDepth, false);
    free(pBuffer);
}

void CDicomFile::CreateImageJPEG_LS_Lossy(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    CreateImageJPEG_LS_Lossless(nFrame, nWidth, nHeight, nDepth);
}
