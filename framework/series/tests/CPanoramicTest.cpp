// Panoramic curves, paraxial lines and the images cut along them through a synthetic volume
// whose voxel values are known, so every sample is checked against the voxel it must come from.

#include "ReformatTestVolume.h"

#include "dicom/CDicom.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/CPanoramic.h"
#include "series/CPanoramics.h"

#include <gtest/gtest.h>

#include <memory>

using namespace reformat_test;

namespace
{

// Moving one step along x, y or the frames changes the value by 1, 3 or 200, so a cut that is off
// by one step along a single axis reads a different number. Voxel 10,20 of frame 2 holds 1 + 10 +
// 60 + 400 = 471. The smallest value is 1, at 0,0 of frame 0.
int Voxel(int x, int y, int k)
{
    return 1 + x + 3 * y + 200 * k;
}

// 120 x 30 axial slices of 1 mm pixels, 2 mm apart: the stretch ratio of a cut is 2.
std::unique_ptr<CDicomSeries> Volume(int slices)
{
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    const Geometry g{120, 30, slices, 1.0, 1.0, 2.0, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, -1}};
    std::vector<CDicomFile*> files;
    for (int k = 0; k < slices; ++k)
        files.push_back(MakeSlice(g, k, Voxel));
    return std::make_unique<CDicomSeries>(files);
}

// The row offset is added before the cast, so it counts in the units of the raw image buffer,
// padding included, while x counts 16-bit pixels.
int Sample(MCImage* image, unsigned x, unsigned y)
{
    return reinterpret_cast<const uint16_t*>(image->GetImageBits() + y * image->GetLineWidth())[x];
}

bool HasPoint(const CLine* line, _POINT p)
{
    for (unsigned i = 0; i < line->GetPointCount(); ++i)
        if (line->GetPoints()[i].x == p.x && line->GetPoints()[i].y == p.y)
            return true;
    return false;
}

} // namespace

TEST(CPanoramic, VerticesAddInsertAndDelete)
{
    CPanoramic curve;
    // A vertex can only extend an existing segment, so adding one to an empty curve fails and
    // leaves it empty.
    EXPECT_FALSE(curve.AddPoint(_POINT{5, 5}));
    EXPECT_EQ(curve.GetLineCount(), 0u);

    ASSERT_TRUE(curve.CreatePanoramic(_POINT{10, 10}, _POINT{50, 10}));
    ASSERT_TRUE(curve.AddPoint(_POINT{50, 50}));
    ASSERT_EQ(curve.GetLineCount(), 2u);
    // The corner at 50,10 ends one segment and starts the next, but must be sampled once. The
    // first segment gives x 10 to 50, 41 points; the second leaves out its start and gives 40.
    int corner = 0;
    for (unsigned n = 0; n < curve.GetPointCount(); ++n)
    {
        _POINT p{};
        ASSERT_TRUE(curve.GetPoint(n, p));
        corner += p.x == 50 && p.y == 10;
    }
    EXPECT_EQ(corner, 1);
    EXPECT_EQ(curve.GetPointCount(), 41u + 40u);

    // A segment too short to split keeps its shape but loses its paraxial lines.
    CPanoramic tiny;
    ASSERT_TRUE(tiny.CreatePanoramic(_POINT{0, 0}, _POINT{1, 1}));
    tiny.CreateVerticalParaxialLines(100, 100, 1, 5);
    ASSERT_TRUE(tiny.HasParaxials(tiny.GetLine(0)));
    tiny.InsertPoint(tiny.GetLine(0));
    EXPECT_EQ(tiny.GetLineCount(), 1u);
    EXPECT_FALSE(tiny.HasParaxials(tiny.GetLine(0)));

    // The second argument picks the end of the segment, 0 for its start and 1 for its end. Another
    // value such as 2 returns 0 and leaves the curve as it was.
    EXPECT_EQ(curve.DeletePoint(curve.GetLine(0), 2), 0u);
    EXPECT_EQ(curve.GetLineCount(), 2u);
    // Removing the shared vertex joins both segments into one from start to end.
    curve.DeletePoint(curve.GetLine(0), 1);
    ASSERT_EQ(curve.GetLineCount(), 1u);
    EXPECT_EQ(curve.GetLine(0)->GetFirstPoint(), CPoint(10, 10));
    EXPECT_EQ(curve.GetLine(0)->GetLastPoint(), CPoint(50, 50));
}

