#pragma once

// Small painting helpers the overlay drawers share: fonts through the platform's substitution
// table, texts placed by their top-left corner, colours from the stored colour words.

#include "core/CRect.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

#include <string>

class CDicomFile;
class CDicomSeries;

namespace OverlayPaint
{
// The platform's default stroke width; a drawer that sets another one restores it.
constexpr double kDefaultLineWidth = 1.0;
const QColor kHoverColor = QColor::fromRgbF(1.0, 0.33, 1.0);

// trunc(v + 0.5), the rounding the drawers use.
inline int R(double v)
{
    return static_cast<int>(v + 0.5);
}

// A font of the family (through the substitution table) at a size in points, which are
// pixels on the painter; a size below 1 is 1.
QFont Font(const std::string& family, double size);
// A measurement or region label's pixel size as scaled with the image, on the screen never
// below what a person reads without a magnifier; a burn-in (export, print) keeps the image's
// own proportions.
double ReadableLabelPixels(double size, bool bScreen);
// Width and height of a text in the font; lines break at line feeds.
QSizeF TextSize(const QFont& font, const QString& text);
// Draws text with its top-left corner at (x, y), line by line.
void DrawText(QPainter& painter, const QFont& font, double x, double y, const QString& text, const QColor& color);
// Annotation and region colours: red in bits 16 to 23, blue in bits 0 to 7.
QColor FromRGBWord(uint32_t rgb);
// Option colours of Cobb angles and polylines: red in bits 0 to 7, blue in bits 16 to 23.
QColor FromOptionWord(uint32_t packed);
// The 7 x 7 end marker of a measurement at an integer point.
void EndMarker(QPainter& painter, int x, int y, const QColor& color);
// A 1-pixel frame inside the rectangle.
void FrameRect(QPainter& painter, const CRect& rc, const QColor& color);
// A stroke of the given width without brush.
void SetStroke(QPainter& painter, const QColor& color, double width);
// The character set of the frame's file ("" without one) and text decoded in it.
std::string CharacterSet(CDicomSeries* pSeries, int nFrame);
QString Decode(const char* text, const std::string& characterSet);
// The angle of q seen from p, degrees counter-clockwise with y upwards.
double Theta(double px, double py, double qx, double qy);
constexpr double kRadians = 0.017453277777777776;
} // namespace OverlayPaint
