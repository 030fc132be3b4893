// Colour-model conversions for the pixel-data encoders, grey and palette helpers, HSV.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"

#include <algorithm>
#include <cmath>

using namespace mcimage;

namespace
{

// Rewrites 24-bit and 32-bit pixels as another colour model and derives grey or palette images,
// putting the result in a new block. The conversions named for a colour model meet in
// ConvertModel, which checks the source depth, creates the block and fills it plane by plane or
// pixel by pixel. Overloads without a block argument run the pointer overload on m_lpImage and
// pass its result to ReplaceIfValid. The HSV pair handles single colours and touches no image.
enum class Model
{
    RGB,
    ARGB,
    RGBA,
    CMYK,
    YBRFull,
    YBRFull422,
    YBRPartial422
};

// Drops the fraction instead of rounding, so 84.98 gives 84. The negated test also sends NaN to 0;
// with v <= 0.0 it would reach the cast, whose result is then undefined.
inline unsigned char ToByte(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : static_cast<unsigned char>(v);
}

struct YCC
{
    unsigned char y, cb, cr;
};

// Luma uses the full byte range and chroma is centred on 128. Pure red gives 76.245, 84.98 and
// 255.5, stored as 76, 84 and, through the clamp, 255.
YCC FullYCC(const unsigned char* p)
{
    double r = p[0], g = p[1], b = p[2];
    return YCC{ToByte((r * 0.299 + g * 0.587) + b * 0.114), ToByte((r * -0.1687 + g * -0.3313) + b * 0.5 + 128),
               ToByte((r * 0.5 + g * -0.4187) + b * -0.0813 + 128)};
}

// Luma starts at 16 and its weights add up to 0.8588, so black gives 16 and white 234.99, stored
// as 234. Chroma swings less around 128 than in FullYCC.
YCC PartialYCC(const unsigned char* p)
{
    double r = p[0], g = p[1], b = p[2];
    return YCC{ToByte((r * 0.2568 + g * 0.5041) + b * 0.0979 + 16),
               ToByte((r * -0.1482 + g * -0.291) + b * 0.4392 + 128),
               ToByte((r * 0.4392 + g * -0.3678) + b * -0.0714 + 128)};
}

// The encoded samples in a block of the source's pixel area; the data size tells how many
// sample bytes were written (fewer for the 4:2:2 forms).
unsigned char* ConvertModel(unsigned char* lpImage, char planar, Model model)
{
    if (!lpImage)
        return nullptr;
    // CMYK reads three bytes a pixel but writes four, which is why source depth and result depth
    // are decided separately.
    bool fourBytes = model == Model::ARGB || model == Model::RGBA || model == Model::CMYK;
    unsigned int sourceBits = (model == Model::ARGB || model == Model::RGBA) ? 32 : 24;
    if (MCImage::GetImageBitCount(lpImage) != sourceBits)
        return nullptr;
    uint32_t width = MCImage::GetWidth(lpImage), height = MCImage::GetHeight(lpImage);
    unsigned char* lpNew =
        fourBytes ? MCImage::Create32BitEmptyImage(width, height) : MCImage::Create24BitEmptyImage(width, height);
    if (!lpNew)
        return nullptr;
    _MIMAGEHEADER* h = Header(lpNew);
    h->nFileMode = MCImage::MODE_NONE;
    h->nPlanar = static_cast<uint8_t>(planar);
    const unsigned char* src = MCImage::GetImageBits(lpImage);
    unsigned char* out = MCImage::GetImageBits(lpNew);
    size_t n = static_cast<size_t>(width) * height;
    unsigned int step = sourceBits / 8;

    // Three bytes a pixel were allocated, which is enough: the luma bytes plus two chroma bytes a
    // pair come to at most 2n + 1.
    if (model == Model::YBRFull422 || model == Model::YBRPartial422)
    {
        // Consecutive pixels pair up; a lone last pixel keeps its own chroma.
        size_t pairs = (n + 1) / 2;
        auto ycc = model == Model::YBRFull422 ? FullYCC : PartialYCC;
        size_t o = 0;
        for (size_t pair = 0; pair < pairs; ++pair)
        {
            // For the lone last pixel of an odd count second equals first, and the tests below use
            // that to store its luma once.
            size_t first = 2 * pair, second = first + 1 < n ? first + 1 : first;
            YCC a = ycc(src + first * 3), b = ycc(src + second * 3);
            if (planar)
            {
                out[first] = a.y;
                if (second != first)
                    out[second] = b.y;
                // Chroma comes from the second pixel of the pair. With 5 pixels there are 3 pairs:
                // luma at 0 to 4, Cb at 5 to 7, Cr at 8 to 10.
                out[n + pair] = b.cb;
                out[n + pairs + pair] = b.cr;
            }
            else
            {
                // A full pair takes four bytes and a lone last pixel three, hence the running
                // offset.
                out[o++] = a.y;
                if (second != first)
                    out[o++] = b.y;
                out[o++] = b.cb;
                out[o++] = b.cr;
            }
        }
        // Both layouts write the same amount: 5 pixels give 5 + 2 * 3 = 11 bytes.
        h->nDataSize = static_cast<uint32_t>(n + 2 * pairs);
        return lpNew;
    }

    unsigned int components = fourBytes ? 4 : 3;
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char* p = src + i * step;
        unsigned char c[4] = {0, 0, 0, 0};
        switch (model)
        {
            case Model::RGB: c[0] = p[0], c[1] = p[1], c[2] = p[2]; break;
            case Model::ARGB: c[0] = p[3], c[1] = p[0], c[2] = p[1], c[3] = p[2]; break;
            case Model::RGBA: c[0] = p[0], c[1] = p[1], c[2] = p[2], c[3] = p[3]; break;
            case Model::CMYK:
            {
                // The largest channel fixes black and the others are measured from it without
                // rescaling: (200, 100, 50) gives 0, 100, 150 and 55.
                unsigned char x = std::max(p[0], std::max(p[1], p[2]));
                c[0] = static_cast<unsigned char>(x - p[0]);
                c[1] = static_cast<unsigned char>(x - p[1]);
                c[2] = static_cast<unsigned char>(x - p[2]);
                c[3] = static_cast<unsigned char>(255 - x);
                break;
            }
            // Model::YBRFull ends up here; the two 4:2:2 models have returned above.
            default:
            {
                YCC y = FullYCC(p);
                c[0] = y.y, c[1] = y.cb, c[2] = y.cr;
                break;
            }
        }
        for (unsigned int k = 0; k < components; ++k)
            if (planar)
                out[k * n + i] = c[k];
            else
                out[i * components + k] = c[k];
    }
    return lpNew;
}

} // namespace

