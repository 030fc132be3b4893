// JPEG baseline, extended and lossless pixel data: decoding through the JPEG adapter.
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "file/JpegAdapter.h"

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

// What the photometric interpretation says a colour stream without colour markers holds.
JpegDeclaredColour JpegDeclaredColourOf(CDicomFile& file)
{
    const bool bYbr = file.IsYBRFullColor() || file.IsYBRFull422Color() || file.IsYBRPartial422Color() ||
                      file.GetPhotometricInterpretation().Find("YBR") == 0;
    return bYbr ? JpegDeclaredColour::Ybr : JpegDeclaredColour::Rgb;
}

CodecFrameDecoder MakeDecoder(CDicomFile& file)
{
    int nBits = DecoderBits(file, file.IsCompression("JPEG Lossless"));
    const JpegDeclaredColour declared = JpegDeclaredColourOf(file);
    CodecFrameDecoder decoder{CodecRawFrameSize(file), CodecMarkers::Jpeg, {}};
    decoder.decode = [nBits, declared](const uint8_t* pStream, uint64_t nLength, uint8_t* pOut, uint64_t nOutSize)
    {
        bool bDamaged = false;
        if (JPEG_Decompress(pStream, nLength, nBits, pOut, nOutSize, &bDamaged, declared))
            return CodecResult::Decoded;
        // The library completes a stream that ends early with a warning: keep its image.
        return bDamaged ? CodecResult::Damaged : CodecResult::Failed;
    };
    return decoder;
}

} // namespace

bool CDicomFile::DecompressJPEG()
{
    return CodecDecodeFrames(*this, MakeDecoder(*this));
}

bool CDicomFile::CreateImagesJPEG(uint32_t, uint32_t, int8_t nDepth)
{
    return CreateImagesFromCodec(MakeDecoder(*this), nDepth);
}

bool CDicomFile::CreateImagesJPEGLossless(uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    return CreateImagesJPEG(nWidth, nHeight, nDepth);
}

bool CDicomFile::DecompressJPEGFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize)
{
    return DecompressFrameWith(MakeDecoder(*this), nFrame, pBuffer, nSize);
}

void CDicomFile::CreateImageJPEG(uint32_t nFrame, uint32_t, uint32_t, int8_t nDepth)
{
    CreateImageFromCodec(nFrame, MakeDecoder(*this), nDepth);
}

void CDicomFile::CreateImageJPEGLossless(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    CreateImageJPEG(nFrame, nWidth, nHeight, nDepth);
}