TEST(CPanoramic, ParaxialLinesAcrossASegmentStayInTheFrame)
{
    // A line reaches half samples to each side of the curve. At y = 5 with half 20 it would run
    // from -15 to 25 and starts at 0 instead; at y = 95 it would end at 115 and stops at 99, the
    // last row of a 100-row frame. The edge segments have only three samples, so a step of 10
    // leaves one line each.
    const struct
    {
        _POINT start, end;
        int step, half;
        std::vector<std::pair<CPoint, CPoint>> lines;
    } cases[] = {
        // Perpendicular to a horizontal segment at every tenth sample.
        {{10, 50}, {34, 50}, 10, 20, {{{10, 30}, {10, 70}}, {{20, 30}, {20, 70}}, {{30, 30}, {30, 70}}}},
        // Near the top and bottom edges both ends are brought back to the border.
        {{10, 5}, {12, 5}, 10, 20, {{{10, 0}, {10, 25}}}},
        {{10, 95}, {12, 95}, 10, 20, {{{10, 75}, {10, 99}}}},
    };
    for (const auto& c : cases)
    {
        CPanoramic curve;
        ASSERT_TRUE(curve.CreatePanoramic(c.start, c.end));
        curve.CreateVerticalParaxialLines(100, 100, c.step, c.half);
        ASSERT_EQ(curve.GetParaxialCount(), c.lines.size()) << c.start.y;
        for (size_t i = 0; i < c.lines.size(); ++i)
        {
            const CLine* line = curve.GetParaxialLine(static_cast<long long>(i));
            EXPECT_EQ(line->GetFirstPoint(), c.lines[i].first) << c.start.y << " line " << i;
            EXPECT_EQ(line->GetLastPoint(), c.lines[i].second) << c.start.y << " line " << i;
            EXPECT_EQ(line->GetParentLine(), 0);
        }
    }
}

TEST(CPanoramic, ListsCopiesAndNavigation)
{
    CPanoramic curve;
    ASSERT_TRUE(curve.CreatePanoramic(_POINT{10, 50}, _POINT{34, 50}));
    curve.CreateVerticalParaxialLines(100, 100, 10, 20);
    curve.SetOffsets(3, -4);
    ASSERT_NE(curve.CreateTextAnnotation("note"), nullptr);
    EXPECT_EQ(curve.GetAnnotations().GetAnnotationCount(), 1u);

    // The list holds its own copy of the curve, with segments, paraxial lines and offsets carried
    // over.
    CPanoramics curves;
    ASSERT_TRUE(curves.AddPanoramic(&curve));
    const CPanoramic* copy = curves.GetPanoramic(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLineCount(), 1u);
    EXPECT_EQ(copy->GetParaxialCount(), 3u);
    EXPECT_EQ(copy->GetOffsetX(), 3);
    EXPECT_EQ(copy->GetOffsetY(), -4);
    EXPECT_EQ(copy->GetAnnotationCount(), 0u); // annotations belong to the curve they were placed on
    EXPECT_EQ(curves.GetCurrentPanoramic(), 0);
    // Stepping back in the list of curves has no lower stop: the index goes from 0 to -1 and then
    // -2. The paraxial list below stays at 0.
    EXPECT_EQ(curves.Previous(), -1);
    EXPECT_EQ(curves.Previous(), -2);

    CParaxial lines;
    ASSERT_TRUE(lines.AddLine(_POINT{0, 0}, _POINT{9, 0}, 1.0, 1.0));
    lines.First();
    EXPECT_EQ(lines.Previous(), 0);
    EXPECT_FALSE(lines.AddLine(nullptr));
    // The line is found by a point lying on it, here 4,0 between 0,0 and 9,0. Once the list is
    // empty the current index is -1.
    lines.DeleteLine(_POINT{4, 0});
    EXPECT_EQ(lines.GetLineCount(), 0u);
    EXPECT_EQ(lines.GetCurrentLine(), -1);
}

