// Selections, regions of interest, the colour probe and the crop rectangle over a frame.

#include "FramesOverlays.h"
#include "OverlayPaint.h"

#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/CRoi.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace OverlayPaint;

namespace
{
// A negative nFrame is refused before the cast, which would turn -1 into a huge index. A non-null
// result also means that o.pSeries is set.
CDicomFrame* RegionFrameObject(const FrameOverlay& o)
{
    return o.pSeries != nullptr && o.nFrame >= 0 ? o.pSeries->GetFrame(static_cast<unsigned long>(o.nFrame)) : nullptr;
}

MCImage* FrameImage(const FrameOverlay& o)
{
    CDicomFrame* frame = RegionFrameObject(o);
    return frame != nullptr && frame->HasImage() ? frame->GetImage() : nullptr;
}

QColor RoiColor()
{
    const PlatformColor c = colorROI.IsValid() ? colorROI : PlatformColor::Orange();
    return QColor::fromRgbF(c.Red(), c.Green(), c.Blue());
}

// Text beyond 127 characters is cut off by snprintf. The values go through as variadic arguments,
// so their types must match the format; the region number is a long to suit its %ld.
std::string Printf(const char* format, auto... values)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, values...);
    return text;
}

void StrokeOval(QPainter& p, const CRect& rc, const QColor& color)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    SetStroke(p, color, 1);
    p.drawEllipse(QRectF(rc.left, rc.top, rc.Width(), rc.Height()));
}

// Every painter pixel on the edge of a region as the image is drawn: one that shows a pixel of
// the region beside one (left, right, above or below) that does not, so the outline runs along
// the inside of the drawn region whatever the zoom and pan.
void ForEachOutlinePixel(const MCRegion& region, const OverlayMapping& map, const std::function<void(int, int)>& visit)
{
    if (region.GetImage() == nullptr)
        return;
    const QRect drawn = map.drawnRect();
    const CRect outer = region.GetRegionRect();
    // The painter pixels from..to (inclusive) whose image pixel lies within low..high, widened
    // by one on each side for the neighbour test.
    const auto span = [](int from, int to, int low, int high, const auto& imageAt, int& first, int& last)
    {
        // Starting from a crossed pair makes an empty match recognisable: with painter pixels 0 to
        // 99 and none in range, the pair is 100 and -1, then 99 and 0 after widening. A single
        // match at 40 ends as 39 and 41.
        first = to + 1;
        last = from - 1;
        for (int d = from; d <= to; ++d)
        {
            const int v = imageAt(d);
            if (v < low || v > high)
                continue;
            first = std::min(first, d);
            last = std::max(last, d);
        }
        --first;
        ++last;
    };
    int x0, x1, y0, y1;
    span(
        drawn.left(), drawn.right(), outer.left, outer.right, [&](int x) { return map.imageColumnAt(x); }, x0, x1);
    span(
        drawn.top(), drawn.bottom(), outer.top, outer.bottom, [&](int y) { return map.imageRowAt(y); }, y0, y1);
    // One matching pixel with a neighbour on each side gives a difference of exactly 2, so
    // anything less means that no column or row of the region is on view.
    if (x1 - x0 < 2 || y1 - y0 < 2)
        return;
    // Maps x0 to x1 once for all rows. Entry i belongs to painter pixel x0 + i; the first and last
    // entries serve as neighbours and are not visited themselves.
    std::vector<int> columns;
    for (int x = x0; x <= x1; ++x)
        columns.push_back(map.imageColumnAt(x));
    // Which painter pixels of a row show the region; three rows kept at a time.
    const auto rowInside = [&](int y, std::vector<char>& inside)
    {
        const int row = map.imageRowAt(y);
        inside.resize(columns.size());
        for (size_t i = 0; i < columns.size(); ++i)
            inside[i] = region.IsInsideRegion(columns[i], row) ? 1 : 0;
    };
    // The buffers are primed with rows y0 and y0 + 1, so the loop has to fetch just the row below.
    // Rows y0 and y1 serve as neighbours and are not drawn.
    std::vector<char> above, here, below;
    rowInside(y0, above);
    rowInside(y0 + 1, here);
    for (int y = y0 + 1; y < y1; ++y)
    {
        rowInside(y + 1, below);
        if (y >= drawn.top() && y <= drawn.bottom())
            for (size_t i = 1; i + 1 < columns.size(); ++i)
            {
                const int x = x0 + static_cast<int>(i);
                if (here[i] && (!here[i - 1] || !here[i + 1] || !above[i] || !below[i]) && x >= drawn.left() &&
                    x <= drawn.right())
                    visit(x, y);
            }
        // The rows move up one place: here becomes above, below becomes here, and the old above
        // buffer lands in below to be overwritten. Swapping in the other order would put the row
        // below into above.
        std::swap(above, here);
        std::swap(here, below);
    }
}