#define LUMORA_COLOUR_MODEL(name, model)                                                                               \
    unsigned int MCImage::name(char planar)                                                                            \
    {                                                                                                                  \
        return ReplaceIfValid(name(m_lpImage, planar));                                                                \
    }                                                                                                                  \
    unsigned char* MCImage::name(unsigned char* lpImage, char planar)                                                  \
    {                                                                                                                  \
        return ConvertModel(lpImage, planar, model);                                                                   \
    }

// ConvertToYBRICT is generated with Model::YBRFull, so it writes the same bytes as
// ConvertToYBRFull.
LUMORA_COLOUR_MODEL(ConvertToRGB, Model::RGB)
LUMORA_COLOUR_MODEL(ConvertToARGB, Model::ARGB)
LUMORA_COLOUR_MODEL(ConvertToRGBA, Model::RGBA)
LUMORA_COLOUR_MODEL(ConvertToCMYK, Model::CMYK)
LUMORA_COLOUR_MODEL(ConvertToYBRFull, Model::YBRFull)
LUMORA_COLOUR_MODEL(ConvertToYBRICT, Model::YBRFull)
LUMORA_COLOUR_MODEL(ConvertToYBRFull422, Model::YBRFull422)
LUMORA_COLOUR_MODEL(ConvertToYBRPartial422, Model::YBRPartial422)

