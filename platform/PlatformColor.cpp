/*
 * Colours are built through one clamping factory, so the components of a valid colour stay within
 * 0.0 to 1.0 and packing needs no range check of its own. Packing drops alpha, and unpacking sets
 * it to 1.0.
 */
#include "PlatformColor.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace
{

double Clamp(double c)
{
    if (!(c >= 0.0)) // NaN too
        return 0.0;
    return std::min(c, 1.0);
}

unsigned int PackComponent(double c)
{
    // Adding 0.5 before truncating rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<unsigned int>(std::trunc(c * 255.0 + 0.5)) & 0xFFu;
}

PlatformColor FromQColor(const QColor& color)
{
    return PlatformColor::FromRgb(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

} // namespace

PlatformColor PlatformColor::FromRgb(double red, double green, double blue, double alpha)
{
    PlatformColor color;
    color.m_bValid = true;
    color.m_dRed = Clamp(red);
    color.m_dGreen = Clamp(green);
    color.m_dBlue = Clamp(blue);
    color.m_dAlpha = Clamp(alpha);
    return color;
}

PlatformColor PlatformColor::FromPacked(unsigned int packed)
{
    return FromRgb((packed & 0xFFu) / 255.0, ((packed >> 8) & 0xFFu) / 255.0, ((packed >> 16) & 0xFFu) / 255.0, 1.0);
}

PlatformColor PlatformColor::Orange()
{
    // The desktop's orange is full red with half green.
    return FromRgb(1.0, 0.5, 0.0);
}

PlatformColor PlatformColor::Magenta()
{
    return FromQColor(QColor(Qt::magenta));
}

PlatformColor PlatformColor::White()
{
    return FromQColor(QColor(Qt::white));
}

unsigned int PlatformColor::Packed() const
{
    // Black packs to 0 as well, so only IsValid tells the two apart.
    if (!m_bValid)
        return 0;
    return PackComponent(m_dRed) | PackComponent(m_dGreen) << 8 | PackComponent(m_dBlue) << 16;
}

bool PlatformColor::operator==(const PlatformColor& other) const
{
    // The comparison is exact: 0.5 packs to 128, but unpacking gives 128 / 255, about 0.502, which
    // is not equal.
    return m_bValid == other.m_bValid && m_dRed == other.m_dRed && m_dGreen == other.m_dGreen &&
           m_dBlue == other.m_dBlue && m_dAlpha == other.m_dAlpha;
}