bool DragInProgress(const OverlayToolState& tool)
{
    return tool.bZoomDynamic || tool.bZoomWindow || tool.bScroll || tool.bLevelWindow;
}

// hl is the greatest line height and wl the greatest width. The lines keep the order of the texts,
// which lets callers pick one by index.
struct TextBlock
{
    std::vector<QString> lines;
    double hl = 0, wl = 0;
};

TextBlock Measure(const QFont& font, const std::vector<std::string>& texts)
{
    TextBlock block;
    for (const std::string& text : texts)
    {
        block.lines.push_back(QString::fromStdString(text));
        const QSizeF size = TextSize(font, block.lines.back());
        block.hl = std::max(block.hl, size.height());
        block.wl = std::max(block.wl, size.width());
    }
    // Whole pixels keep the line steps even: heights of 14.6 and 15.2 give 15. Without texts both
    // stay 0.
    block.hl = std::trunc(block.hl);
    block.wl = std::trunc(block.wl);
    return block;
}
} // namespace

namespace FramesOverlays
{
void drawMovingElem(const FrameOverlay& o)
{
    if (o.bBurnIn || !GetViewSelections() || DragInProgress(o.tool) || o.tool.bFrameBrowser)
        return;
    CDicomFrame* frame = RegionFrameObject(o);
    MCRegion* region = frame != nullptr ? frame->GetRegion() : nullptr;
    if (region == nullptr || region->m_nPointsNum <= 0 || region->m_lpPoint == nullptr)
        return;
    ForEachOutlinePixel(*region, o.map,
                        [&](int x, int y)
                        {
                            // Runs of six white and six black pixels along the diagonal, moving
                            // with the phase.
                            const int phase = ((x + y - o.tool.nStartPos + 6) % 12 + 12) % 12;
                            // The second modulo lifts negative sums into 0 to 11: with x + y = 10
                            // and nStartPos = 20 the sum of -4 becomes 8, a black pixel. Raising
                            // nStartPos by one moves the pattern one step towards larger x + y.
                            o.painter.fillRect(QRect(x, y, 1, 1), phase <= 5 ? Qt::white : Qt::black);
                        });
}

void drawKeptSelections(const FrameOverlay& o)
{
    if (!o.bBurnIn && (!GetViewKeptSelections() || DragInProgress(o.tool)))
        return;
    CDicomFrame* frame = RegionFrameObject(o);
    if (frame == nullptr)
        return;
    for (unsigned long i = 0; i < frame->GetSelectionCount(); ++i)
    {
        MCRegion* kept = nullptr;
        if (!frame->GetSelection(i, &kept) || kept == nullptr || kept->m_nPointsNum == 0 || kept->IsAllSelected())
            continue;
        const QColor color = FromRGBWord(static_cast<uint32_t>(kept->m_nColor));
        ForEachOutlinePixel(*kept, o.map, [&](int x, int y) { o.painter.fillRect(QRect(x, y, 1, 1), color); });
        if (GetDrawShapeCenter())
        {
            // A 3 x 3 mark on the drawn centre of the middle pixel.
            const CRect rc = kept->GetRegionRect();
            // The region's right and bottom are its last pixels, so the integer half hits the
            // middle: columns 10 to 14 give 10 + 4 / 2 = 12.
            double cx = rc.left + rc.Width() / 2, cy = rc.top + rc.Height() / 2;
            o.map.imageToView(cx, cy);
            o.painter.fillRect(QRect(static_cast<int>(std::floor(cx)) - 1, static_cast<int>(std::floor(cy)) - 1, 3, 3),
                               color);
        }
    }
}

// The whole truncated value is kept (clamped to int), never narrowed to 16 bits, so large
// modality values do not wrap to negative ones.
int rescaledProbeValue(const FrameOverlay& o, int value)
{
    CDicomFrame* frame = RegionFrameObject(o);
    // Testing frame covers o.pSeries too, since RegionFrameObject returns null without a series. A
    // series that is not DICOM keeps the stored value.
    return frame != nullptr && o.pSeries->IsDicomFile() ? frame->RescaledValue(value) : value;
}

void drawColorProbe(const FrameOverlay& o)
{
    if (o.bBurnIn || !o.tool.bLColorProbe || o.pSeries == nullptr || !o.map.containsViewPoint(o.tool.ptMouse))
        return;
    MCImage* image = FrameImage(o);
    if (image == nullptr)
        return;
    double qx = o.tool.ptMouse.x(), qy = o.tool.ptMouse.y();
    o.map.viewToImage(qx, qy);
    int value = 0;
    unsigned char red = 0, green = 0, blue = 0;
    // The series' probe: the stored value in rescaled units, or the colour.
    const bool bColour = o.pSeries->GetPixelValue(static_cast<unsigned long>(o.nFrame), static_cast<int>(qx),
                                                  static_cast<int>(qy), value, red, green, blue);
    const QFont font = Font(strMeasurementFontName.empty() ? GetMeasurementFontName() : strMeasurementFontName, 12);
    const TextBlock block =
        Measure(font, {Printf("x:%d y:%d", R(qx), R(qy)),
                       bColour ? Printf("r:%d g:%d b:%d", red, green, blue) : Printf("value:%d", value)});
    const int W = static_cast<int>(image->GetWidth()), H = static_cast<int>(image->GetHeight());
    const int h = static_cast<int>(block.hl + 0.5), w = static_cast<int>(block.wl + 0.5);
    // The side depends on which half of the image the pixel is in, not on the view. With a label
    // 60 pixels wide and the pointer at 300, it starts at 311 in the left half and at 229 in the
    // right half. In the lower half it moves up by two lines and the 3 pixel gap.
    const double x = o.tool.ptMouse.x() + (qx > W / 2 ? -11 - w : 11);
    const double y = o.tool.ptMouse.y() + (qy > H / 2 ? -2 * h - 3 : 0);
    const QColor yellow(Qt::yellow);
    // The black copy of a line has to come first; drawn later, it would cover parts of the yellow
    // one lying a pixel off.
    OverlayPaint::DrawText(o.painter, font, x, y, block.lines[0], Qt::black);
    OverlayPaint::DrawText(o.painter, font, x - 1, y + 1, block.lines[0], yellow);
    OverlayPaint::DrawText(o.painter, font, x, y + h + 3, block.lines[1], Qt::black);
    OverlayPaint::DrawText(o.painter, font, x - 1, y + h + 2, block.lines[1], yellow);
}

void drawROIToolRectangle(const FrameOverlay& o)
{
    if ((!o.bBurnIn && !GetViewRegionsOfInterest()) || o.pSeries == nullptr || o.nFrame < 0)
        return;
    const auto f = static_cast<unsigned long>(o.nFrame);
    MCImage* image = FrameImage(o);
    if (image == nullptr || o.pSeries->GetRoiCount(f) == 0)
        return;
    const int W = static_cast<int>(image->GetWidth()), H = static_cast<int>(image->GetHeight());
    QPainter& p = o.painter;
    const QColor color = RoiColor();
    const QFont font =
        Font(GetMeasurementFontName(),
             ReadableLabelPixels(std::trunc(o.map.scale() * GetMeasurementFontSize(o.map.imageWidth())), !o.bBurnIn));
    const int tool = NSTool::getTool();
    for (unsigned long i = 0; i < o.pSeries->GetRoiCount(f); ++i)
    {
        CRoi* roi = o.pSeries->GetRoi(f, i);
        if (roi == nullptr)
            continue;
        CRect rcImage = roi->GetROIRect();
        // During a move or resize the active region is drawn from the tool's rectangle. Its
        // statistics and text offset below still come from the region itself, so they do not
        // follow this rectangle.
        if (!o.bBurnIn && (o.tool.bMoveROITool || o.tool.bChangeROITool == 1) && roi == o.tool.pActiveRoi)
            rcImage = o.tool.rcROITool;
        CRect V;
        o.map.imageToView(rcImage, V);
        if (roi->IsRectangle())
            FrameRect(p, V, color);
        else
            StrokeOval(p, V, color);
        if (GetDrawShapeCenter())
            p.fillRect(QRect(V.left + V.Width() / 2 - 2, V.top + V.Height() / 2 - 2, 5, 5), color);
        if (!o.bBurnIn &&
            (tool == 23 || tool == 24 || (tool == 31 && (o.tool.nKeyState == 1 || o.tool.nKeyState == 2))))
        {
            const int mx = V.left + (V.right - V.left) / 2, my = V.top + (V.bottom - V.top) / 2;
            for (const QPoint& c :
                 {QPoint(V.left, V.top), QPoint(mx, V.top), QPoint(V.right, V.top), QPoint(V.left, my),
                  QPoint(V.right, my), QPoint(V.left, V.bottom), QPoint(mx, V.bottom), QPoint(V.right, V.bottom)})
                p.fillRect(QRect(c.x() - 3, c.y() - 3, 7, 7), color);
        }
        // With this tool the label is skipped entirely, so the text rectangle saved with the
        // region stays as it was.
        if (!o.bBurnIn && tool == 24)
            continue;
        const long n = static_cast<long>(i) + 1;
        // Decides between two texts and four. Burning in takes four even when the area is 0; on
        // screen an area of 0 drops the area line and the number.
        const bool bArea = o.bBurnIn || roi->GetROIArea() > 0;
        std::vector<std::string> texts = {
            Printf("%ld: Min/Max: %d/%d", n, static_cast<int>(roi->GetROIMinValue()),
                   static_cast<int>(roi->GetROIMaxValue())),
            Printf("%ld: Mean/SD: %.2f/%.2f", n, roi->GetROIMeanValue(), roi->GetROIStdDeviation())};
        if (bArea)
        {
            texts.push_back(Printf("%ld: Area: %.2f sq.cm", n, roi->GetROIArea()));
            texts.push_back(Printf("%ld", n));
        }
        const TextBlock block = Measure(font, texts);
        const double hl = block.hl;
        const int cx = rcImage.left + (rcImage.right - rcImage.left) / 2;
        const int cy = rcImage.top + (rcImage.bottom - rcImage.top) / 2;
        double tx, ty;
        if (o.bBurnIn)
        {
            // The export puts the statistics towards the image centre.
            tx = cx > W / 2 ? rcImage.right - block.wl : rcImage.left;
            // In the lower half three lines and a gap of 5 go above the region; otherwise they
            // start 5 below it. These are image pixels used directly as painter pixels, without
            // going through the map.
            ty = cy > H / 2 ? rcImage.top - 3 * hl - 5 : rcImage.bottom + 5;
        }
        else
        {
            tx = roi->GetOffsetX();
            ty = roi->GetOffsetY();
            o.map.imageToView(tx, ty);
            ty += 5;
        }
        for (size_t k = 0; k < 3 && k < texts.size(); ++k)
            OverlayPaint::DrawText(p, font, tx, ty + static_cast<double>(k) * hl, block.lines[k], color);
        if (!o.bBurnIn)
        {
            // Taking the 5 off again starts the box at the stored offset. It is saved in image
            // pixels, so it does not depend on the zoom, and it is three lines high even when two
            // are drawn.
            CRect text(static_cast<int>(tx), static_cast<int>(ty - 5), static_cast<int>(block.wl + tx),
                       static_cast<int>(3 * hl + ty - 5));
            CRect textImage;
            o.map.viewToImage(text, textImage);
            roi->SetTextRect(textImage);
        }
        // Without an area there are two lines, so lines[3] below would read past the end.
        if (!bArea)
            continue;
        const QSizeF number = TextSize(font, block.lines[3]);
        const bool bLeft = o.bBurnIn ? cx > W / 2 : W / 2 < cx;
        // The number stands one pixel clear of the shape, on the side facing the image's middle:
        // for a shape from 100 to 200 in the left half it starts at 201.
        const double nx = bLeft ? V.left - number.width() - 1 : V.right + 1;
        OverlayPaint::DrawText(p, font, nx, V.top + V.Height() / 2 - number.height(), block.lines[3], color);
    }
}

void drawROIToolPos(const FrameOverlay& o, const QRectF& rcDrag)
{
    if (o.bBurnIn || !GetViewRegionsOfInterest() || o.pSeries == nullptr || rcDrag.width() < 1 || rcDrag.height() < 1)
        return;
    MCImage* image = FrameImage(o);
    if (image == nullptr)
        return;
    const int W = static_cast<int>(image->GetWidth()), H = static_cast<int>(image->GetHeight());
    QPainter& p = o.painter;
    const CRect S(static_cast<int>(rcDrag.x()), static_cast<int>(rcDrag.y()),
                  static_cast<int>(rcDrag.x() + rcDrag.width()), static_cast<int>(rcDrag.y() + rcDrag.height()));
    if (o.tool.bROITool)
        StrokeOval(p, S, Qt::white);
    else
        FrameRect(p, S, Qt::white);
    CRect Rc;
    o.map.viewToImage(S, Rc);
    std::vector<std::string> texts = {Printf("x:%d, y:%d", Rc.left, Rc.top),
                                      Printf("dx:%d, dy:%d", Rc.Width(), Rc.Height())};
    double sx = 0, sy = 0;
    if (o.pSeries->GetHeldPixelSpacing(static_cast<unsigned long>(o.nFrame), sx, sy))
    {
        // The spacing is in millimetres per pixel, hence the division by 10 for centimetres: 50
        // pixels at 0.5 give 25.00 mm or 2.50 cm. Another unit leaves the label at two lines.
        if (o.pSeries->GetUnit() == MC_UNIT_MILLIMETERS)
            texts.push_back(Printf("dx:%0.2f mm, dy:%0.2f mm", Rc.Width() * sx, Rc.Height() * sy));
        else if (o.pSeries->GetUnit() == MC_UNIT_CENTIMETERS)
            texts.push_back(Printf("dx:%0.2f cm, dy:%0.2f cm", Rc.Width() * sx / 10, Rc.Height() * sy / 10));
    }
    const QFont font =
        Font(GetMeasurementFontName(),
             ReadableLabelPixels(std::trunc(o.map.scale() * GetMeasurementFontSize(o.map.imageWidth())), !o.bBurnIn));
    const TextBlock block = Measure(font, texts);
    const double x = W / 2 < Rc.left + Rc.Width() / 2 ? S.right - block.wl : S.left;
    const bool bAbove = H / 2 < Rc.top + Rc.Height() / 2;
    for (size_t k = 0; k < block.lines.size(); ++k)
    {
        // Room for three lines is kept above the rectangle however many there are. With a line
        // height of 14 they are placed 47, 33 and 19 pixels above the top; two lines use the first
        // two places.
        const double y = bAbove ? S.top - (3.0 - static_cast<double>(k)) * block.hl - 5
                                : S.bottom + 5 + static_cast<double>(k) * block.hl;
        OverlayPaint::DrawText(p, font, x, y, block.lines[k], RoiColor());
    }
}

void drawCropRectangle(const FrameOverlay& o)
{
    if (o.bBurnIn || o.pSeries == nullptr || !(o.tool.bCropEnabled || o.tool.bCreateCrop || o.tool.bMoveCrop == 1))
        return;
    CRect rc = o.tool.rcCrop;
    // While a crop is being created its rectangle is already in view pixels; otherwise it is in
    // image pixels and must be mapped.
    if (!o.tool.bCreateCrop)
    {
        CRect image = rc;
        o.map.imageToView(image, rc);
    }
    const double L = rc.left, T = rc.top, Rr = rc.right, B = rc.bottom, W = rc.Width(), H = rc.Height();
    QPainter& p = o.painter;
    QPainterPath path;
    path.moveTo(L, T);
    path.lineTo(Rr, T);
    path.lineTo(Rr, B);
    path.lineTo(L, B);
    path.closeSubpath();
    // The solid black line goes down first and shows through the gaps between the yellow dashes.
    SetStroke(p, Qt::black, 2);
    p.drawPath(path);
    QPen dashed(Qt::yellow);
    dashed.setWidthF(2);
    // Qt's dash lengths count in pen widths: 4 on, 4 off pixels at width 2.
    dashed.setDashPattern({2, 2});
    p.setPen(dashed);
    p.drawPath(path);
    // The squares are 6 wide and reach one pixel outside the frame: with L = 0 and W = 100 they
    // span -1 to 5, 47 to 53 and 95 to 101.
    for (const QPointF& c :
         {QPointF(L - 1, T - 1), QPointF(L + W - 5, T - 1), QPointF(L - 1, T + H - 5), QPointF(L + W - 5, T + H - 5),
          QPointF(L + W * 0.5 - 3, T - 1), QPointF(L + W * 0.5 - 3, T + H - 5), QPointF(L - 1, T + H * 0.5 - 3),
          QPointF(L + W - 5, T + H * 0.5 - 3)})
        p.fillRect(QRectF(c.x(), c.y(), 6, 6), Qt::yellow);
}
} // namespace FramesOverlays
