// JPEG-LS pixel data: decoding of whole frames through CharLS.
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "file/JpegLsCodec.h"

namespace
{

// Bytes at the end of a stream that may follow its end-of-image marker (padding, fill).
constexpr uint64_t kEndMarkerWindow = 16;

// CharLS can spend seconds on a damaged stream without an end: such a stream is refused.
bool HasEndOfImage(const uint8_t* pStream, uint64_t nLength)
{
    uint64_t nFrom = nLength > kEndMarkerWindow ? nLength - kEndMarkerWindow : 0;
    for (uint64_t i = nLength; i-- > nFrom + 1;)
        if (pStream[i - 1] == 0xFF && pStream[i] == 0xD9)
            return true;
    return false;
}

CodecFrameDecoder MakeDecoder(CDicomFile& file)
{
    CodecFrameDecoder decoder{CodecRawFrameSize(file), CodecMarkers::Jpeg, {}};
    decoder.decode = [](const uint8_t* pStream, uint64_t nLength, uint8_t* pOut, uint64_t nOutSize)
    {
        if (!HasEndOfImage(pStream, nLength) || !JpegLsDecodeFrame(pStream, nLength, pOut, nOutSize))
            return CodecResult::Failed;
        return CodecResult::Decoded;
    };
    return decoder;
}

} // namespace

bool CDicomFile::DecompressJPEG_LS()
{
    return CodecDecodeFrames(*this, MakeDecoder(*this));
}

bool CDicomFile::CreateImagesJPEG_LS_Lossless(uint32_t, uint32_t, int8_t nDepth)
{
    return CreateImagesFromCodec(MakeDecoder(*this), nDepth);
}

bool CDicomFile::CreateImagesJPEG_LS_Lossy(uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    return CreateImagesJPEG_LS_Lossless(nWidth, nHeight, nDepth);
}

bool CDicomFile::DecompressJPEG_LSFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize)
{
    return DecompressFrameWith(MakeDecoder(*this), nFrame, pBuffer, nSize);
}

void CDicomFile::CreateImageJPEG_LS_Lossless(uint32_t nFrame, uint32_t, uint32_t, int8_t nDepth)
{
    CreateImageFromCodec(nFrame, MakeDecoder(*this), nDepth);
}

void CDicomFile::CreateImageJPEG_LS_Lossy(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    CreateImageJPEG_LS_Lossless(nFrame, nWidth, nHeight, nDepth);
}
