// RLE pixel data: decoding of fragments into raw frames and frame images.
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "file/CodecFrames.h"
#include "file/RleCodec.h"

namespace
{

// Turns run-length coded pixel fragments into raw frames or images by describing the frame layout
// once and handing a decoding callback to the shared codec routines. MakeDecoder reads that layout
// from the file's current header fields, and each method below builds a fresh decoder, so those
// fields must be set before any of them is called. The methods differ only in which codec routine
// receives the decoder.
CodecFrameDecoder MakeDecoder(CDicomFile& file)
{
    RleFrameLayout layout;
    layout.nBits = CodecRawBits(file);
    layout.nSamples = file.m_nSamplesPerPixel <= 0 ? 1u : static_cast<uint32_t>(file.m_nSamplesPerPixel);
    layout.nPlanar = file.m_nPlanarConfiguration;
    layout.nPixels = static_cast<uint64_t>(file.m_nRows) * file.m_nColumns;
    layout.nRawSize = CodecRawFrameSize(file);
    CodecFrameDecoder decoder{layout.nRawSize, CodecMarkers::None, {}};
    // 16-bit frames need exactly two segments; a header the layout rejects fails the frame.
    decoder.decode = [layout](const uint8_t* pStream, uint64_t nLength, uint8_t* pOut, uint64_t nOutSize)
    {
        // The output size is checked first because RleDecodeFragment gets the buffer without its
        // length.
        if (nOutSize < layout.nRawSize || !RleDecodeFragment(pStream, nLength, layout, pOut))
            return CodecResult::Failed;
        return CodecResult::Decoded;
    };
    // The callback holds its own copy of the layout, so it stays valid after this function
    // returns.
    return decoder;
}

} // namespace

bool CDicomFile::DecompressRLE()
{
    return CodecDecodeFrames(*this, MakeDecoder(*this));
}

void CDicomFile::CreateImagesRLE(uint32_t, uint32_t, int8_t nBits)
{
    CreateImagesFromCodec(MakeDecoder(*this), nBits);
}

bool CDicomFile::DecompressRLEFrame(uint32_t nFrame, unsigned char*& pBuffer, uint32_t& nSize)
{
    return DecompressFrameWith(MakeDecoder(*this), nFrame, pBuffer, nSize);
}

void CDicomFile::CreateImageRLE(uint32_t nFrame, uint32_t, uint32_t, int8_t nBits)
{
    CreateImageFromCodec(nFrame, MakeDecoder(*this), nBits);
}
