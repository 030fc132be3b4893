// Paraxial images along a line through a volume, panoramic images along a curve, and the
// crosshair lines through a point.

#include "series/CDicomSeries.h"

#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/ReformatStack.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Samples the slices of a volume along drawn lines, and finds where two crossing lines meet the
// border of an image. The images start in CutAlongLine, which makes one row per slice and one
// column per line point; its callers work out the proper proportions and stretch that raw cut.
// CreatePanoramicImage has each segment of a curve cut this way and joins the pieces side by side.
// The line objects are written to as well: they receive the image size and, for a curve, the scale
// from points to columns. Returned images belong to the caller.
constexpr double kPi = 3.14159265358979323846;

// Truncation toward zero that stays inside int (a steep crosshair can run far out).
int Trunc(double v)
{
    // The negated test also catches NaN, which fails every comparison and must not reach the cast.
    if (!(v > std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (v >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

double Divide(double a, double b)
{
    return b != 0 ? a / b : 0.0;
}

unsigned StraightLength(const CLine* line)
{
    const CPoint a = line->GetFirstPoint(), b = line->GetLastPoint();
    const double dx = double(b.x) - a.x + 1, dy = double(b.y) - a.y + 1;
    return static_cast<unsigned>(std::sqrt(dx * dx + dy * dy) + 0.5);
}

unsigned Clamp(double size)
{
    return size < 1 ? 1u : size > MCImage::MAX_DIMENSION ? MCImage::MAX_DIMENSION : static_cast<unsigned>(size);
}

} // namespace

// The distance between slices counted in columns of the first frame: a thickness of 5 at a spacing
// of 0.5 gives 10. The estimated thickness goes before the stated one; without a spacing or a
// thickness the ratio is 1, which means no stretch.
double CDicomSeries::StretchRatio()
{
    double sx = 1, sy = 1, t = 0;
    if (!GetPixelSpacing(0, sx, sy))
        return 1.0;
    if (GetEstimThickness(t) || GetSliceThickness(0, t))
        return t / sx;
    return 1.0;
}

// Sets ratio to the height one row should have in columns, but leaves the stretching to the
// caller. The offsets move the line from slice to slice, from no shift on the first to the full
// offset on the last. Pixels are copied, so the result does not depend on the local stack, which
// may own resampled slices. Returns null, with ratio possibly unset, when there is no line or no
// usable stack.
MCImage* CDicomSeries::CutAlongLine(unsigned long volume, const CLine* line, int offsetX, int offsetY, bool fillMinimum,
                                    double& ratio)
{
    // The volume's slices in order along their normal, on one grid and one scale.
    ReformatStack stack;
    if (line == nullptr || !PrepareReformatStack(volume, stack))
        return nullptr;
    const std::vector<MCImage*>& images = stack.images;
    ratio = stack.asItStands ? StretchRatio() : stack.bThickness ? stack.thickness / stack.columnStep : 1.0;
    const unsigned points = line->GetPointCount();
    const size_t n = images.size();
    MCImage* first = images[0];
    MCImage* image =
        NewReformattedImage(first, points, static_cast<unsigned>(n), fillMinimum ? first->GetMinValue() : 0);
    if (image == nullptr)
        return nullptr;
    const long long width = first->GetWidth(), height = first->GetHeight();
    const size_t bytes = first->GetImageBitCount() / 8;
    const bool inverted = stack.inverted;
    // The shift grows over n - 1 steps; a single slice uses 1 to avoid dividing by zero. With 5
    // slices and an offset of 8, slice 2 moves by 2 * 8 / 4 = 4.
    const long long steps = n > 1 ? static_cast<long long>(n - 1) : 1;
    unsigned char* out = image->GetImageBits();
    for (size_t k = 0; k < n; ++k)
    {
        const long long dx = static_cast<long long>(k) * offsetX / steps;
        const long long dy = static_cast<long long>(k) * offsetY / steps;
        const unsigned char* from = images[k]->GetImageBits();
        // An inverted stack is written bottom up: of 5 slices, slice 0 goes to row 4.
        unsigned char* to = out + (inverted ? n - 1 - k : k) * points * bytes;
        for (unsigned j = 0; j < points; ++j)
        {
            const long long x = line->GetPoints()[j].x + dx, y = line->GetPoints()[j].y + dy;
            // Points that the line or its shift puts outside the slice keep the fill value given
            // to NewReformattedImage.
            if (x < 0 || x >= width || y < 0 || y >= height)
                continue;
            std::memcpy(to + j * bytes, from + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * bytes,
                        bytes);
        }
    }
    if (stack.window)
        image->SetWindow(stack.center, stack.width);
    image->CalculateMinMaxValues();
    return image;
}

MCImage* CDicomSeries::CreateParaxialImage(unsigned long volume, CLine* line, int offsetX, int offsetY, bool keepSize)
{
    if (line == nullptr || line->GetPointCount() < 2 || GetVolumeFrameCount(volume) < 2)
        return nullptr;
    double ratio = 1;
    MCImage* image = CutAlongLine(volume, line, offsetX, offsetY, true, ratio);
    if (image == nullptr)
        return nullptr;
    unsigned length = StraightLength(line);
    // A circle is as wide as its circumference: radius 10 gives 62.8, rounded to 63.
    if (line->IsCircular() && line->GetRadius() != 0)
        length = static_cast<unsigned>(2.0 * line->GetRadius() * kPi + 0.5);
    const double tilt = std::floor(std::sqrt(double(offsetX) * offsetX + double(offsetY) * offsetY) + 0.5);
    const double depth = std::floor(image->GetHeight() * ratio + 0.5);
    // A shifted cut runs obliquely through the volume, so its height is the hypotenuse of depth
    // and shift. 20 slices at ratio 2 are 40 deep; offsets of 18 and 24 shift by 30, which gives a
    // height of 50.
    const unsigned height = Clamp(std::sqrt(depth * depth + tilt * tilt) + 0.5);
    length = Clamp(length);
    // The line gets the stretched size even when keepSize leaves the image itself as it was cut.
    line->SetImageDims(static_cast<int>(length), static_cast<int>(height));
    if (!keepSize && !StretchReformattedImage(image, length, height))
    {
        delete image;
        return nullptr;
    }
    return image;
}

// Unlike the overload above, this one cuts straight down without offsets, fills with 0 instead of
// the minimum, and takes the straight length for circular lines too.
MCImage* CDicomSeries::CreateParaxialImage(unsigned long volume, int index, bool firstList, bool keepSize)
{
    CLine* line = GetParaxialLines(firstList).GetLine(index);
    double ratio = 1;
    MCImage* image = CutAlongLine(volume, line, 0, 0, false, ratio);
    // Also covers a null line, which CutAlongLine refuses, so line can be used from here on.
    if (image == nullptr)
        return nullptr;
    const unsigned length = Clamp(StraightLength(line));
    const unsigned height = Clamp(std::floor(image->GetHeight() * ratio + 0.5));
    line->SetImageDims(static_cast<int>(length), static_cast<int>(height));
    if (!keepSize && !StretchReformattedImage(image, length, height))
    {
        delete image;
        return nullptr;
    }
    return image;
}

// Segments that are null or give no image are skipped, so the result may cover only part of the
// curve. The pieces share volume and offsets and so come out equally high, which is why the first
// one's height serves for all.
MCImage* CDicomSeries::CreatePanoramicImage(unsigned long volume, CPanoramic* curve)
{
    if (curve == nullptr || curve->GetLineCount() == 0)
        return nullptr;
    std::vector<MCImage*> kept;
    unsigned width = 0, height = 0;
    for (unsigned long i = 0; i < curve->GetLineCount(); ++i)
    {
        CLine* segment = curve->GetLine(i);
        if (segment == nullptr)
            continue;
        MCImage* image = CreateParaxialImage(volume, segment, curve->GetOffsetX(), curve->GetOffsetY(), false);
        if (image == nullptr)
            continue;
        if (segment->GetPointCount() == 0)
        {
            delete image;
            continue;
        }
        // Maps points of the segment to columns of the panoramic image.
        segment->SetCountScale(static_cast<double>(image->GetWidth()) / segment->GetPointCount());
        width += image->GetWidth();
        if (height == 0)
            height = image->GetHeight();
        kept.push_back(image);
    }
    MCImage* result = nullptr;
    if (!kept.empty() && width != 0 && height != 0)
    {
        // Starts as a copy of the first piece and is widened to the full canvas, so merging begins
        // with the second. Widths of 100, 80 and 60 make 240 columns, with merges at 100 and 180.
        result = new MCImage(kept[0]);
        const int centre = kept[0]->GetWindowCenter();
        const unsigned window = kept[0]->GetWindowWidth();
        const int minimum = kept[0]->GetMinValue(), maximum = kept[0]->GetMaxValue();
        bool ok = result->CanvasSize(width, height, 0);
        unsigned x = kept[0]->GetWidth();
        for (size_t i = 1; ok && i < kept.size(); ++i)
        {
            ok = result->Merge(kept[i], x);
            x += kept[i]->GetWidth();
        }
        if (ok && result->GetImage() != nullptr)
        {
            result->SetWindow(centre, window);
            result->SetMinValue(minimum);
            result->SetMaxValue(maximum);
        }
        else
        {
            delete result;
            result = nullptr;
        }
    }
    for (MCImage* image : kept)
        delete image;
    return result;
}

// Writes four points, so the array needs room for them: the two ends of one line, then those of
// the line across it. Before any turn, a, b, c and d are the left, right, top and bottom ends. The
// angle is in degrees, and the centre is first moved inside the image.
void CDicomSeries::CalculateLinePoints(int width, int height, int x, int y, double angle, CPoint* points)
{
    if (points == nullptr || width <= 0 || height <= 0)
        return;
    x = x < 0 ? 0 : x >= width ? width - 1 : x;
    y = y < 0 ? 0 : y >= height ? height - 1 : y;
    const double W = width, H = height, X = x, Y = y;
    CPoint a(0, y), b(width - 1, y), c(x, 0), d(x, height - 1);
    if (angle > 360)
        angle -= 360;
    // Only the angle within its quarter matters for the geometry, since the crossing pair looks
    // the same after 90 degrees; right angles skip the tangent and keep the border points set
    // above.
    const double r = angle >= 270 ? angle - 270 : angle >= 180 ? angle - 180 : angle >= 90 ? angle - 90 : angle;
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
    {
        const double t = std::tan(r * kPi / 180.0);
        // Follows the slope to the left border and, where that falls outside, cuts at the top or
        // bottom instead. At 45 degrees through (50, 20), y comes to -29, so the end becomes (29,
        // 0). The other three ends work alike.
        a.y = Trunc(Y - t * X + 0.5);
        if (a.y < 0)
            a.x = Trunc(Divide(std::fabs(double(a.y) * X), t * X) + 0.5), a.y = 0;
        else if (a.y >= height)
            a.x = Trunc(Divide((double(a.y) - H) * X, std::fabs(t * X)) + 0.5), a.y = height - 1;
        b.y = Trunc((W - X) * t + Y + 0.5);
        if (b.y < 0)
            b.x = width - Trunc(Divide((W - X) * b.y, (W - X) * t) + 0.5), b.y = 0;
        else if (b.y >= height)
            b.x = width - Trunc(Divide((W - X) * (double(b.y) - H), (W - X) * t) + 0.5), b.y = height - 1;
        c.x = Trunc(Y * t + X + 0.5);
        if (c.x < 0)
            c.y = Trunc(Divide(double(c.x) * Y, Y * t) + 0.5), c.x = 0;
        else if (c.x >= width)
            c.y = Trunc(Divide((double(c.x) - W) * Y, Y * t) + 0.5), c.x = width - 1;
        d.x = Trunc(X - t * (H - Y) + 0.5);
        if (d.x < 0)
            d.y = height + Trunc(Divide((H - Y) * d.x, t * (H - Y)) + 0.5), d.x = 0;
        else if (d.x >= width)
            d.y = height + Trunc(Divide((double(d.x) - W) * (H - Y), t * (H - Y)) + 0.5), d.x = width - 1;
    }
    // Renames the ends by quarter so that each output follows its own end round: the first point
    // is the left end at 0 degrees, the top at 90, the right at 180 and the bottom at 270.
    const CPoint* order[4][4] = {{&a, &b, &c, &d}, {&c, &d, &b, &a}, {&b, &a, &d, &c}, {&d, &c, &a, &b}};
    const int quarter = angle < 90 ? 0 : angle < 180 ? 1 : angle < 270 ? 2 : 3;
    for (int i = 0; i < 4; ++i)
        points[i] = *order[quarter][i];
}
