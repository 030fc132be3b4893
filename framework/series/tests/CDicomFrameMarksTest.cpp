// The marks of a frame follow every image edit: each shape lies over the same pixels after the
// edit (and after Undo and Redo), and every ROI statistic is the one of the pixels under it.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

using namespace dicomfile_test;

namespace
{

// Draws shapes of several kinds and two ROIs on a generated 12 x 10 slice, runs one edit from a
// table on it, then Undo and Redo, and compares the marks with the pixels at each stage.
// ShapePoints turns the shapes into a list of points in a fixed order, and ValueAt reads the pixel
// under each, so a point is recognised by its value even after it has moved. ValuesUnder works out
// the pixels of a ROI on its own, and ExpectStatisticsOfPixels holds the frame's figures against
// them. The lists of the drawn state must be taken before the edit, since the later checks compare
// with them.
constexpr int kColumns = 12, kRows = 10;

// Every pixel its own value, so that each pixel can be found again after a turn; not a plane,
// so that a smoothing filter changes the values under a ROI.
int PixelValue(int x, int y)
{
    // Neighbours in reading order are 16 apart and the remainder adds at most 6, so no two pixels
    // share a value. The largest is at (11, 9): 1000 + 16 * 119 + 99 % 7 = 2905, which still fits
    // in twelve bits.
    return 1000 + 16 * (x + kColumns * y) + (x * y) % 7;
}

// Returns the folder and not the file, because the test opens the slice with OpenFolder.
std::string MakeSlice(const TempDir& dir)
{
    std::vector<int> values;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x)
            values.push_back(PixelValue(x, y));
    std::filesystem::create_directories(dir.File("m"));
    const std::string path = MakeDicom(dir, "m/s1",
                                       GreyLines(kRows, kColumns, 16, 12, 0) +
                                           "(0020,0013) IS [1]\n(0020,0032) DS [10\\20\\30]\n(0020,0037) DS "
                                           "[1\\0\\0\\0\\1\\0]\n(0028,0030) DS [0.5\\0.5]\n",
                                       Words(values));
    // The option -nb stops dcmodify from leaving a backup copy beside the slice, in the folder
    // that is then opened as a series.
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7.1", path});
    return dir.File("m");
}

// GetPixelValue fills the grey value and three colour channels at once; the channels are needed
// for the call and then dropped.
int ValueAt(MCImage* image, CPoint p)
{
    int v = 0;
    unsigned char r, g, b;
    image->GetPixelValue(p.x, p.y, v, r, g, b);
    return v;
}

// The points that place each shape, in a fixed order: text centre, arrow, distance, angle,
// Cobb lines, polyline segments, then each ROI's corners.
std::vector<CPoint> ShapePoints(CDicomFrame* frame)
{
    std::vector<CPoint> points;
    for (unsigned long i = 0; i < frame->GetAnnotationCount(); ++i)
    {
        CAnnotation* a = frame->GetAnnotation(i);
        const CPoint offset(a->GetOffsetX(), a->GetOffsetY());
        if (a->GetType() == _MANNOTATION::TEXT)
        {
            // The box of a text is relative to its offset, so both are added. With the box (0, 0,
            // 2, 2) and the offset (3, 4) of DrawEveryShape the centre is pixel (4, 5).
            const CRect box = a->GetBoundaryRect();
            points.emplace_back(box.left + offset.x + (box.right - box.left) / 2,
                                box.top + offset.y + (box.bottom - box.top) / 2);
            continue;
        }
        for (int k = 0; k < a->GetPointCount(); ++k)
            points.emplace_back(a->GetPoint(k).x + offset.x, a->GetPoint(k).y + offset.y);
    }
    for (unsigned long i = 0; i < frame->GetCobbAngleCount(); ++i)
        for (unsigned long k = 0; k < frame->GetCobbAngle(static_cast<long long>(i))->GetLineCount(); ++k)
        {
            CLine* line = frame->GetCobbAngle(static_cast<long long>(i))->GetLine(k);
            points.push_back(line->GetFirstPoint());
            points.push_back(line->GetLastPoint());
        }
    // Each segment gives both of its ends, so a point where two segments meet is listed twice.
    // This does no harm, as the lists that are compared are built in the same way.
    for (unsigned long i = 0; i < frame->GetPolylineCount(); ++i)
        for (unsigned long k = 0; k < frame->GetPolyline(static_cast<long long>(i))->GetLineCount(); ++k)
        {
            CLine* line = frame->GetPolyline(static_cast<long long>(i))->GetLine(k);
            points.push_back(line->GetFirstPoint());
            points.push_back(line->GetLastPoint());
        }
    return points;
}

