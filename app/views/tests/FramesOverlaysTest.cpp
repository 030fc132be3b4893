// Overlays over a small synthetic frame: where their pixels must be and must not be, the corner
// texts against the framework's own drawer, the burn-in layer by layer against the plain copy,
// the animated selection outline, and a stored distance on the frames view.

#include "file/tests/CDicomFileTestUtil.h"

#include "shell/AppDelegate.h"
#include "shell/BurnIn.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"
#include "shell/tests/DelegateFixture.h"
#include "views/FramesOverlays.h"
#include "views/NSViewFrames.h"

#include "PlatformImageQt.h"
#include "PlatformInteraction.h"
#include "UserDefaults.h"
#include "series/CAnnotation.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/CPolyline.h"
#include "series/CRoi.h"
#include "ui/common/NSSelectAnnotations.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace dicomfile_test;

namespace
{
// The side of the test frame and also of the canvases drawn on, so a pixel of the frame and a
// pixel of the drawn image have the same coordinates.
constexpr int kSize = 128;

// A black CT frame of 128 x 128 pixels, 1 mm apart, with a patient and a series line.
std::string BlackFrame(const TempDir& dir, const std::string& name)
{
    // Centre 2000 and width 4000 put the stored value 0 at the bottom end of the window, which is
    // why the frame shows black. The patient, series and tube voltage elements give the corner
    // texts something to print.
    return MakeDicom(dir, name,
                     GreyLines(kSize, kSize, 16, 12, 0) + "(0008,0060) CS [CT]\n(0028,0030) DS [1\\1]\n" +
                         "(0028,1050) DS [2000]\n(0028,1051) DS [4000]\n(0010,0040) CS [M]\n" +
                         "(0008,103e) LO [Chest]\n(0008,0021) DA [20240102]\n(0018,0060) DS [120]\n",
                     Words(std::vector<int>(kSize * kSize, 0)));
}

// Written as 0xRRGGBB with one full channel each, which lets the marker test judge a pixel by a
// product over the channels.
const uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Points are stored in the order given, and that order matters: for an angle the first point is
// the vertex and the other two end its arms.
CAnnotation Annotation(_MANNOTATION::TYPE type, std::vector<CPoint> points, uint32_t colour)
{
    CAnnotation a(type);
    for (size_t i = 0; i < points.size(); ++i)
        a.SetPoint(static_cast<int>(i), points[i].x, points[i].y);
    a.SetColor(_MRGBQUAD::FromUInt(colour));
    return a;
}

// qRgb sets the alpha to 255, so the result can be compared directly with what QImage::pixel
// returns for an RGB32 image.
QRgb Rgb(uint32_t colour)
{
    return qRgb((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// Gives each test a freshly opened series holding the black frame, so annotations, regions and
// ROIs of one test do not reach the next. The overlay switches are globals and outlive a test,
// hence they are set again before each one.
class Overlays : public testing::Test
{
protected:
    void SetUp() override
    {
        std::fill(std::begin(g_arSelectAnnotations), std::end(g_arSelectAnnotations), true);
        // With the centre mark switched on, the ROI test would not find the middle of its
        // rectangle black.
        g_bDrawShapeCenter = false;
        CStringA path(BlackFrame(m_dir, "frame").c_str());
        ASSERT_TRUE(m_series.OpenFile(path));
        ASSERT_NE(m_series.GetImage(0), nullptr);
    }

    // Dereferences without a check. That holds because googletest skips the test body when an
    // ASSERT in SetUp has failed.
    CDicomFrame& frame() { return *m_series.GetFrame(0ul); }

    // Draws with one drawer over a black image in the frame's own pixel grid.
    QImage Draw(void (*drawer)(const FrameOverlay&), const OverlayToolState& tool = {}, bool bBurnIn = true)
    {
        QImage image(kSize, kSize, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        // Canvas and mapping have the size of the frame, so the drawers work at scale 1 and tests
        // can probe positions in frame coordinates.
        const ImageOverlayMapping map(kSize, kSize);
        drawer(FrameOverlay{painter, &m_series, 0, map, tool, true, bBurnIn});
        // The painter has to let go of the image before it is handed to the caller.
        painter.end();
        return image;
    }

    TempDir m_dir;
    CDicomSeries m_series;
};

struct Probe
{
    int x, y;
    bool bDrawn; // exactly the item's colour, or still black
};

// One annotation, the drawer responsible for it and the pixels to look at. The maker is a plain
// function pointer, so the lambdas in the table must not capture anything.
struct ItemCase
{
    const char* name;
    CAnnotation (*make)();
    void (*drawer)(const FrameOverlay&);
    uint32_t colour;
    std::vector<Probe> probes;
};

// Each round inserts one annotation into an otherwise empty frame, draws it with its own drawer,
// checks the probes, and removes it again so that the next round starts from a count of 0.
TEST_F(Overlays, MeasurementsLeaveTheirMarkersAndNothingElsewhere)
{
    const ItemCase cases[] = {
        // End markers fill 7 x 7; above the line stays black, as does the far corner.
        {"distance",
         [] {
             // A 7 x 7 marker centred on (10, 110) covers 7 to 13 across and 107 to 113 down. So
             // (7, 107) and (13, 113) are its outermost corners, and (6, 106) is the first pixel
             // diagonally outside.
             return Annotation(_MANNOTATION::DISTANCE, {{10, 110}, {90, 110}}, kRed);
         },
         FramesOverlays::drawDistances,
         kRed,
         {{10, 110, true},
          {7, 107, true},
          {13, 113, true},
          {90, 110, true},
          {93, 113, true},
          {6, 106, false},
          {12, 95, false},
          {120, 10, false},
          {50, 125, false}}},
        // Markers on both arms, none on the vertex; the arms themselves are drawn.
        {"angle",
         [] {
             // The vertex is (40, 60), with one arm running right to (80, 60) and one up to (40,
             // 20). The probes (60, 60) and (40, 40) are the middles of the arms, while (70, 30)
             // lies beyond the line joining their ends.
             return Annotation(_MANNOTATION::ANGLE, {{40, 60}, {80, 60}, {40, 20}}, kGreen);
         },
         FramesOverlays::drawAngles,
         kGreen,
         {{80, 60, true},
          {40, 20, true},
          {77, 57, true},
          {43, 23, true},
          {60, 60, true},
          {40, 40, true},
          {70, 30, false},
          {100, 100, false}}},
        {"arrow",
         [] {
             return Annotation(_MANNOTATION::ARROW, {{100, 30}, {60, 30}}, kBlue);
         },
         FramesOverlays::drawAnnotationArrows,
         kBlue,
         {{80, 30, true}, {98, 30, true}, {80, 40, false}, {80, 20, false}, {20, 100, false}}},
    };
    for (size_t c = 0; c < std::size(cases); ++c)
    {
        SCOPED_TRACE(cases[c].name);
        CAnnotation a = cases[c].make();
        ASSERT_EQ(m_series.GetAnnotationCount(0ul), 0ul);
        // The series has a separate insert call for each kind of annotation, so the type decides
        // which one is used.
        if (a.GetType() == _MANNOTATION::DISTANCE)
            m_series.InsertDistanceAnnotation(a);
        else if (a.GetType() == _MANNOTATION::ANGLE)
            m_series.InsertAngleAnnotation(a);
        else
            m_series.InsertArrowAnnotation(a);
        ASSERT_EQ(m_series.GetAnnotationCount(0ul), 1ul);
        const QImage image = Draw(cases[c].drawer);
        for (size_t i = 0; i < cases[c].probes.size(); ++i)
        {
            const Probe& p = cases[c].probes[i];
            const QRgb got = image.pixel(p.x, p.y);
            // Only the channel that is full in the item's colour adds to the sum, so the test asks
            // for more than 100 of 255 in that channel. For red, a pixel with red 180 gives 180 *
            // 255 and passes, which leaves room for smoothed edges. Pixels that must stay clear
            // are compared exactly.
            if (p.bDrawn)
                EXPECT_GT(qRed(got) * qRed(Rgb(cases[c].colour)) + qGreen(got) * qGreen(Rgb(cases[c].colour)) +
                              qBlue(got) * qBlue(Rgb(cases[c].colour)),
                          100 * 255)
                    << p.x << "," << p.y;
            else
                EXPECT_EQ(got, qRgb(0, 0, 0)) << p.x << "," << p.y;
        }
        // The other drawers leave the item alone.
        const QImage other = Draw(cases[c].drawer == FramesOverlays::drawDistances ? FramesOverlays::drawAngles
                                                                                   : FramesOverlays::drawDistances);
        // The first probe of each case is a pixel that its own drawer does colour, so black here
        // means the other drawer passed the item over.
        EXPECT_EQ(other.pixel(cases[c].probes[0].x, cases[c].probes[0].y), qRgb(0, 0, 0));
        // Removes the stored item through the ID of the local annotation. If the two did not
        // match, the count check at the start of the next round would stop the test.
        m_series.DeleteAnnotation(a.GetID());
    }
}

// A measurement's label on a small image shown at its own size is still readable: its text
// stands at least 8 screen pixels high.
TEST_F(Overlays, MeasurementLabelsAreReadableOnASmallImage)
{
    // The line is level at y 64, so the height of the red pixels between the markers comes from
    // the label and not from a slope of the line.
    CAnnotation distance = Annotation(_MANNOTATION::DISTANCE, {{10, 64}, {90, 64}}, kRed);
    m_series.InsertDistanceAnnotation(distance);
    const QImage image = Draw(FramesOverlays::drawDistances, {}, false);
    // Starts as an empty range: the first red pixel found sets both ends, and a bottom still at -1
    // means that none was found. Columns 25 to 74 keep clear of the 7 pixel markers around x 10
    // and x 90.
    int top = kSize, bottom = -1;
    // The label breaks the line in its middle; the markers stand at its ends.
    for (int y = 0; y < kSize; ++y)
        for (int x = 25; x < 75; ++x)
            if (qRed(image.pixel(x, y)) > 128)
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, 0) << "no label drawn";
    // Both rows count, hence the + 1: text reaching from row 60 to row 67 is 8 pixels high.
    EXPECT_GE(bottom - top + 1, 8);
}

// Annotations read from files may come without a font record or points.
TEST_F(Overlays, TheColourProbeReadsGreyValuesThroughTheFramesRescale)
{
    const struct
    {
        const char* rescale; // elements added to the frame's file
        // The shown value is stored * slope + intercept with the fraction cut off. For example 3 *
        // 2.5 - 10 = -2.5 becomes -2, where rounding down would give -3, and 10000 + 30000 = 40000
        // is more than a signed 16 bit value can hold.
        int stored, shown;
    } cases[] = {
        {"", 1024, 1024},                                               // no rescale: as stored
        {"(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n", 1024, 0},      // CT units
        {"(0028,1052) DS [10]\n(0028,1053) DS [2.5]\n", 3, 17},         // 17.5 truncated
        {"(0028,1052) DS [-10]\n(0028,1053) DS [2.5]\n", 3, -2},        // towards zero
        {"(0028,1052) DS [30000]\n(0028,1053) DS [1]\n", 10000, 40000}, // beyond 16 bits, no wrap
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rescale);
        // The counter gives each case a file of its own, and the series is opened anew, so no
        // rescale carries over from the case before.
        const std::string path = MakeDicom(m_dir, "probe" + std::to_string(n++),
                                           GreyLines(8, 8, 16, 16, 0) + "(0008,0060) CS [CT]\n" + c.rescale,
                                           Words(std::vector<int>(64, c.stored)));
        CDicomSeries series;
        CStringA strPath(path.c_str());
        ASSERT_TRUE(series.OpenFile(strPath));
        // The canvas is needed to build the overlay but is never filled or looked at, since the
        // check is on the returned number.
        QImage image(8, 8, QImage::Format_RGB32);
        QPainter painter(&image);
        const ImageOverlayMapping map(8, 8);
        const OverlayToolState tool;
        EXPECT_EQ(
            FramesOverlays::rescaledProbeValue(FrameOverlay{painter, &series, 0, map, tool, true, false}, c.stored),
            c.shown);
    }
}

TEST_F(Overlays, AnnotationsWithoutFontOrPointsDrawWithoutFault)
{
    for (_MANNOTATION::TYPE type :
         {_MANNOTATION::TEXT, _MANNOTATION::ARROW, _MANNOTATION::DISTANCE, _MANNOTATION::ANGLE})
    {
        // Each of the four types goes through all four insert calls, so a drawer also meets items
        // whose type is not its own. The font and the points are deleted after the text is set,
        // which leaves a text with nothing to place or style it.
        CAnnotation a(type);
        a.SetText("x");
        a.DeleteMFont();
        a.DeleteMPoint();
        m_series.InsertTextAnnotation(a);
        m_series.InsertArrowAnnotation(a);
        m_series.InsertDistanceAnnotation(a);
        m_series.InsertAngleAnnotation(a);
    }
    // Draw always builds an image of fixed size, so the point of this loop is that each drawer
    // returns when given such items.
    for (auto drawer : {FramesOverlays::drawAnnotationTexts, FramesOverlays::drawAnnotationArrows,
                        FramesOverlays::drawDistances, FramesOverlays::drawAngles})
        EXPECT_FALSE(Draw(drawer).isNull());
}

TEST_F(Overlays, RegionOfInterestFramesItsRectangleOnly)
{
    m_series.CreateRoi(0, 20, 30, 40, 30, CPoint(0, 0), true);
    ASSERT_EQ(m_series.GetRoiCount(0ul), 1ul);
    const QImage image = Draw(FramesOverlays::drawROIToolRectangle);
    const PlatformColor o = PlatformColor::Orange();
    // Built from the platform colour's own components, so the comparison does not depend on a
    // second definition of orange.
    const QRgb orange = QColor::fromRgbF(o.Red(), o.Green(), o.Blue()).rgb();
    // The rectangle is read back from the ROI instead of being worked out from the arguments
    // above, so the probes follow the edges the ROI really holds.
    const CRect rc = m_series.GetRoi(0ul, 0ul)->GetROIRect();
    EXPECT_EQ(image.pixel(rc.left, (rc.top + rc.bottom) / 2), orange);
    EXPECT_EQ(image.pixel((rc.left + rc.right) / 2, rc.top), orange);
    // Inside the frame nothing is drawn, and without a shape centre neither is its middle.
    EXPECT_EQ(image.pixel((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2), qRgb(0, 0, 0));
    // Three pixels in from the corner must already be clear, which limits how thick the frame may
    // be.
    EXPECT_EQ(image.pixel(rc.left + 3, rc.top + 3), qRgb(0, 0, 0));
}

TEST_F(Overlays, SelectionOutlineRunsSixWhiteSixBlack)
{
    CRect rc(10, 20, 40, 50);
    frame().NewRegion(rc);
    ASSERT_TRUE(FramesOverlays::frameHasSelection(&m_series, 0));
    // A zoom of 1.0 gives the outline's points in frame pixels, the same grid that Draw uses. The
    // first point is read below, hence the checks for a region with at least one point.
    MCRegion* region = frame().GetZoomedRegion(1.0);
    ASSERT_NE(region, nullptr);
    ASSERT_GT(region->m_nPointsNum, 0);
    const _POINT p = region->m_lpPoint[0];
    // A global that the test changes and puts back at the end. After this line there are only
    // EXPECT checks, because a failing ASSERT would return before the value is restored.
    const bool bKeep = bViewSelections;
    bViewSelections = true;
    for (int start = 0; start < 12; ++start)
    {
        OverlayToolState tool;
        tool.nStartPos = start;
        const QImage image = Draw(FramesOverlays::drawMovingElem, tool, false);
        // The dashes repeat every 12 steps along x + y and move with the start position; phases 0
        // to 5 are white and 6 to 11 black. For a point at (10, 20), start 0 gives 36 % 12 = 0,
        // white, start 1 gives 35 % 12 = 11, black, and start 7 gives 29 % 12 = 5, white again.
        const int phase = (p.x + p.y - start + 6) % 12;
        EXPECT_EQ(image.pixel(p.x, p.y), phase >= 0 && phase <= 5 ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << start;
    }
    // A drag of the window hides the outline.
    OverlayToolState dragging;
    dragging.bLevelWindow = true;
    const QImage hidden = Draw(FramesOverlays::drawMovingElem, dragging, false);
    EXPECT_EQ(hidden.pixel(p.x, p.y), qRgb(0, 0, 0));
    bViewSelections = bKeep;
}

TEST_F(Overlays, CropHandlesStandAtTheCornersAndEdgeMiddles)
{
    OverlayToolState tool;
    tool.bCreateCrop = true;
    tool.rcCrop = CRect(10, 10, 110, 60);
    const QImage image = Draw(FramesOverlays::drawCropRectangle, tool, false);
    // These are the top left corners of the handles, and the probe goes 3 pixels further in. The
    // middle ones lie half way between the corner ones: (9 + 105) / 2 = 57 across and (9 + 55) / 2
    // = 32 down.
    for (const QPoint& handle : {QPoint(9, 9), QPoint(105, 9), QPoint(9, 55), QPoint(105, 55), QPoint(57, 9),
                                 QPoint(57, 55), QPoint(9, 32), QPoint(105, 32)})
        EXPECT_EQ(image.pixel(handle + QPoint(3, 3)), qRgb(255, 255, 0)) << handle.x() << "," << handle.y();
    // The centre of the crop rectangle, (10 + 110) / 2 and (10 + 60) / 2, must show the image
    // without any fill.
    EXPECT_EQ(image.pixel(60, 35), qRgb(0, 0, 0));
}

// Draws the same corner texts twice on identical black images, once with the framework's drawer
// and once through a QPainter, and then counts the pixels that differ.
TEST_F(Overlays, CornerTextsMatchTheFrameworkDrawer)
{
    CDicomFile* file = m_series.GetDicomFileFromFrame(0);
    ASSERT_NE(file, nullptr);
    PlatformImage reference = PlatformImage::Create(kSize, kSize);
    ASSERT_FALSE(reference.IsNull());
    {
        // The new image is painted black explicitly, so both drawings start from known pixels.
        QImage black = ToQImage(reference);
        black.fill(Qt::black);
        reference = FromQImage(black);
    }
    // The copy has to be taken before the framework draws, or the second image would already
    // contain the texts it is meant to be compared with.
    PlatformImage ours = reference.Copy();
    NSUtilities::drawDefaultAnnotations(file, 0, reference, 0);
    QImage target = ToQImage(ours).copy();
    {
        QPainter painter(&target);
        const ImageOverlayMapping map(kSize, kSize);
        const OverlayToolState tool;
        FramesOverlays::burnDefaultAnnotations(FrameOverlay{painter, &m_series, 0, map, tool, false, true}, 0);
    }
    // Both sides are brought to RGB32 so that the comparison is about colour and not about alpha
    // or pixel format.
    const QImage expected = ToQImage(reference).convertToFormat(QImage::Format_RGB32);
    const QImage got = target.convertToFormat(QImage::Format_RGB32);
    int nTextPixels = 0, nDifferent = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            nTextPixels += expected.pixel(x, y) != qRgb(0, 0, 0);
            nDifferent += expected.pixel(x, y) != got.pixel(x, y);
        }
    // Guards the comparison below: two images without any text would also agree in every pixel.
    EXPECT_GT(nTextPixels, 50);
    EXPECT_EQ(nDifferent, 0);
}

// The layer switches, one by one: each adds its drawing inside its own area, nothing outside.
TEST_F(Overlays, BurnInLayersAddOnlyTheirOwnPixels)
{
    CAnnotation text(_MANNOTATION::TEXT);
    text.SetText("Note");
    // A text has no points here; its offset gives its place, and the area of layer 1 in the table
    // starts 2 pixels left of and above it.
    text.SetOffsetX(70);
    text.SetOffsetY(60);
    text.SetColor(_MRGBQUAD::FromUInt(kGreen));
    CAnnotation distance = Annotation(_MANNOTATION::DISTANCE, {{10, 100}, {60, 100}}, kRed);
    CRect kept(20, 20, 40, 40);
    unsigned colour = kBlue;
    // The application series takes its framework series over.
    CStringA path(m_dir.File("frame.dcm").c_str());
    auto* pCopy = new CDicomSeries();
    ASSERT_TRUE(pCopy->OpenFile(path));
    DICOMSeries appSeries(pCopy);
    CDicomSeries& s = *appSeries.getDICOMSeries();
    s.InsertTextAnnotation(text);
    s.InsertDistanceAnnotation(distance);
    s.CreateRoi(0, 90, 20, 20, 20, CPoint(0, 0), true);
    // Selects the rectangle, keeps it in blue, then takes the same rectangle out of the live
    // selection. What remains for the burn-in is the kept selection alone.
    s.GetFrame(0ul)->NewRegion(kept);
    s.GetFrame(0ul)->KeepSelection(&colour);
    s.GetFrame(0ul)->SubRegion(kept);

    // With all switches off the burn-in must equal the plain copy of the frame. That image then
    // serves as the baseline for each layer.
    std::fill(std::begin(g_arSelectAnnotations), std::end(g_arSelectAnnotations), false);
    const QImage plain = ToQImage(BurnInImageOfFrame(appSeries, 0)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(plain, ToQImage(appSeries.getImageCopyOfFrame(0)).convertToFormat(QImage::Format_RGB32));

    // The switch is an index into g_arSelectAnnotations. QRect takes a position and a size, so
    // layer 4 covers 18 to 42 each way, a margin of 2 around the kept rectangle's 20 to 40. A
    // point of (-1, -1) means that no particular pixel is required.
    const struct
    {
        int nSwitch;
        QRect area;  // where the layer may draw
        QPoint must; // a pixel it must change
    } layers[] = {
        {0, QRect(0, 0, kSize, kSize), QPoint(0, 63)},      // corner texts and the ruler's left bar
        {1, QRect(68, 58, kSize - 68, 30), QPoint(-1, -1)}, // the text
        {2, QRect(0, 88, 75, 30), QPoint(10, 100)},         // the distance with its label
        {3, QRect(0, 15, kSize, 80), QPoint(90, 30)},       // the ROI and its statistics
        {4, QRect(18, 18, 25, 25), QPoint(20, 30)},         // the kept selection's outline
        {5, QRect(0, 0, 0, 0), QPoint(-1, -1)},             // no overlay planes in this file
    };
    for (const auto& layer : layers)
    {
        SCOPED_TRACE(layer.nSwitch);
        std::fill(std::begin(g_arSelectAnnotations), std::end(g_arSelectAnnotations), false);
        // Exactly one switch is on in each round, so any difference from the baseline comes from
        // that layer.
        g_arSelectAnnotations[layer.nSwitch] = true;
        const QImage burnt = ToQImage(BurnInImageOfFrame(appSeries, 0)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(burnt.size(), plain.size());
        int nInside = 0, nOutside = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (burnt.pixel(x, y) != plain.pixel(x, y))
                    ++(layer.area.contains(x, y) ? nInside : nOutside);
        EXPECT_EQ(nOutside, 0);
        // A layer with an area must change at least one pixel in it. An empty QRect contains no
        // point, so for the last layer any changed pixel counts as outside and fails the check
        // above.
        EXPECT_EQ(nInside > 0, !layer.area.isEmpty());
        if (layer.must.x() >= 0)
        {
            EXPECT_NE(burnt.pixel(layer.must), plain.pixel(layer.must));
        }
    }
    // The switches are global, so they are turned on again for tests that run later.
    std::fill(std::begin(g_arSelectAnnotations), std::end(g_arSelectAnnotations), true);
}

// A 64 x 48 CT whose pixels are 0.8 mm wide and 0.5 mm tall is held stretched to square
// pixels; every length drawn on it, on screen or burnt into an export, measures the distance
// in the patient between its ends.
TEST(NonSquarePixelLengths, EveryLengthMeasuresThePatientDistanceOfItsEnds)
{
    TempDir dir;
    // Pixel spacing lists the distance between rows first and between columns second, so 0.5 is
    // the height of a pixel and 0.8 its width.
    const std::string path =
        MakeDicom(dir, "wide", GreyLines(48, 64, 16, 12, 0) + "(0008,0060) CS [CT]\n(0028,0030) DS [0.5\\0.8]\n",
                  Words(std::vector<int>(64 * 48, 100)));
    CDicomSeries series;
    CStringA file(path.c_str());
    ASSERT_TRUE(series.OpenFile(file));
    MCImage* image = series.GetImage(0);
    ASSERT_NE(image, nullptr);
    // 64 columns of 0.8 mm make 51.2 mm, which at 0.5 mm per pixel is 102.4, held as 102 whole
    // pixels. The 48 rows keep their number.
    ASSERT_EQ(image->GetWidth(), 102u);
    ASSERT_EQ(image->GetHeight(), 48u);
    // The stored grid spans 64 columns of 0.8 mm and 48 rows of 0.5 mm, whatever the image holds.
    const double across = 64 * 0.8 / image->GetWidth(), down = 48 * 0.5 / image->GetHeight();
    enum Kind
    {
        kScreenDistance,
        kExportDistance,
        kPolyline
    };
    const struct
    {
        const char* name;
        Kind kind;
        MC_UNIT unit;
        std::vector<CPoint> points;
    } cases[] = {
        {"distance across, on screen", kScreenDistance, MC_UNIT_MILLIMETERS, {{10, 20}, {90, 20}}},
        {"distance slanted, on screen", kScreenDistance, MC_UNIT_MILLIMETERS, {{5, 40}, {60, 3}}},
        {"distance slanted, exported", kExportDistance, MC_UNIT_MILLIMETERS, {{5, 40}, {60, 3}}},
        {"distance across, exported, cm", kExportDistance, MC_UNIT_CENTIMETERS, {{0, 10}, {101, 10}}},
        {"polyline", kPolyline, MC_UNIT_MILLIMETERS, {{0, 0}, {30, 10}, {30, 40}}},
        {"polyline, cm", kPolyline, MC_UNIT_CENTIMETERS, {{100, 47}, {2, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        series.SetUnit(c.unit);
        double length = 0;
        // Adds up the segments between neighbouring points, each axis scaled by its own pixel size
        // before the hypotenuse is taken. A distance has a single segment.
        for (size_t i = 1; i < c.points.size(); ++i)
            length +=
                std::hypot((c.points[i].x - c.points[i - 1].x) * across, (c.points[i].y - c.points[i - 1].y) * down);
        char expected[64];
        // The sum is in millimetres, so centimetres need a division by 10: 101 pixels across are
        // 50.70 mm and read 5.07cm. The spaces at both ends are part of the compared text.
        if (c.unit == MC_UNIT_MILLIMETERS)
            std::snprintf(expected, sizeof expected, " %.2fmm ", length);
        else
            std::snprintf(expected, sizeof expected, " %.2fcm ", length / 10);
        if (c.kind == kPolyline)
        {
            CPolyline polyline;
            // A polyline is created from its first two points and then extended one point at a
            // time, so each case needs at least two.
            ASSERT_TRUE(
                polyline.CreatePolyline(_POINT{c.points[0].x, c.points[0].y}, _POINT{c.points[1].x, c.points[1].y}));
            for (size_t i = 2; i < c.points.size(); ++i)
                ASSERT_TRUE(polyline.AddPoint(_POINT{c.points[i].x, c.points[i].y}));
            EXPECT_STREQ(series.CalculatePolylineLength(0, &polyline), expected);
            continue;
        }
        CAnnotation distance = Annotation(_MANNOTATION::DISTANCE, c.points, kRed);
        QImage canvas(102, 48, QImage::Format_RGB32);
        QPainter painter(&canvas);
        const ImageOverlayMapping map(102, 48);
        const OverlayToolState tool;
        // The last field tells an exported label from one on screen; both must give the same
        // length. The annotation is passed straight to the label function without being inserted
        // into the series.
        const FrameOverlay o{painter, &series, 0, map, tool, true, c.kind == kExportDistance};
        EXPECT_EQ(FramesOverlays::distanceLabelTexts(o, distance), std::vector<std::string>{expected});
    }
}

// Runs the overlays in the launched application instead of on a bare canvas. The view is given a
// fixed size and pending events are processed, so that the resize has been handled before a test
// opens a file.
class FramesViewOverlays : public DelegateFixture
{
protected:
    void SetUp() override
    {
        Launch();
        m_delegate->getFramesView()->resize(400, 400);
        QApplication::processEvents();
    }

    void TearDown() override
    {
        // Shutting down first means that failures recorded while the application closes are
        // counted too.
        ShutDown();
        EXPECT_TRUE(m_script.Failures().empty());
    }

    // The black frame open on the frames tab with a red distance from (20, 64) to (100, 64).
    void OpenWithDistance()
    {
        m_delegate->openPaths({QString::fromStdString(BlackFrame(m_dir, "view"))});
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewFrames:"));
        NSViewFrames& view = *m_delegate->getFramesView();
        // Waits until the tiles hold their frames, because the tests then convert image points to
        // screen positions and grab the view.
        ServeEventsUntil([&] { return view.tilesShowTheirFrames(); });
        CDicomSeries* series = m_delegate->activeDicomSeries();
        ASSERT_NE(series, nullptr);
        CAnnotation distance = Annotation(_MANNOTATION::DISTANCE, {{20, 64}, {100, 64}}, kRed);
        series->InsertDistanceAnnotation(distance);
    }
};

TEST_F(FramesViewOverlays, AStoredDistanceShowsOverTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithDistance());
    NSViewFrames& view = *m_delegate->getFramesView();
    const QImage grab = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const CPoint& end : {CPoint(20, 64), CPoint(100, 64)})
    {
        double point[2] = {static_cast<double>(end.x), static_cast<double>(end.y)};
        // Converts the point in place, from image pixels of tile 0 to coordinates in the view.
        view.imageToScreenOfTile(0, point);
        EXPECT_EQ(grab.pixel(static_cast<int>(point[0]), static_cast<int>(point[1])), qRgb(255, 0, 0));
    }
    // Half way between the ends and the top of the frame the image stays black.
    double clear[2] = {60, 20};
    view.imageToScreenOfTile(0, clear);
    EXPECT_EQ(grab.pixel(static_cast<int>(clear[0]), static_cast<int>(clear[1])), qRgb(0, 0, 0));
}

TEST_F(FramesViewOverlays, TheStoredItemUnderTheMouseTakesTheHoverColourUnderMoveAndErase)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithDistance());
    NSViewFrames& view = *m_delegate->getFramesView();
    auto screen = [&](double x, double y)
    {
        double point[2] = {x, y};
        view.imageToScreenOfTile(0, point);
        return QPointF(point[0], point[1]);
    };
    // sendEvent delivers the event before it returns, so the view has handled the move by the time
    // it is grabbed. No button is pressed, which makes it a hover and not a drag.
    auto moveTo = [&](const QPointF& at)
    {
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    };
    // The colour is read at the left end marker while the mouse is at x 60, so a match shows that
    // the item lights up away from the pointer too.
    const QPoint end = screen(20, 64).toPoint();
    const QRgb hover = QColor::fromRgbF(1.0, 0.33, 1.0).rgb();
    const struct
    {
        int tool;
        bool bOnLine;
        QRgb colour;
    } cases[] = {
        {24, true, hover},            // erase tool over the line
        {23, true, hover},            // move tool over the line
        {23, false, qRgb(255, 0, 0)}, // move tool away from it
        {13, true, qRgb(255, 0, 0)},  // a drawing tool never lights it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tool " << c.tool << (c.bOnLine ? " on" : " off") << " the line");
        NSTool::setTool(c.tool);
        moveTo(c.bOnLine ? screen(60, 64) : screen(60, 20));
        const QImage grab = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(grab.pixel(end), c.colour);
    }
    // The tool is set through a static call and is not tied to this view, so a different one is
    // chosen before the test ends.
    NSTool::setTool(3);
}

TEST_F(FramesViewOverlays, SelectionTimerRunsOnlyWhileTheFrameHasASelection)
{
    m_delegate->openPaths({QString::fromStdString(BlackFrame(m_dir, "timer"))});
    NSViewFrames& view = *m_delegate->getFramesView();
    CDicomSeries* series = m_delegate->activeDicomSeries();
    ASSERT_NE(series, nullptr);
    // Asking for the timer without a selection must leave it off.
    view.startTimer();
    EXPECT_FALSE(view.isSelectionTimerRunning());
    CRect rc(10, 10, 30, 30);
    series->GetFrame(0ul)->NewRegion(rc);
    view.startTimer();
    EXPECT_TRUE(view.isSelectionTimerRunning());
    // A stop request does not end the timer while the selection is still there, since the outline
    // has to keep moving.
    view.stopTimer();
    EXPECT_TRUE(view.isSelectionTimerRunning());
    series->GetFrame(0ul)->SubRegion(rc);
    // Calls the timer's handler directly instead of waiting for a tick. It is this call that finds
    // the selection gone and ends the timer.
    view.selectionTimer();
    EXPECT_FALSE(view.isSelectionTimerRunning());
}
} // namespace
