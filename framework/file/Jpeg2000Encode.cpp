#include "file/FrameEncoders.h"

#include "file/Jpeg2000Codec.h"

std::vector<uint8_t> J2kEncodeFrameSized(const uint8_t* pPixels, uint32_t nWidth, uint32_t nHeight, int nComponents,
                                         int nPrecision, bool bSigned, float fRate)
{
    // A lossless codestream can exceed its raw frame slightly (noise); start above it and
    // double until it fits, within a bound far beyond any real stream.
    const uint64_t nRaw = static_cast<uint64_t>(nWidth) * nHeight *
                          static_cast<uint64_t>(nComponents > 0 ? nComponents : 0) *
                          static_cast<uint64_t>(nPrecision > 8 ? 2 : 1);
    uint64_t nCapacity = nRaw + nRaw / 4 + 4096;
    const uint64_t nLimit = 8 * nRaw + (1u << 20);
    for (; nCapacity <= nLimit; nCapacity *= 2)
    {
        std::vector<uint8_t> stream =
            J2kEncodeFrame(pPixels, nWidth, nHeight, nComponents, nPrecision, bSigned, fRate, nCapacity);
        if (!stream.empty())
            return stream;
        if (nRaw == 0)
            break;
    }
    return {};
}