// The values under a ROI, worked out here: a rectangle with its right and bottom edges
// inclusive, an ellipse of the rectangle's centre and half sides.
std::vector<double> ValuesUnder(MCImage* image, const CRoi& roi)
{
    const CRect r = roi.GetROIRect();
    std::vector<double> values;
    // The halves are integer divisions, done before the conversion to double. A rectangle from 7
    // to 9 has centre 8 and half side 1, so its ellipse keeps the centre and its four direct
    // neighbours: a corner gives 1 + 1 = 2, above the limit of 1. An ellipse needs sides of at
    // least 2 here, or the half side becomes zero.
    const double cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
    const double rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
        {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            if (roi.IsRectangle() || dx * dx + dy * dy <= 1.0)
                values.push_back(ValueAt(image, CPoint(x, y)));
        }
    return values;
}

void ExpectStatisticsOfPixels(CDicomFrame* frame, const std::string& when)
{
    MCImage* image = frame->GetImage();
    // The count is checked first, since the loop below would pass without testing anything if the
    // ROIs were lost. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(frame->GetRoiCount(), 2ul) << when;
    for (unsigned long i = 0; i < frame->GetRoiCount(); ++i)
    {
        const CRoi& roi = *frame->GetRoi(i);
        const std::vector<double> v = ValuesUnder(image, roi);
        // An empty list would make v[0] and the division by the size invalid.
        ASSERT_FALSE(v.empty()) << when;
        double sum = 0, low = v[0], high = v[0];
        for (double x : v)
            sum += x, low = std::min(low, x), high = std::max(high, x);
        const double mean = sum / static_cast<double>(v.size());
        double squares = 0;
        for (double x : v)
            squares += (x - mean) * (x - mean);
        const double sd = std::sqrt(squares / static_cast<double>(v.size()));
        EXPECT_EQ(roi.GetROIVoxelCount(), v.size()) << when << " roi " << i;
        EXPECT_NEAR(roi.GetROIMeanValue(), mean, 0.01) << when << " roi " << i;
        EXPECT_NEAR(roi.GetROIMinValue(), low, 1e-9) << when << " roi " << i;
        EXPECT_NEAR(roi.GetROIMaxValue(), high, 1e-9) << when << " roi " << i;
        // Population or sample spread: either is a statistic of these pixels.
        const double sample = v.size() > 1 ? std::sqrt(squares / static_cast<double>(v.size() - 1)) : 0.0;
        EXPECT_TRUE(std::fabs(roi.GetROIStdDeviation() - sd) < 0.01 ||
                    std::fabs(roi.GetROIStdDeviation() - sample) < 0.01)
            << when << " roi " << i << " sd " << roi.GetROIStdDeviation() << " want " << sd;
    }
}

// The points given here have x from 1 to 10 and y from 1 to 8, so they lie on the rectangle (1, 1,
// 10, 8) of the crop case, edges included. A shape added outside it would have no pixel to be
// found on after that edit.
void DrawEveryShape(CDicomFrame* frame)
{
    CAnnotation* text = frame->CreateTextAnnotation("T");
    text->SetBoundaryRect(CRect(0, 0, 2, 2));
    text->SetOffsetX(3);
    text->SetOffsetY(4);
    frame->CreateArrowAnnotation(CPoint(2, 2), CPoint(7, 4));
    frame->CreateDistanceAnnotation(CPoint(1, 6), CPoint(9, 8));
    frame->CreateAngleAnnotation(CPoint(3, 1), CPoint(5, 5), CPoint(9, 2));
    // This object and the polyline below end with this function, while the frame's shapes are read
    // after it returns, so the test relies on the frame holding its own copies.
    CCobbAngle cobb;
    cobb.CreateCobbAngle(_POINT{1, 1}, _POINT{6, 2});
    cobb.AddLine(_POINT{2, 7}, _POINT{8, 5});
    cobb.Finalize(kColumns, kRows);
    ASSERT_TRUE(frame->AddCobbAngle(&cobb));
    CPolyline polyline;
    polyline.CreatePolyline(_POINT{1, 2}, _POINT{5, 6});
    polyline.AddPoint(_POINT{10, 3});
    ASSERT_TRUE(frame->AddPolyline(&polyline));
    frame->CreateRoi(2, 3, 4, 3, CPoint(0, 0), nullptr, true);
    frame->CreateRoi(7, 5, 2, 2, CPoint(0, 0), nullptr, false);
}

struct MarksEdit
{
    // GoogleTest finds this by argument-dependent lookup and prints the name of the edit; without
    // it a failure would show the raw bytes of the struct.
    friend void PrintTo(const MarksEdit& e, std::ostream* out) { *out << e.name; }
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char* name;
    std::function<bool(CDicomSeries&)> run;
    // The edit moves pixels (their values stay); otherwise it changes values in place.
    bool moves;
};

class MarksFollowTheImage : public ::testing::TestWithParam<MarksEdit>
{
};

