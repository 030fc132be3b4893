/*
 * Does the arithmetic that ties a tile's view pixels to its image pixels, along with zoom factors,
 * scroll limits and hit tests. The conversions rest on the tile's scale, source rectangle and
 * destination rectangle, so those three must agree before a call. Columns come straight from the
 * source rectangle, while rows pass through FirstVisibleRow. Scroll writes a new source rectangle
 * into the tile; the other functions return values or change the caller's coordinates.
 */
#include "TileGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace TileGeometry
{
namespace
{
enum class Axis
{
    Both,
    Width,
    Height
};

double Fit(const CTile* pTile, Axis axis)
{
    if (pTile == nullptr || pTile->GetImageColumns() == 0 || pTile->GetImageRows() == 0)
        return 1.0;
    CRect area = pTile->GetImageAreaRect();
    area.DeflateRect(2, 2);
    const double fx = std::trunc(area.Width() * 1000.0 / pTile->GetImageColumns()) / 1000.0;
    const double fy = std::trunc(area.Height() * 1000.0 / pTile->GetImageRows()) / 1000.0;
    const double f = axis == Axis::Width ? fx : axis == Axis::Height ? fy : std::min(fx, fy);
    // An area of 4 pixels or less has no extent left after the margin, and a ratio under 0.001 is
    // cut to 0; both end up as 1.0.
    return f > 0 ? f : 1.0;
}

// One axis of a scroll: the shift limited so that [low, high] stays inside [0, nPixels - 1].
int LimitShift(int nShift, int nLow, int nHigh, int nPixels)
{
    if (nShift > nLow)
        nShift = nLow;
    // Tested second, so this limit wins when the span is longer than the image. With 100 to 299
    // visible of 512 pixels, a shift of -300 is cut to 299 - 511 = -212, which puts the high end
    // on pixel 511.
    if (nHigh - nShift > nPixels - 1)
        nShift = nHigh - (nPixels - 1);
    return nShift;
}

// Image rows are counted from the bottom in the source rectangle; this is the image row that
// lies at the destination's top edge.
int FirstVisibleRow(const CTile& tile)
{
    // With 512 rows and a bottom of 411, the top edge shows row 100.
    return static_cast<int>(tile.GetImageRows()) - 1 - tile.GetSourceRect().bottom;
}
} // namespace

double FitFactor(const CTile* pTile)
{
    return Fit(pTile, Axis::Both);
}

double FitWidthFactor(const CTile* pTile)
{
    return Fit(pTile, Axis::Width);
}

double FitHeightFactor(const CTile* pTile)
{
    return Fit(pTile, Axis::Height);
}

double ZoomIn(double dScale)
{
    return std::min(dScale + kZoomStep, kMaxScale);
}

double ZoomOut(double dScale)
{
    return std::max(dScale - kZoomStep, kMinScale);
}

double ZoomWindowScale(double dScale, const CRect& rcArea, const CRect& rcWindow)
{
    const int w = rcWindow.right - rcWindow.left;
    const int h = rcWindow.bottom - rcWindow.top;
    if (w == 0 || h == 0)
        return dScale;
    const double f = std::min(static_cast<double>(rcArea.Width()) / w, static_cast<double>(rcArea.Height()) / h);
    // Two decimals rounded down, through text as the system does, but locale-free.
    char text[64];
    // Taking off 0.005 first turns rounding to nearest into rounding down: 1.239 becomes 1.234 and
    // is written as 1.23.
    const auto result = std::to_chars(text, text + sizeof(text), dScale * f - 0.005, std::chars_format::fixed, 2);
    double dParsed = dScale * f;
    std::from_chars(text, result.ptr, dParsed);
    const double s = static_cast<float>(dParsed);
    return std::clamp(s, kMinScale, kMaxScale);
}

bool Scroll(CTile& tile, int dx, int dy)
{
    const double s = tile.GetScale();
    const double fw = FitWidthFactor(&tile);
    const double fh = FitHeightFactor(&tile);
    if (s <= fw && s <= fh)
        return false;
    CRect src = tile.GetSourceRect();
    // An axis on which the image already fits stays put, whatever shift was asked for.
    if (fw < s)
    {
        dx = LimitShift(dx, src.left, src.right, static_cast<int>(tile.GetImageColumns()));
        src.left -= dx;
        src.right -= dx;
    }
    if (fh < s)
    {
        // Source rows count upwards, so a positive dy brings later image rows into view, while a
        // positive dx brings earlier columns.
        dy = LimitShift(dy, src.top, src.bottom, static_cast<int>(tile.GetImageRows()));
        src.top -= dy;
        src.bottom -= dy;
    }
    tile.SetSourceRect(src);
    return true;
}

void CenterShift(const CTile& tile, double px, double py, int& dx, int& dy)
{
    dx = static_cast<int>(std::trunc(static_cast<int>(tile.GetImageColumns() / 2) - px));
    dy = static_cast<int>(std::trunc(py - static_cast<int>(tile.GetImageRows() / 2)));
}

int ImageColumnAtView(const CTile& tile, int d)
{
    const double s = tile.GetScale();
    if (s <= 0)
        return tile.GetSourceRect().left;
    // floor, not a bare cast, keeps pixels before the destination's edge off the first column.
    // With scale 2, destination left 10 and source left 100, d = 13 gives 1.75 and column 101, d =
    // 9 gives -0.25 and column 99.
    return tile.GetSourceRect().left + static_cast<int>(std::floor((d + 0.5 - tile.GetDestRect().left) / s));
}

int ImageRowAtView(const CTile& tile, int d)
{
    const double s = tile.GetScale();
    if (s <= 0)
        return FirstVisibleRow(tile);
    return FirstVisibleRow(tile) + static_cast<int>(std::floor((d + 0.5 - tile.GetDestRect().top) / s));
}

void ScreenToImageNoTransform(const CTile& tile, double& x, double& y, bool bAspect, double dRatio)
{
    if (tile.GetScale() <= 0)
        return;
    x = ImageColumnAtView(tile, static_cast<int>(std::floor(x)));
    y = ImageRowAtView(tile, static_cast<int>(std::floor(y)));
    if (bAspect)
    {
        if (dRatio > 1)
            y = std::trunc(dRatio * y + 0.5);
        else if (dRatio > 0)
            x = std::trunc(dRatio * x + 0.5);
    }
}

void ScreenToImage(const CTile& tile, double& x, double& y, bool bAspect, double dRatio)
{
    ScreenToImageNoTransform(tile, x, y, bAspect, dRatio);
    // The inner max holds the upper bound at 0 for an image without columns, since std::clamp
    // needs its bounds in order.
    x = std::clamp(x, 0.0, std::max(0.0, tile.GetImageColumns() - 1.0));
    y = std::clamp(y, 0.0, std::max(0.0, tile.GetImageRows() - 1.0));
}

void ImageToScreen(const CTile& tile, double& x, double& y, bool bHasFile, double dRatio)
{
    if (bHasFile)
    {
        if (dRatio > 1)
            y = std::trunc(y / dRatio + 0.5);
        else if (dRatio > 0)
            x = std::trunc(x / dRatio + 0.5);
    }
    else
        x = std::trunc(x + 0.5);
    const double s = tile.GetScale();
    const CRect& dest = tile.GetDestRect();
    x = dest.left + s * (x - tile.GetSourceRect().left + 0.5);
    y = dest.top + s * (y - FirstVisibleRow(tile) + 0.5);
}

// The point (cx, cy) must lie within the rectangle: a coordinate past an edge then differs from
// it, so the slopes do not divide by zero. The vertical clipping comes second and moves px towards
// cx, not back out. From (10, 10), a point at (-10, 30) with left 0 has slope -1 and moves to (0,
// 20).
void SetPointInside(double cx, double cy, double& px, double& py, double left, double top, double right, double bottom,
                    bool bFixedSlope)
{
    const double gx = px;
    const double gy = py;
    auto slopeY = [&](double x0, double y0) { return bFixedSlope ? (gy - cy) / (gx - cx) : (y0 - cy) / (x0 - cx); };
    auto slopeX = [&](double x0, double y0) { return bFixedSlope ? (gx - cx) / (gy - cy) : (x0 - cx) / (y0 - cy); };
    if (px < left)
    {
        py = std::trunc((left - cx) * slopeY(px, py) + cy);
        px = left;
    }
    if (px > right)
    {
        py = std::trunc((right - cx) * slopeY(px, py) + cy);
        px = right;
    }
    if (py < top)
    {
        px = std::trunc((top - cy) * slopeX(px, py) + cx);
        py = top;
    }
    if (py > bottom)
    {
        px = std::trunc((bottom - cy) * slopeX(px, py) + cx);
        py = bottom;
    }
}

int CropHandle(int x, int y, const CRect& rc)
{
    const int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    if (x < l || x > r || y < t || y > b)
        return 0;
    const int mx = (r - l) / 2;
    const int my = (b - t) / 2;
    const bool bMidX = l + mx - 3 <= x && x <= l + mx + 2;
    const bool bMidY = t + my - 3 <= y && y <= t + my + 2;
    // The order settles overlaps in a small rectangle: at 8 pixels wide, x = l + 4 on the top edge
    // is in reach of both corner and middle, and the corner wins.
    if (x <= l + 5 && y <= t + 5)
        return 2;
    if (bMidX && y <= t + 5)
        return 3;
    if (x >= r - 5 && y <= t + 5)
        return 4;
    if (x <= l + 5 && bMidY)
        return 5;
    if (x >= r - 5 && bMidY)
        return 6;
    if (x <= l + 5 && y >= b - 5)
        return 7;
    if (bMidX && y >= b - 5)
        return 8;
    if (x >= r - 5 && y >= b - 5)
        return 9;
    return 1;
}

int RoiHandle(int x, int y, const CRect& rc, bool bInside)
{
    const int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    // Runs before the handle tests, so with bInside a point such as (l + 3, t + 3) is inside
    // although the corner handle reaches it.
    if (bInside && l + 3 <= x && x <= r - 3 && t + 3 <= y && y <= b - 3)
        return 1;
    if (x < l - 3 || x > r + 3 || y < t - 3 || y > b + 3)
        return 0;
    const int mx = (r - l) / 2;
    const int my = (b - t) / 2;
    const bool bMidX = l + mx - 3 <= x && x <= l + mx + 3;
    const bool bMidY = t + my - 3 <= y && y <= t + my + 3;
    if (x <= l + 3 && y <= t + 3)
        return 2;
    if (bMidX && y <= t + 3)
        return 3;
    if (x >= r - 3 && y <= t + 3)
        return 4;
    if (x <= l + 3 && bMidY)
        return 5;
    if (x >= r - 3 && bMidY)
        return 6;
    if (x <= l + 3 && y >= b - 3)
        return 7;
    if (bMidX && y >= b - 3)
        return 8;
    if (x >= r - 3 && y >= b - 3)
        return 9;
    return 0;
}

int TileOfPoint(const CMode& mode, double x, double y)
{
    for (unsigned int i = 0; i < mode.GetTileCount(); ++i)
    {
        const CRect& a = mode.GetTile(i)->GetImageAreaRect();
        // The strict tests give a point on a border shared by two areas to neither.
        if (a.left < x && x < a.right && a.top < y && y < a.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

int TileOfDestPoint(const CMode& mode, double x, double y)
{
    for (unsigned int i = 0; i < mode.GetTileCount(); ++i)
    {
        const CRect& d = mode.GetTile(i)->GetDestRect();
        // An edge shared by two destinations goes to the lower index.
        if (d.left <= x && x <= d.right && d.top <= y && y <= d.bottom)
            return static_cast<int>(i) + 1;
    }
    return 0;
}
} // namespace TileGeometry
