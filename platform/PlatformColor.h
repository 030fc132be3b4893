#pragma once

// A platform colour: red, green, blue and alpha from 0.0 to 1.0. A default-made colour is
// "no colour" (IsValid false), as an object that was never created.

class PlatformColor
{
public:
    PlatformColor() = default;
    // Components are clamped to 0.0..1.0.
    static PlatformColor FromRgb(double red, double green, double blue, double alpha = 1.0);
    // A packed R | G << 8 | B << 16 value, each component c / 255, alpha 1.0.
    static PlatformColor FromPacked(unsigned int packed);
    static PlatformColor Orange();
    static PlatformColor Magenta();
    static PlatformColor White();

    bool IsValid() const { return m_bValid; }
    double Red() const { return m_dRed; }
    double Green() const { return m_dGreen; }
    double Blue() const { return m_dBlue; }
    double Alpha() const { return m_dAlpha; }

    // R | G << 8 | B << 16, each component the low byte of trunc(c * 255 + 0.5); 0 when invalid.
    unsigned int Packed() const;

    bool operator==(const PlatformColor& other) const;
    bool operator!=(const PlatformColor& other) const { return !(*this == other); }

private:
    bool m_bValid = false;
    double m_dRed = 0.0;
    double m_dGreen = 0.0;
    double m_dBlue = 0.0;
    double m_dAlpha = 0.0;
};
