// JPEG 2000 pixel data: decoding of frames through OpenJPEG memory streams.
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "file/Jpeg2000Codec.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{

// The stream format of the last decoded frame lands in pFormat (frames may decode in parallel).
CodecFrameDecoder MakeDecoder(CDicomFile& file, std::atomic<uint32_t>* pFormat)
{
    J2kFrameLayout layout;
    layout.nColumns = file.m_nColumns;
    layout.nRows = file.m_nRows;
    layout.nBits = CodecRawBits(file);
    // A missing or negative sample count is taken as one sample, so the layout describes a grey
    // frame.
    layout.nSamples = file.m_nSamplesPerPixel <= 0 ? 1u : static_cast<uint32_t>(file.m_nSamplesPerPixel);
    layout.nRawSize = CodecRawFrameSize(file);
    CodecFrameDecoder decoder{layout.nRawSize, CodecMarkers::Jpeg2000, {}};
    // The layout is captured by value, because the decoder runs after this function has returned.
    // The format counter is captured as a pointer, so it must outlive the decoder.
    decoder.decode = [layout, pFormat](const uint8_t* pStream, uint64_t nLength, uint8_t* pOut, uint64_t nOutSize)
    {
        uint32_t nFormat = 0;
        unsigned char* pRaw = J2kDecodeFragment(pStream, nLength, layout, &nFormat);
        // The raw buffer belongs to this lambda and is freed on both paths. The size check comes
        // before the copy because memcpy writes nRawSize bytes whatever the output can hold.
        if (pRaw == nullptr || nOutSize < layout.nRawSize)
        {
            free(pRaw);
            return CodecResult::Failed;
        }
        memcpy(pOut, pRaw, layout.nRawSize);
        free(pRaw);
        // Reached only after a successful copy, so a failed frame leaves the recorded format
        // alone.
        pFormat->store(nFormat);
        return CodecResult::Decoded;
    };
    return decoder;
}

// Records the stream format of the decoded frames in the file once they are done.
struct FormatRecorder
{
    CDicomFile& file;
    std::atomic<uint32_t> nFormat{0};
    ~FormatRecorder()
    {
        // Zero means that no decoded frame reported a format; m_nCodec then keeps its earlier
        // value.
        if (nFormat != 0)
            file.m_nCodec = static_cast<int>(nFormat.load());
    }
};

} // namespace

bool CDicomFile::DecompressJPEG2000()
{
    // Declared before decoding starts, so its destructor runs once CodecDecodeFrames has returned
    // and every store is in.
    FormatRecorder format{*this};
    return CodecDecodeFrames(*this, MakeDecoder(*this, &format.nFormat));
}

void CDicomFile::CreateImagesJPEG2000Lossless(uint32_t, uint32_t, int8_t nBits)
{
    FormatRecorder format{*this};
    CreateImagesFromCodec(MakeDecoder(*this, &format.nFormat), nBits);
}

void CDicomFile::CreateImagesJPEG2000Lossy(uint32_t nWidth, uint32_t nHeight, int8_t nBits)
{
    // Both variants take the same path, as the stream itself tells the decoder how it was coded.
    CreateImagesJPEG2000Lossless(nWidth, nHeight, nBits);
}

bool CDicomFile::DecompressJPEG2000Frame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize)
{
    FormatRecorder format{*this};
    return DecompressFrameWith(MakeDecoder(*this, &format.nFormat), nFrame, pBuffer, nSize);
}

void CDicomFile::CreateImageJPEG2000Lossless(uint32_t nFrame, uint32_t, uint32_t, int8_t nBits)
{
    FormatRecorder format{*this};
    CreateImageFromCodec(nFrame, MakeDecoder(*this, &format.nFormat), nBits);
}

void CDicomFile::CreateImageJPEG2000Lossy(uint32_t nFrame, uint32_t nWidth, uint32_t nHeight, int8_t nBits)
{
    CreateImageJPEG2000Lossless(nFrame, nWidth, nHeight, nBits);
}
