/*
 * Reads an uncompressed 16-bit greyscale TIFF in steps: header, directory, checks, then the strip
 * and the image. The image is made after the checks on the directory have passed, and the caller's
 * four values are written last, so a failed load returns null and leaves them untouched.
 */
#include "dialogs/Tiff16.h"

#include "core/CStringA.h"
#include "image/MCImage.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace
{
// Adds the bytes from the last to the first, so 34 12 in hex gives 0x1234 on a host of either byte
// order; four bytes are the most that fit.
uint32_t Little(const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}
} // namespace

MCImage* LoadTiff16(const CStringA& path, int& windowCenter, int& windowWidth, int& rescaleSlope, int& rescaleIntercept)
{
    std::ifstream in(static_cast<const char*>(path), std::ios::binary);
    if (!in)
        return nullptr;
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8) || head[0] != 'I' || head[1] != 'I' || Little(head + 2, 2) != 42)
        return nullptr;
    const uint32_t nDirectory = Little(head + 4, 4);
    // An offset of 0 leaves the stream after the 8-byte header, and the directory is read from
    // there.
    if (nDirectory != 0 && !in.seekg(nDirectory))
        return nullptr;
    unsigned char count[2];
    if (!in.read(reinterpret_cast<char*>(count), 2))
        return nullptr;
    const uint32_t nEntries = Little(count, 2);
    if (nEntries == 0)
        return nullptr;
    // These values stand when a tag is absent; width and height start at 0, so a file without them
    // is refused below.
    uint32_t nWidth = 0, nHeight = 0, nBits = 16, nCompression = 1, nPhotometric = 0, nSamples = 1;
    uint32_t nStrips = 1, nOffset = 0, nSampleFormat = 1;
    std::optional<int> values[4];
    for (uint32_t i = 0; i < nEntries; ++i)
    {
        unsigned char entry[12];
        if (!in.read(reinterpret_cast<char*>(entry), 12))
            return nullptr;
        const uint32_t tag = Little(entry, 2), type = Little(entry + 2, 2);
        // A SHORT fills just the first two bytes of the four-byte value field.
        const uint32_t value = type == 3 ? Little(entry + 8, 2) : Little(entry + 8, 4);
        switch (tag)
        {
            case 256: nWidth = value; break;
            case 257: nHeight = value; break;
            case 258: nBits = value; break;
            case 259: nCompression = value; break;
            case 262: nPhotometric = value; break;
            case 273:
                // With more than one strip the field would hold the place of a list, not of the
                // pixels; the count kept here lets the check below refuse such a file.
                nStrips = Little(entry + 4, 4);
                nOffset = value;
                break;
            case 277: nSamples = value; break;
            case 339: nSampleFormat = value; break;
            case 65000:
            case 65001:
            case 65002:
            case 65003:
                // Read by the entry's type: SLONG (and LONG) whole, SHORT and SSHORT from the
                // field's first two bytes, as the format places them.
                if (type == 9 || type == 4)
                    values[tag - 65000] = static_cast<int>(Little(entry + 8, 4));
                else if (type == 8)
                    values[tag - 65000] = static_cast<int16_t>(Little(entry + 8, 2));
                else if (type == 3)
                    values[tag - 65000] = static_cast<int>(Little(entry + 8, 2));
                break;
            default: break;
        }
    }
    unsigned char tail[8];
    if (!in.read(reinterpret_cast<char*>(tail), 8))
        return nullptr;
    if (nWidth == 0 || nHeight == 0 || nBits != 16 || nCompression != 1 || nSamples != 1 || nPhotometric > 1 ||
        nStrips != 1 || (nSampleFormat != 1 && nSampleFormat != 2))
        return nullptr;
    // Sizes are SHORT entries of the format; the strip must lie inside the file.
    if (nWidth > 0xFFFF || nHeight > 0xFFFF)
        return nullptr;
    // Formed in 64 bits: 65535 x 65535 x 2 is 8589672450, which does not fit in 32. The comparison
    // with the file size comes before the buffer is allocated, so false sizes cannot ask for a
    // huge one.
    const uint64_t nBytes = uint64_t{nWidth} * nHeight * 2;
    in.seekg(0, std::ios::end);
    const auto nSize = static_cast<uint64_t>(in.tellg());
    if (uint64_t{nOffset} + nBytes > nSize)
        return nullptr;
    std::vector<char> pixels(static_cast<size_t>(nBytes));
    if (!in.seekg(nOffset) || !in.read(pixels.data(), static_cast<std::streamsize>(nBytes)))
        return nullptr;
    MCImage* image = MCImage::CreateEmptyImage(nWidth, nHeight, 16, 0);
    if (image == nullptr || image->GetImageBits() == nullptr)
    {
        delete image;
        return nullptr;
    }
    std::memcpy(image->GetImageBits(), pixels.data(), pixels.size());
    // Set before the range is calculated, because 0xFFFF is 65535 unsigned but -1 signed.
    image->SetSigned(nSampleFormat == 2);
    image->CalculateMinMaxValues();
    image->CalculateWindow();
    if (values[0])
        rescaleSlope = *values[0];
    if (values[1])
        rescaleIntercept = *values[1];
    if (values[2])
        windowCenter = *values[2];
    if (values[3])
        windowWidth = *values[3];
    return image;
}