TEST_P(MarksFollowTheImage, OverTheSamePixelsWithStatisticsOfThem)
{
    const MarksEdit& edit = GetParam();
    TempDir dir;
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFolder(MakeSlice(dir).c_str(), false)) << series.GetLastMessage();
    series.DecodeAllFrames();
    CDicomFrame* frame = series.GetFrame(0);
    ASSERT_NE(frame, nullptr);
    DrawEveryShape(frame);
    const std::vector<CPoint> before = ShapePoints(frame);
    std::vector<int> valuesBefore;
    for (CPoint p : before)
        valuesBefore.push_back(ValueAt(frame->GetImage(), p));
    // Kept in row order for each ROI, so that the comparison after Undo covers the place of every
    // value and not just the statistics.
    std::vector<std::vector<double>> roiValuesBefore;
    for (unsigned long i = 0; i < frame->GetRoiCount(); ++i)
        roiValuesBefore.push_back(ValuesUnder(frame->GetImage(), *frame->GetRoi(i)));
    ExpectStatisticsOfPixels(frame, "drawn");

    ASSERT_TRUE(edit.run(series));
    // Fetched again after the edit, Undo and Redo, so that the test does not depend on the series
    // keeping the same frame object.
    frame = series.GetFrame(0);
    const std::vector<CPoint> after = ShapePoints(frame);
    // Must hold before the loop, which uses one index for the old and the new list.
    ASSERT_EQ(after.size(), before.size()) << "a shape was lost";
    for (size_t k = 0; k < after.size(); ++k)
    {
        // After a move the coordinates differ but the value must not. In a half turn the arrow's
        // start (2, 2) goes to (9, 7), and both must read 1000 + 16 * 26 + 4 = 1420. An edit in
        // place changes the values, so there the coordinates are compared.
        if (edit.moves)
            EXPECT_EQ(ValueAt(frame->GetImage(), after[k]), valuesBefore[k]) << "point " << k;
        else
            EXPECT_EQ(after[k], before[k]) << "point " << k;
    }
    ExpectStatisticsOfPixels(frame, "edited");

    ASSERT_TRUE(series.Undo());
    frame = series.GetFrame(0);
    // Undo has to restore the exact coordinates; equal values under the points would not be
    // enough.
    EXPECT_EQ(ShapePoints(frame), before);
    ExpectStatisticsOfPixels(frame, "undone");
    for (unsigned long i = 0; i < frame->GetRoiCount(); ++i)
        EXPECT_EQ(ValuesUnder(frame->GetImage(), *frame->GetRoi(i)), roiValuesBefore[i]);

    ASSERT_TRUE(series.Redo());
    frame = series.GetFrame(0);
    // Redo is held against the points found after the first run, so it must repeat the edit's
    // result exactly.
    EXPECT_EQ(ShapePoints(frame), after);
    ExpectStatisticsOfPixels(frame, "redone");
}

// The last field chooses the check: true compares values under moved points, false compares
// coordinates. The canvas cases cover both directions from 12 x 10, to 17 x 14 and to 11 x 9, and
// the resize doubles both sides.
INSTANTIATE_TEST_SUITE_P(
    CDicomFrameMarks, MarksFollowTheImage,
    ::testing::Values(MarksEdit{"left", [](CDicomSeries& s) { return s.Rotate90Left(); }, true},
                      MarksEdit{"right", [](CDicomSeries& s) { return s.Rotate90Right(); }, true},
                      MarksEdit{"half", [](CDicomSeries& s) { return s.Rotate180(); }, true},
                      MarksEdit{"flipH", [](CDicomSeries& s) { return s.FlipHorizontal(); }, true},
                      MarksEdit{"flipV", [](CDicomSeries& s) { return s.FlipVertical(); }, true},
                      MarksEdit{"crop", [](CDicomSeries& s) { return s.CropToSelection(CRect(1, 1, 10, 8)); }, true},
                      MarksEdit{"canvasGrow", [](CDicomSeries& s) { return s.ResizeCanvas(17, 14, 4); }, true},
                      MarksEdit{"canvasShrink", [](CDicomSeries& s) { return s.ResizeCanvas(11, 9, 0); }, true},
                      MarksEdit{"resize", [](CDicomSeries& s) { return s.ResizeImage(24, 20, 0); }, true},
                      MarksEdit{"invert", [](CDicomSeries& s) { return s.InvertIntensity(); }, false},
                      MarksEdit{"gamma", [](CDicomSeries& s) { return s.GammaCorrection(2.0); }, false},
                      MarksEdit{"blur", [](CDicomSeries& s) { return s.FilterBlur(); }, false}),
    [](const ::testing::TestParamInfo<MarksEdit>& info) { return std::string(info.param.name); });

} // namespace
