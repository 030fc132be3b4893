/*
 * Writes the pixels inside a region as tab-separated text, row by row from the top of the buffer,
 * with a heading that suits the pixel format. Colour and palette images give red, green, blue and
 * luminance, the others a single value. Missing input or a region that does not exist gives an
 * empty text.
 */
#include "ui/dialogs/SelectionPixelText.h"

#include "image/MCImage.h"
#include "image/MCRegion.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace
{
// The position comes first, then the values, so their number has to match the heading chosen by
// the caller.
std::string Line(int x, int y, std::initializer_list<int> values)
{
    std::string line = std::to_string(x) + "\t" + std::to_string(y);
    for (int value : values)
        line += "\t" + std::to_string(value);
    return line + "\r\n";
}
} // namespace

std::string SelectionPixelText(MCImage* image, MCRegion* region)
{
    std::string text;
    if (image != nullptr && image->GetImage() != nullptr && region != nullptr && region->Exists())
    {
        const int nWidth = static_cast<int>(image->GetWidth()), nHeight = static_cast<int>(image->GetHeight());
        const unsigned nBits = image->GetImageBitCount();
        const unsigned char* bits = image->GetImageBits();
        // Rows are stepped by the line width in bytes, which may be more than the pixels need.
        const size_t nLine = image->GetLineWidth();
        // 32 bits can mean colour or one integer per pixel, so the depth alone does not decide.
        const bool bGray32 = nBits == 32 && !MCImage::IsColorImage(image->GetImage());
        const bool bColor = (nBits == 24 || nBits == 32) && !bGray32;
        const bool bPalette = nBits == 8 && image->IsPalettedImage();
        tagINVRGBQUAD* palette = bPalette ? MCImage::GetImagePalette(image->GetImage()) : nullptr;
        if (bColor || bPalette)
        {
            // The luminance table has to be filled before m_Gray is read below.
            if (!MCImage::m_bFGray)
                MCImage::GreateGrayArray();
            text = "XPos\tYPos\tRed\tGreen\tBlue\tLuminance\r\n";
        }
        else if (nBits == 8 || nBits == 16 || bGray32)
            text = "XPos\tYPos\tLuminance\r\n";
        // A bit depth that got no heading leaves text empty, and this test then skips all pixels.
        for (int y = 0; y < nHeight && !text.empty(); ++y)
        {
            const unsigned char* row = bits + static_cast<size_t>(y) * nLine;
            for (int x = 0; x < nWidth; ++x)
            {
                if (!region->IsInsideRegion(x, y))
                    continue;
                const unsigned char* p = row + static_cast<size_t>(x) * (nBits / 8);
                if (bColor || bPalette)
                {
                    const int r = bColor ? p[0] : palette[*p].rgbRed;
                    const int g = bColor ? p[1] : palette[*p].rgbGreen;
                    const int b = bColor ? p[2] : palette[*p].rgbBlue;
                    // The three bytes form one index into the table: red 1, green 2, blue 3 give
                    // 65536 + 512 + 3 = 66051.
                    text += Line(x, y, {r, g, b, MCImage::m_Gray[r * 65536 + g * 256 + b]});
                }
                else if (nBits == 8)
                    text += Line(x, y, {*p});
                else if (nBits == 16)
                {
                    // The low byte comes first. Bytes FF FF make 65535, which is written as -1 for
                    // a signed image.
                    const uint16_t word = static_cast<uint16_t>(p[0] | (p[1] << 8));
                    text += Line(x, y, {image->IsSigned() ? static_cast<int>(static_cast<int16_t>(word)) : word});
                }
                else
                {
                    int32_t value = 0;
                    // Copied rather than cast, so the pixel address needs no alignment.
                    std::memcpy(&value, p, sizeof(value));
                    text += Line(x, y, {value});
                }
            }
        }
    }
    return text;
}