TEST(CPanoramic, ParaxialImageHoldsTheVoxelsAlongTheShiftedLine)
{
    // dx and dy are the total shift of the line between the first and the last frame. The
    // stretched height is the length of that slanted path: 50 frames of 2 mm with a shift of 30,40
    // give sqrt(100² + 50²) = 111.8, so 112 rows.
    const struct
    {
        int slices, dx, dy;
        unsigned stretchedHeight;
    } cases[] = {
        {50, 0, 0, 100}, // depth 50 frames x 2 mm over 1 mm columns
        {50, 30, 40, 112},
        {11, 10, 0, 24}, // sqrt(22² + 10²)
        {11, -10, 0, 24},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<CDicomSeries> series = Volume(c.slices);
        ASSERT_EQ(series->GetVolumeCount(), 1u);
        // The expected values below take frame k to be slice k, so the order of the frames in the
        // series is confirmed first.
        for (int k = 0; k < c.slices; ++k)
            ASSERT_EQ(Sample(series->GetFrame(static_cast<unsigned long>(k))->GetImage(), 0, 0), Voxel(0, 0, k));
        const bool inverted = series->IsInverted();
        CLine line(_POINT{10, 20}, _POINT{109, 20}, 1.0, 1.0);
        ASSERT_EQ(line.GetPointCount(), 100u);

        std::unique_ptr<MCImage> cut(series->CreateParaxialImage(0, &line, c.dx, c.dy, true));
        ASSERT_NE(cut, nullptr);
        ASSERT_EQ(cut->GetWidth(), 100u);
        ASSERT_EQ(cut->GetHeight(), static_cast<unsigned>(c.slices));
        // Samples that fall outside the frame are filled with the lowest value of the volume,
        // which is 1.
        const int minimum = Voxel(0, 0, 0);
        for (int k = 0; k < c.slices; ++k)
        {
            // The shift grows linearly with the frame and the integer division drops the fraction:
            // frame 25 of 50 with a shift of 30,40 moves by 15,20. That puts y at 40, below the 30
            // rows, so the whole row is fill. In the 11-frame cases the shift of 10 reaches x =
            // 119 or x = 0, the last columns still inside.
            const int sx = k * c.dx / (c.slices - 1), sy = k * c.dy / (c.slices - 1);
            // An inverted series has its last frame in the top row of the cut.
            const unsigned row = static_cast<unsigned>(inverted ? c.slices - 1 - k : k);
            for (int j = 0; j < 100; ++j)
            {
                const int x = 10 + j + sx, y = 20 + sy;
                const bool inside = x >= 0 && x < 120 && y >= 0 && y < 30;
                ASSERT_EQ(Sample(cut.get(), static_cast<unsigned>(j), row), inside ? Voxel(x, y, k) : minimum)
                    << c.dx << "," << c.dy << " frame " << k << " column " << j;
            }
        }
        // The line reports the stretched size even though the cut just made has one row per frame.
        int width = 0, height = 0;
        line.GetImageDims(width, height);
        EXPECT_EQ(width, 100);
        EXPECT_EQ(height, static_cast<int>(c.stretchedHeight));

        std::unique_ptr<MCImage> stretched(series->CreateParaxialImage(0, &line, c.dx, c.dy, false));
        ASSERT_NE(stretched, nullptr);
        EXPECT_EQ(stretched->GetWidth(), 100u);
        EXPECT_EQ(stretched->GetHeight(), c.stretchedHeight);
    }

    // One sample point or one frame make no image.
    std::unique_ptr<CDicomSeries> flat = Volume(1);
    CLine line(_POINT{10, 20}, _POINT{109, 20}, 1.0, 1.0);
    EXPECT_EQ(flat->CreateParaxialImage(0, &line, 0, 0, true), nullptr);
    std::unique_ptr<CDicomSeries> series = Volume(5);
    // Both ends are the same point, which leaves a single sample.
    CLine dot(_POINT{10, 20}, _POINT{10, 20}, 1.0, 1.0);
    EXPECT_EQ(series->CreateParaxialImage(0, &dot, 0, 0, true), nullptr);
    // The series has one volume, so index 1 is out of range.
    EXPECT_EQ(series->CreateParaxialImage(1, &line, 0, 0, true), nullptr);
}