#undef LUMORA_COLOUR_MODEL

unsigned int MCImage::ConvertToGrayscale()
{
    return ReplaceIfValid(ConvertToGrayscale(m_lpImage));
}

unsigned char* MCImage::ConvertToGrayscale(unsigned char* lpImage)
{
    GreateGrayArray();
    if (!lpImage)
        return nullptr;
    unsigned int bits = GetImageBitCount(lpImage);
    unsigned char* lpNew = nullptr;
    // MODE_GRAY32 is kept out because its pixel is one 32-bit value, not channel bytes that
    // Luminance could weigh.
    if (bits == 24 || (bits == 32 && GetFileMode(lpImage) != MODE_GRAY32))
    {
        lpNew = Create8BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage));
        if (!lpNew)
            return nullptr;
        const unsigned char* p = GetImageBits(lpImage);
        unsigned char* out = GetImageBits(lpNew);
        size_t n = static_cast<size_t>(GetWidth(lpImage)) * GetHeight(lpImage);
        unsigned int step = bits / 8;
        for (size_t i = 0; i < n; ++i, p += step)
            out[i] = Luminance(p[0], p[1], p[2]);
    }
    else
    {
        lpNew = CopyImage(lpImage);
        if (!lpNew)
            return nullptr;
        if (bits == 8)
            SetGrayRamp(GetImagePalette(lpNew));
    }
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

unsigned int MCImage::ConvertToPalette()
{
    // Tested here because the pointer overload asks for the bit count straight away.
    return m_lpImage ? ReplaceIfValid(ConvertToPalette(m_lpImage)) : 0;
}

unsigned char* MCImage::ConvertToPalette(unsigned char* lpImage)
{
    switch (GetImageBitCount(lpImage))
    {
        case 16: return ConvertTo16BitPalette(lpImage);
        case 8: return ConvertTo8Bit(lpImage);
        default: return ColorToPalette(lpImage);
    }
}

// Hue comes out in degrees from 0 up to 360, saturation and value from 0 to 1.
void MCImage::RGBtoHSV(unsigned char red, unsigned char green, unsigned char blue, double& hue, double& saturation,
                       double& value)
{
    double r = red, g = green, b = blue;
    double maximum = std::max(r, std::max(g, b)), minimum = std::min(r, std::min(g, b));
    double delta = maximum - minimum;
    saturation = maximum == 0 ? 0 : delta / maximum;
    value = maximum / 255.0;
    // Grey has no hue, and its delta of 0 would be a divisor below.
    if (saturation == 0)
    {
        hue = 0;
        return;
    }
    if (r == maximum)
        hue = (g - b) * 60 / delta;
    else if (g == maximum)
        hue = (b - r) * 60 / delta + 120;
    else
        hue = (r - g) * 60 / delta + 240;
    // Reds leaning to blue come out negative: (255, 0, 128) gives -30.1, which becomes 329.9.
    if (hue < 0)
        hue += 360;
}

// Splits the hue circle into sectors of 60 degrees; f is the position inside one. Hue 90 at full
// saturation and value is sector 1 with f = 0.5, so q is 127.5 and the colour (127, 255, 0).
void MCImage::HSVtoRGB(double hue, double saturation, double value, unsigned char& red, unsigned char& green,
                       unsigned char& blue)
{
    double v = value * 255;
    if (saturation == 0)
    {
        red = green = blue = ToByte(v);
        return;
    }
    double sector = std::floor(hue / 60);
    double f = hue / 60 - sector;
    double p = (1 - saturation) * value * 255;
    double q = (1 - saturation * f) * value * 255;
    double t = (1 - saturation * (1 - f)) * value * 255;
    double r, g, b;
    // Clamping first keeps the cast within the range of int, however large the hue.
    switch (static_cast<int>(std::clamp(sector, -1.0, 6.0)))
    {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    red = ToByte(r);
    green = ToByte(g);
    blue = ToByte(b);
}
