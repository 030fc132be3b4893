/*
 * Paints the overlays of one tile in a fixed order and holds the text, colour, angle and
 * coordinate helpers that overlay drawing builds on. The caller passes a FrameOverlay carrying the
 * painter, the coordinate mapping and the tool state; it goes to one drawer after another, so
 * later drawers paint over earlier ones. The mapping has two forms: one converts through a tile's
 * geometry, the other treats view points as image pixels and only rounds and clamps them.
 * Rectangle conversions are built on the point conversions of whichever mapping is in use.
 */
#include "FramesOverlays.h"

#include "CWinLayout.h"
#include "OverlayPaint.h"
#include "TileGeometry.h"

#include "PlatformFont.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"

#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace OverlayPaint
{
QFont Font(const std::string& family, double size)
{
    QFont font(QString::fromStdString(PlatformFont::SubstituteFamily(family)));
    // The size is in pixels, with its fraction dropped; Qt needs a pixel size above zero, so a
    // tiny scaled size such as 0.4 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(size)));
    return font;
}

double ReadableLabelPixels(double size, bool bScreen)
{
    constexpr double kReadable = 12;
    // The floor of 12 applies to screen drawing only: a size of 8 gives 12 on screen but stays 8
    // otherwise.
    return bScreen ? std::max(kReadable, size) : size;
}

QSizeF TextSize(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    double w = 0;
    const QStringList lines = text.split('\n');
    for (const QString& line : lines)
        w = std::max(w, metrics.horizontalAdvance(line));
    // Splitting an empty text still yields one line, so its size is zero wide and one line high.
    return QSizeF(w, metrics.height() * static_cast<double>(lines.size()));
}

// Takes the top left corner of the text block. Qt places text by its baseline, hence the ascent
// added to y, and lines advance by the same height that TextSize counts, so a box measured there
// fits what is drawn here.
void DrawText(QPainter& painter, const QFont& font, double x, double y, const QString& text, const QColor& color)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    double baseline = y + metrics.ascent();
    for (const QString& line : text.split('\n'))
    {
        painter.drawText(QPointF(x, baseline), line);
        baseline += metrics.height();
    }
}

