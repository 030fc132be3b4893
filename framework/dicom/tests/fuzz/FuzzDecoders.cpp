// libFuzzer target of the pixel codecs on raw streams: the first byte picks the codec and
// the frame layout, the rest is the stream.
#include "file/Jpeg2000Codec.h"
#include "file/JpegAdapter.h"
#include "file/JpegLsCodec.h"
#include "file/RleCodec.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t nPick = data[0];
    const uint8_t* pStream = data + 1;
    const size_t nLength = size - 1;
    // Small frames: 8 or 16 bits, one or three samples, 1 to 64 columns and rows.
    const uint32_t nBits = (nPick & 0x10) ? 16 : 8, nSamples = (nPick & 0x20) ? 3 : 1;
    const uint32_t nSide = 1u + ((nPick >> 6) * 21u);
    const uint64_t nRaw = static_cast<uint64_t>(nSide) * nSide * nSamples * (nBits / 8);
    std::vector<uint8_t> out(nRaw);
    switch (nPick & 0x03)
    {
        case 0:
        {
            static const int bits[] = {8, 12, 16, 24};
            bool bDamaged = false;
            JPEG_Decompress(pStream, nLength, bits[(nPick >> 2) & 3], out.data(), out.size(), &bDamaged);
            break;
        }
        case 1: JpegLsDecodeFrame(pStream, nLength, out.data(), out.size()); break;
        case 2:
        {
            J2kFrameLayout layout;
            layout.nColumns = layout.nRows = nSide;
            layout.nBits = nBits;
            layout.nSamples = nSamples;
            layout.nRawSize = nRaw;
            free(J2kDecodeFragment(pStream, nLength, layout));
            break;
        }
        default:
        {
            RleFrameLayout layout;
            layout.nBits = nBits;
            layout.nSamples = nSamples;
            layout.nPlanar = (nPick >> 2) & 1;
            layout.nPixels = static_cast<uint64_t>(nSide) * nSide;
            layout.nRawSize = nRaw;
            RleDecodeFragment(pStream, nLength, layout, out.data());
            break;
        }
    }
    return 0;
}