TEST(CPanoramic, PanoramicImagePutsTheSegmentCutsSideBySide)
{
    std::unique_ptr<CDicomSeries> series = Volume(10);
    CPanoramic curve;
    ASSERT_TRUE(curve.CreatePanoramic(_POINT{0, 5}, _POINT{59, 5}));
    ASSERT_TRUE(curve.AddPoint(_POINT{59, 25}));
    // From x 0 to 59 there are 60 samples. The second segment leaves out the shared vertex and
    // runs from y = 6 to 25, which gives 20 samples and a panorama of 60 + 20 columns. Ten frames
    // of 2 mm give its 20 rows.
    ASSERT_EQ(curve.GetLine(0)->GetPointCount(), 60u);
    ASSERT_EQ(curve.GetLine(1)->GetPointCount(), 20u);

    std::unique_ptr<MCImage> panorama(series->CreatePanoramicImage(0, &curve));
    ASSERT_NE(panorama, nullptr);
    EXPECT_EQ(panorama->GetWidth(), 80u);
    EXPECT_EQ(panorama->GetHeight(), 20u);
    // A scale of 1.0 means one image column per sample, so sample numbers can be used as columns
    // below.
    EXPECT_DOUBLE_EQ(curve.GetLine(0)->GetCountScale(), 1.0);
    EXPECT_DOUBLE_EQ(curve.GetLine(1)->GetCountScale(), 1.0);
    // The second segment's cut starts at column 60, as its own image has it.
    std::unique_ptr<MCImage> second(series->CreateParaxialImage(0, curve.GetLine(1), 0, 0, false));
    ASSERT_NE(second, nullptr);
    for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 20; ++x)
            ASSERT_EQ(Sample(panorama.get(), 60 + x, y), Sample(second.get(), x, y)) << x << "," << y;

    // A line across the second segment meets the curve in the panorama's column of that point.
    CLine across(_POINT{50, 10}, _POINT{70, 10}, 1.0, 1.0);
    _POINT at{};
    // The second segment's samples start at y = 6, so y = 10 is its sample 4, after the 60 columns
    // of the first segment.
    EXPECT_EQ(curve.CommonPoint(&across, at), 60 + 4);
    EXPECT_TRUE(HasPoint(curve.GetLine(1), at));
    EXPECT_EQ(at.x, 59);
    EXPECT_EQ(at.y, 10);
    EXPECT_EQ(series->CreatePanoramicImage(0, nullptr), nullptr);
    CPanoramic empty;
    EXPECT_EQ(series->CreatePanoramicImage(0, &empty), nullptr);
}

TEST(CPanoramic, CrosshairPoints)
{
    // Points 0 and 1 are the ends of one line, points 2 and 3 those of the line across it. At 90
    // degrees the left end has moved to the top, a clockwise turn on screen. A centre outside the
    // 100 x 100 image is brought back to the border: x = -5 becomes 0 and x = 500 becomes 99.
    const struct
    {
        int x, y;
        double angle;
        CPoint points[4];
    } cases[] = {
        {50, 50, 0.0, {{0, 50}, {99, 50}, {50, 0}, {50, 99}}},
        {50, 50, 90.0, {{50, 0}, {50, 99}, {99, 50}, {0, 50}}},
        {-5, 50, 0.0, {{0, 50}, {99, 50}, {0, 0}, {0, 99}}},
        {500, 50, 0.0, {{0, 50}, {99, 50}, {99, 0}, {99, 99}}},
    };
    for (const auto& c : cases)
    {
        CPoint points[4];
        CDicomSeries::CalculateLinePoints(100, 100, c.x, c.y, c.angle, points);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(points[i], c.points[i]) << c.x << " " << c.angle << " point " << i;
    }
}