// Red is in the high byte: 0xFF0000 gives pure red.
QColor FromRGBWord(uint32_t rgb)
{
    return QColor::fromRgbF(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// Red is in the low byte, the reverse of FromRGBWord: 0x0000FF gives pure red here and pure blue
// there. The two are not interchangeable.
QColor FromOptionWord(uint32_t packed)
{
    return QColor::fromRgbF((packed & 0xFF) / 255.0, ((packed >> 8) & 0xFF) / 255.0, ((packed >> 16) & 0xFF) / 255.0);
}

void EndMarker(QPainter& painter, int x, int y, const QColor& color)
{
    // Three pixels on each side of the centre one make a 7 by 7 square centred on the point.
    painter.fillRect(QRect(x - 3, y - 3, 7, 7), color);
}

// Fills four strips one pixel thick, all inside the rectangle, so the painter's current pen has no
// effect on the border. An empty or inverted rectangle draws nothing.
void FrameRect(QPainter& painter, const CRect& rc, const QColor& color)
{
    const int w = rc.Width(), h = rc.Height();
    if (w <= 0 || h <= 0)
        return;
    painter.fillRect(QRect(rc.left, rc.top, w, 1), color);
    painter.fillRect(QRect(rc.left, rc.top + h - 1, w, 1), color);
    painter.fillRect(QRect(rc.left, rc.top, 1, h), color);
    painter.fillRect(QRect(rc.left + w - 1, rc.top, 1, h), color);
}

void SetStroke(QPainter& painter, const QColor& color, double width)
{
    QPen pen(color);
    pen.setWidthF(width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
}

// An empty result means no series, a negative frame or no file for that frame; Decode accepts it
// like any other name.
std::string CharacterSet(CDicomSeries* pSeries, int nFrame)
{
    if (pSeries == nullptr || nFrame < 0)
        return std::string();
    CDicomFile* file = pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(nFrame));
    return file != nullptr ? std::string(file->GetCodePageString()) : std::string();
}

QString Decode(const char* text, const std::string& characterSet)
{
    if (text == nullptr)
        return QString();
    return QString::fromStdString(NSDicomString::getString(text, characterSet.c_str()));
}

// Angle in degrees of the line from p to q, counterclockwise positive although y grows downwards,
// which is why the y difference is taken as py - qy. From (10, 10) to (20, 0) gives atan2(10, 10),
// or 45. A vertical line gives 90 when q is above p, and coinciding points give 0.
double Theta(double px, double py, double qx, double qy)
{
    if (px != qx)
        return std::atan2(py - qy, qx - px) * 57.29577951308232;
    if (py == qy)
        return 0.0;
    return qy < py ? 90.0 : -90.0;
}
} // namespace OverlayPaint

// Converts two opposite corners and drops their fractions towards zero, so 10.9 becomes 10. The
// corners are stored as they come, without being sorted.
void OverlayMapping::imageToView(const CRect& image, CRect& view) const
{
    double l = image.left, t = image.top, r = image.right, b = image.bottom;
    imageToView(l, t);
    imageToView(r, b);
    view = CRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
}

void OverlayMapping::viewToImage(const CRect& view, CRect& image) const
{
    double l = view.left, t = view.top, r = view.right, b = view.bottom;
    viewToImage(l, t);
    viewToImage(r, b);
    image = CRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
}

TileOverlayMapping::TileOverlayMapping(const CTile& tile, bool bHasFile, double dRatio, int nRulerDx, int nRulerDy)
    : m_tile(tile), m_bHasFile(bHasFile), m_dRatio(dRatio), m_nRulerDx(nRulerDx), m_nRulerDy(nRulerDy)
{
}

double TileOverlayMapping::scale() const
{
    return m_tile.GetScale();
}

void TileOverlayMapping::imageToView(double& x, double& y) const
{
    TileGeometry::ImageToScreen(m_tile, x, y, m_bHasFile, m_dRatio);
}

void TileOverlayMapping::viewToImage(double& x, double& y) const
{
    // The aspect ratio counts only when the tile has a file; otherwise 1.0 leaves the pixels
    // square.
    TileGeometry::ScreenToImage(m_tile, x, y, true, m_bHasFile ? m_dRatio : 1.0);
}

void TileOverlayMapping::pointInsideImage(double cx, double cy, double& x, double& y) const
{
    // The limits are pixel indices, so 512 columns allow x from 0 to 511.
    TileGeometry::SetPointInside(cx, cy, x, y, 0, 0, imageWidth() - 1.0, imageHeight() - 1.0, false);
}

QRect TileOverlayMapping::drawnRect() const
{
    const CRect& dest = m_tile.GetDestRect();
    return QRect(dest.left, dest.top, dest.Width(), dest.Height());
}

int TileOverlayMapping::imageColumnAt(int x) const
{
    return TileGeometry::ImageColumnAtView(m_tile, x);
}

int TileOverlayMapping::imageRowAt(int y) const
{
    return TileGeometry::ImageRowAtView(m_tile, y);
}

int TileOverlayMapping::imageWidth() const
{
    return static_cast<int>(m_tile.GetImageColumns());
}

int TileOverlayMapping::imageHeight() const
{
    return static_cast<int>(m_tile.GetImageRows());
}

QRectF TileOverlayMapping::cornerRect() const
{
    const CRect& rc = m_tile.GetTileRect();
    // The ruler margins shift the left and top edges and shorten the size equally, so the right
    // and bottom edges stay on the tile's. A tile 500 wide at x 0 with a margin of 20 gives x 20
    // and width 480.
    return QRectF(rc.left + m_nRulerDx, rc.top + m_nRulerDy, rc.Width() - m_nRulerDx, rc.Height() - m_nRulerDy);
}

unsigned int TileOverlayMapping::fontWidth() const
{
    const CRect& rc = m_tile.GetTileRect();
    // The shorter side decides, and the floor of 0 comes before the cast because a negative size
    // would wrap to a huge unsigned value.
    return static_cast<unsigned int>(std::max(0, std::min(rc.Width(), rc.Height())));
}

bool TileOverlayMapping::containsViewPoint(const QPointF& p) const
{
    const CRect& d = m_tile.GetDestRect();
    // All four edges count as inside, unlike the image mapping, whose right and bottom limits are
    // excluded.
    return p.x() >= d.left && p.x() <= d.right && p.y() >= d.top && p.y() <= d.bottom;
}

void ImageOverlayMapping::viewToImage(double& x, double& y) const
{
    // Rounds to the nearest pixel, then clamps: with a width of 100, x 99.7 rounds to 100 and ends
    // at 99. The inner max keeps the upper limit at 0 or more for an empty image, since std::clamp
    // requires its limits in order.
    x = std::clamp(std::trunc(x + 0.5), 0.0, std::max(0.0, m_nWidth - 1.0));
    y = std::clamp(std::trunc(y + 0.5), 0.0, std::max(0.0, m_nHeight - 1.0));
}

void ImageOverlayMapping::pointInsideImage(double cx, double cy, double& x, double& y) const
{
    TileGeometry::SetPointInside(cx, cy, x, y, 0, 0, m_nWidth - 1.0, m_nHeight - 1.0, false);
}

bool ImageOverlayMapping::containsViewPoint(const QPointF& p) const
{
    return p.x() >= 0 && p.y() >= 0 && p.x() < m_nWidth && p.y() < m_nHeight;
}

namespace FramesOverlays
{
// The negative check must come before the cast to unsigned long, which would turn -1 into an
// enormous frame number. A region without points counts as no selection.
bool frameHasSelection(CDicomSeries* pSeries, int nFrame)
{
    if (pSeries == nullptr || nFrame < 0)
        return false;
    CDicomFrame* frame = pSeries->GetFrame(static_cast<unsigned long>(nFrame));
    return frame != nullptr && frame->GetRegion() != nullptr && frame->GetRegion()->m_nPointsNum > 0;
}

void drawTileOverlays(const FrameOverlay& o, const QRect& clipRect)
{
    // Each drawer runs in a state of its own, so no line width or font leaks into the next.
    auto layer = [&o](auto draw)
    {
        o.painter.save();
        draw();
        o.painter.restore();
    };
    // These two layers run before the clip is set, so they may paint outside clipRect.
    layer([&] { drawDefaultAnnotations(o, o.map.scale(), 1.0); });
    layer([&] { drawImageRulers(o); });
    o.painter.save();
    // Intersecting narrows a clip the painter already has instead of replacing it. The save above
    // and the last restore bracket this clip, and each layer below inherits it through its own
    // save.
    o.painter.setClipRect(clipRect, Qt::IntersectClip);
    layer([&] { drawColorProbe(o); });
    layer([&] { drawMovingElem(o); });
    layer([&] { drawUSRegions(o); });
    layer([&] { drawKeptSelections(o); });
    layer([&] { drawAnnotationTexts(o); });
    layer([&] { drawAnnotationArrows(o); });
    layer([&] { drawDistances(o); });
    layer([&] { drawAngles(o); });
    layer([&] { drawCobbAngles(o); });
    layer([&] { drawPolylines(o); });
    // The previous rectangle is passed on only while one of the two region tools is mid gesture.
    if (o.tool.bROITool || o.tool.bRectROITool)
        layer([&] { drawROIToolPos(o, o.tool.rcPrevRect); });
    layer([&] { drawROIToolRectangle(o); });
    layer([&] { drawCropRectangle(o); });
    o.painter.restore();
}
} // namespace FramesOverlays
