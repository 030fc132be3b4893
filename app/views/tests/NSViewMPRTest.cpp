// The MPR view in the running viewer: a synthetic CT volume beside its coronal and sagittal
// series, each tile against the reformatted series' own display image, the crosshair at the
// active slice against the planes' pixels, and plane moves by the mouse.

#include "ViewTestSupport.h"

#include "dialogs/NSLevelWindowPanel.h"
#include "dialogs/NSSelectionTolerance.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"

#include "image/MCImage.h"

#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

using namespace viewtest;

namespace
{
// 24 x 20 pixels, 9 slices 1 mm apart: the planes need no stretching.
Geometry Volume()
{
    return Geometry{24, 20, 9, 1.0, 1.0, 1.0, {1, 0, 0}, {0, 1, 0}, {-12, -10, 0}, {0, 0, 1}};
}

// Distinct values per voxel, so that a row of a plane names the slice it came from.
int Ramp(int x, int y, int k)
{
    return 1 + x + 24 * y + 480 * k;
}

uint16_t Sample(MCImage* image, int x, int y)
{
    return reinterpret_cast<const uint16_t*>(image->GetImageBits())[y * static_cast<int>(image->GetWidth()) + x];
}

class MPRView : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        m_series = Add(MakeSeries(Volume(), Ramp));
        m_delegate->loadSeriesOfID(m_series->getSeriesID());
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewMPR:"));
        // The planes are built once the slices' decode has finished.
        ServeEventsUntil([&] { return source()->GetXZSeries() != nullptr; });
        ASSERT_NE(source()->GetXZSeries(), nullptr);
        ASSERT_NE(source()->GetYZSeries(), nullptr);
        view().resize(900, 400);
        QApplication::processEvents();
        view().calculateTileSizesAndScales(true);
        view().onSeriesChanged(true);
    }

    NSViewMPR& view() { return *m_delegate->getMPRView(); }
    CDicomSeries* source() { return m_series->getDICOMSeries(); }
    CDicomSeries* coronal() { return source()->GetXZSeries(); }
    CDicomSeries* sagittal() { return source()->GetYZSeries(); }

    QPointF ToView(unsigned int nTile, double x, double y)
    {
        double p[2] = {x, y};
        view().imageToScreenOfTile(static_cast<int>(nTile), p);
        return QPointF(p[0], p[1]);
    }

    // With slice n active, each tile shows its series' display image, nothing drawn over it;
    // answers what the view showed.
    QImage ExpectTilesShowTheirSeriesAt(int n)
    {
        m_delegate->setActiveFrame(n);
        EXPECT_TRUE(WaitUntilShown(view()));
        const QImage grab = view().grab().toImage();
        CDicomSeries* tiles[] = {source(), coronal(), sagittal()};
        for (unsigned int t = 0; t < 3; ++t)
            ExpectTileShows(view(), grab, t, tiles[t], tiles[t]->GetActiveFrame());
        return grab;
    }

    void Press(const QPointF& at) { Mouse(view(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void Drag(const QPointF& at) { Mouse(view(), QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void Release(const QPointF& at) { Mouse(view(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

    std::shared_ptr<DICOMSeries> m_series;
};
} // namespace

TEST_F(MPRView, TheTilesShowTheSourceAndItsReformattedPlanes)
{
    ASSERT_EQ(view().getTilesCount(), 3u);
    EXPECT_FALSE(view().isFourTileArrangement());
    EXPECT_EQ(view().getDicomSeriesOfTile(0), source());
    EXPECT_EQ(view().getDicomSeriesOfTile(1), coronal());
    EXPECT_EQ(view().getDicomSeriesOfTile(2), sagittal());
    EXPECT_EQ(view().getActiveTile(), 0);
    EXPECT_EQ(coronal()->GetFrameCount(), 20u);  // a plane per source row
    EXPECT_EQ(sagittal()->GetFrameCount(), 24u); // a plane per source column

    // Without the crosshair over them, the tiles show exactly the series' display images.
    view().setDrawCrossReferenceLines(false);
    ExpectTilesShowTheirSeriesAt(3);
}

// View > Cross-Reference Lines off reaches the MPR view: its tiles show the planes without
// the lines, as the series view's do; on again, both draw them.
TEST_F(MPRView, CrossReferenceLinesOffReachesTheMPRView)
{
    ASSERT_TRUE(view().getDrawCrossReferenceLines());
    ASSERT_TRUE(m_delegate->performAction("onMenuViewCrossReferenceLines:"));
    EXPECT_FALSE(view().getDrawCrossReferenceLines());
    EXPECT_FALSE(m_delegate->getSeriesView()->getDrawCrossReferenceLines());
    const QImage grab = ExpectTilesShowTheirSeriesAt(4);
    ASSERT_TRUE(m_delegate->performAction("onMenuViewCrossReferenceLines:"));
    EXPECT_TRUE(view().getDrawCrossReferenceLines());
    EXPECT_TRUE(m_delegate->getSeriesView()->getDrawCrossReferenceLines());
    EXPECT_NE(view().grab().toImage(), grab);
}

TEST_F(MPRView, TheCrosshairLiesOnTheActiveSlice)
{
    const int n = static_cast<int>(source()->GetVolumeFrameCount());
    ASSERT_EQ(n, 9);
    ASSERT_FALSE(source()->IsXZRotated());
    for (int k : {0, 4, 8})
    {
        m_delegate->setActiveFrame(k);
        const int X = sagittal()->GetActiveFrame(), Y = coronal()->GetActiveFrame();
        // The source: the coronal plane along row Y, the sagittal plane along column X.
        int cx, cy;
        ASSERT_TRUE(view().crosshairCentreOfTile(0, cx, cy));
        EXPECT_EQ(cx, X);
        EXPECT_EQ(cy, Y);
        const auto sourceLines = view().crossReferenceLinesOfTile(0);
        ASSERT_EQ(sourceLines.size(), 2u);
        EXPECT_EQ(sourceLines[0].start, ToView(0, 0, Y));
        EXPECT_EQ(sourceLines[0].end, ToView(0, 23, Y));
        EXPECT_EQ(sourceLines[1].start, ToView(0, X, 0));
        EXPECT_EQ(sourceLines[1].end, ToView(0, X, 19));

        // The coronal tile marks the slice at its row; that row of the coronal plane holds
        // slice k's row Y, voxel for voxel.
        ASSERT_TRUE(view().crosshairCentreOfTile(1, cx, cy));
        const int sc = source()->IsXZInverted() ? n - 1 - k : k;
        unsigned int w = coronal()->GetFrame()->GetWidth(), h = coronal()->GetFrame()->GetHeight();
        EXPECT_EQ(cx, X);
        EXPECT_EQ(cy, sc * static_cast<int>(h - 1) / (n - 1));
        MCImage* plane = coronal()->GetFrame()->GetImage();
        MCImage* slice = source()->GetFrame(static_cast<unsigned long>(k))->GetImage();
        for (unsigned int x = 0; x < w; ++x)
            ASSERT_EQ(Sample(plane, static_cast<int>(x), cy), Sample(slice, static_cast<int>(x), Y)) << k << " " << x;
        const auto coronalLines = view().crossReferenceLinesOfTile(1);
        ASSERT_EQ(coronalLines.size(), 1u);
        EXPECT_EQ(coronalLines[0].centre, ToView(1, cx, cy));
        EXPECT_TRUE(coronalLines[0].bSquare);

        // The sagittal tile marks it too, where its plane holds slice k's column X.
        ASSERT_TRUE(view().crosshairCentreOfTile(2, cx, cy));
        plane = sagittal()->GetFrame()->GetImage();
        bool bMatches = true;
        if (source()->IsYZRotated())
            for (int y = 0; y < 20 && bMatches; ++y)
                bMatches = Sample(plane, y, cy) == Sample(slice, X, y);
        else
            for (int y = 0; y < 20 && bMatches; ++y)
                bMatches = Sample(plane, cx, y) == Sample(slice, X, y);
        EXPECT_TRUE(bMatches) << "slice " << k << " centre " << cx << "," << cy;

        // Drawn in their colours: the sagittal plane teal across the coronal tile.
        ASSERT_TRUE(WaitUntilShown(view()));
        const QImage grab = view().grab().toImage();
        const QPointF onLine = (coronalLines[0].start + coronalLines[0].centre) / 2;
        EXPECT_EQ(QColor(grab.pixel(onLine.toPoint())).name().toStdString(), "#00cccc") << k;
    }
}

TEST_F(MPRView, DraggingTheCrosshairMovesThePlanes)
{
    m_delegate->setActiveFrame(4);
    const int X = sagittal()->GetActiveFrame(), Y = coronal()->GetActiveFrame();
    // Eleven pixels away is off the centre: nothing moves.
    EXPECT_FALSE(view().cursorInCenter(ToView(0, X + 11, Y)));
    Press(ToView(0, X + 11, Y));
    Drag(ToView(0, 3, 3));
    Release(ToView(0, 3, 3));
    EXPECT_EQ(sagittal()->GetActiveFrame(), X);
    EXPECT_EQ(coronal()->GetActiveFrame(), Y);

    // Ten pixels away is on it: the planes follow the drag.
    ASSERT_TRUE(view().cursorInCenter(ToView(0, X + 10, Y)));
    Press(ToView(0, X + 10, Y));
    EXPECT_EQ(sagittal()->GetActiveFrame(), X + 10);
    Drag(ToView(0, 5, 7));
    EXPECT_EQ(sagittal()->GetActiveFrame(), 5);
    EXPECT_EQ(coronal()->GetActiveFrame(), 7);
    // Into the coronal tile: the planes stay while the pointer is there.
    Drag(ToView(1, 2, 2));
    EXPECT_EQ(sagittal()->GetActiveFrame(), 5);
    EXPECT_EQ(coronal()->GetActiveFrame(), 7);
    Release(ToView(0, 9, 11));
    EXPECT_EQ(sagittal()->GetActiveFrame(), 9);
    EXPECT_EQ(coronal()->GetActiveFrame(), 11);
    EXPECT_EQ(source()->GetActiveFrame(), 4);

    // The coronal crosshair moves the source's slice along the plane's rows.
    int cx, cy;
    ASSERT_TRUE(view().crosshairCentreOfTile(1, cx, cy));
    Press(ToView(1, cx, cy));
    const unsigned int h = coronal()->GetFrame()->GetHeight();
    Release(ToView(1, cx, h - 1));
    EXPECT_EQ(source()->GetActiveFrame(), source()->IsXZInverted() ? 0 : 8);

    // With the lines off, a press on the centre does not move the planes.
    view().setDrawCrossReferenceLines(false);
    Press(ToView(0, 9, 11));
    Drag(ToView(0, 1, 1));
    Release(ToView(0, 1, 1));
    EXPECT_EQ(sagittal()->GetActiveFrame(), 9);
}

TEST_F(MPRView, TheLayoutButtonSwitchesToFourTilesAndTheWheelStepsTheActiveTile)
{
    // A click on the coronal tile away from its centre makes it active; the wheel steps it.
    m_delegate->setActiveFrame(4);
    const int nCoronal = coronal()->GetActiveFrame();
    Press(ToView(1, 0, 0));
    Release(ToView(1, 0, 0));
    ASSERT_EQ(view().getActiveTile(), 1);
    QWheelEvent wheel(ToView(0, 1, 1), view().mapToGlobal(ToView(0, 1, 1)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view(), &wheel);
    EXPECT_EQ(coronal()->GetActiveFrame(), nCoronal - 1);
    EXPECT_EQ(source()->GetActiveFrame(), 4);

    ASSERT_TRUE(WaitUntilShown(view()));
    view().grab(); // lays out the header buttons
    Press(view().rectTiles.center());
    EXPECT_TRUE(view().isFourTileArrangement());
    EXPECT_EQ(view().getTilesCount(), 4u);
    EXPECT_EQ(view().getActiveTile(), 1);
    EXPECT_EQ(UserDefaults::GetInteger("MPR Mode").value_or(-1), 1);
    EXPECT_EQ(view().getDicomSeriesOfTile(1), source());
    EXPECT_EQ(view().getDicomSeriesOfTile(2), coronal());
    EXPECT_EQ(view().getDicomSeriesOfTile(3), sagittal());
    // No scout in this study: nothing on tile 0, and no scout lines.
    EXPECT_EQ(view().getDicomSeriesOfTile(0), nullptr);
    EXPECT_TRUE(view().scoutLines().empty());
    Press(view().rectTiles.center());
    EXPECT_FALSE(view().isFourTileArrangement());
    EXPECT_EQ(UserDefaults::GetInteger("MPR Mode").value_or(-1), 0);
}

TEST_F(MPRView, TheScoutShowsWhereTheSlicesLie)
{
    // A coronal scout of the same frame of reference at y = 0: its pixel (c, r) is at
    // x = -20 + c, z = 20 - r, so slice k (z = k, x from -12 to 11) crosses row 20 - k from
    // column 31 to column 8.
    const Geometry g{40, 30, 1, 1.0, 1.0, 1.0, {1, 0, 0}, {0, 0, -1}, {-20, 0, 20}, {0, 1, 0}};
    std::unique_ptr<CDicomFile> file(reformat_test::MakeSlice(g, 0, Blocks));
    const std::string path = m_dir.File("scout.dcm");
    ASSERT_EQ(file->WriteFile(CStringA(path.c_str())), 1);
    CDicomSeries scout;
    CStringA scoutPath(path.c_str());
    ASSERT_TRUE(scout.OpenFile(scoutPath));
    ASSERT_TRUE(source()->SelectScoutLocalizer(&scout));
    ASSERT_NE(source()->GetScoutSeries(), nullptr);

    view().grab();
    Press(view().rectTiles.center());
    ASSERT_TRUE(view().isFourTileArrangement());
    ASSERT_EQ(view().getDicomSeriesOfTile(0), source()->GetScoutSeries());
    view().onSeriesChanged(true);
    for (int k : {1, 6})
    {
        m_delegate->setActiveFrame(k);
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(source()->GetDicomFileFromFrame(static_cast<unsigned long>(k))->GetImagePosition(0, x, y, z));
        const int row = static_cast<int>(20 - z);
        view().setShowAllLocalizerLines(false);
        std::vector<QLineF> lines = view().scoutLines();
        ASSERT_EQ(lines.size(), 1u) << k;
        EXPECT_EQ(lines[0].p1(), ToView(0, 31, row));
        EXPECT_EQ(lines[0].p2(), ToView(0, 8, row));
        ASSERT_TRUE(WaitUntilShown(view()));
        const QImage grab = view().grab().toImage();
        // The view pixel the line's middle lies in.
        const QPointF middle = lines[0].center();
        const QPoint at(static_cast<int>(std::floor(middle.x())), static_cast<int>(std::floor(middle.y())));
        EXPECT_EQ(QColor(grab.pixel(at)).name().toStdString(), "#00ffff");

        // Every slice's line, one row apart, and the active one again last.
        view().setShowAllLocalizerLines(true);
        lines = view().scoutLines();
        ASSERT_EQ(lines.size(), 10u);
        for (unsigned long f = 0; f < 9; ++f)
        {
            ASSERT_TRUE(source()->GetDicomFileFromFrame(f)->GetImagePosition(0, x, y, z));
            EXPECT_EQ(lines[f].p1(), ToView(0, 31, static_cast<int>(20 - z))) << f;
        }
        EXPECT_EQ(lines.back(), lines[static_cast<size_t>(k)]);
    }

    // An axial scout lies parallel to the slices: no line on it.
    const Geometry axial{30, 30, 1, 1.0, 1.0, 1.0, {1, 0, 0}, {0, 1, 0}, {-15, -15, 4}, {0, 0, 1}};
    std::unique_ptr<CDicomFile> parallel(reformat_test::MakeSlice(axial, 0, Blocks));
    const std::string parallelPath = m_dir.File("parallel.dcm");
    ASSERT_EQ(parallel->WriteFile(CStringA(parallelPath.c_str())), 1);
    CDicomSeries parallelScout;
    CStringA parallelScoutPath(parallelPath.c_str());
    ASSERT_TRUE(parallelScout.OpenFile(parallelScoutPath));
    ASSERT_TRUE(source()->SelectScoutLocalizer(&parallelScout));
    EXPECT_TRUE(view().scoutLines().empty());
}

TEST_F(MPRView, TheSliderStepsTheActiveTilesSeries)
{
    QSlider* slider = m_delegate->getMainWindow()->sliderFrame;
    m_delegate->setActiveFrame(4);
    Press(ToView(1, 0, 0));
    Release(ToView(1, 0, 0));
    ASSERT_EQ(view().getActiveTile(), 1);
    EXPECT_EQ(slider->maximum(), static_cast<int>(coronal()->GetFrameCount()) - 1);
    slider->setValue(3);
    EXPECT_EQ(coronal()->GetActiveFrame(), 3);
    EXPECT_EQ(source()->GetActiveFrame(), 4);
    EXPECT_EQ(slider->value(), 3);
}

TEST_F(MPRView, TheClickedTilesSeriesIsTheOneThePanelsChange)
{
    NSLevelWindowPanel& levels = *m_delegate->getLevelWindowPanel();
    NSSelectionTolerance& tolerance = *m_delegate->getSelectionTolerancePanel();
    levels.window();
    tolerance.window();
    EXPECT_EQ(levels.getSeries(), source());
    const struct
    {
        unsigned int tile;
        CDicomSeries* series;
    } clicks[] = {{1, coronal()}, {2, sagittal()}, {0, source()}, {1, coronal()}};
    for (const auto& click : clicks)
    {
        Press(ToView(click.tile, 0, 0));
        Release(ToView(click.tile, 0, 0));
        ASSERT_EQ(view().getActiveTile(), static_cast<int>(click.tile));
        EXPECT_EQ(levels.getSeries(), click.series) << click.tile;
        EXPECT_EQ(tolerance.getSeries(), click.series) << click.tile;
    }
    // The panel's window goes to the coronal plane, not to the slices it was built from.
    const int nSourceCenter = source()->GetCurrentCenter();
    const int nCenter = (levels.center.slider->minimum() + levels.center.slider->maximum()) / 2 + 1;
    levels.center.slider->setValue(nCenter);
    EXPECT_EQ(coronal()->GetCurrentCenter(), nCenter);
    EXPECT_EQ(source()->GetCurrentCenter(), nSourceCenter);
    tolerance.tolerance.stepper->setValue(5);
    EXPECT_EQ(coronal()->GetSelectionTolerance(), 5);
}

// Every image command that changes the slices gives the MPR view planes of the changed
// slices at once: each coronal plane's crosshair row holds the active slice's row, voxel for
// voxel, and the tiles show the new planes' own images.
TEST_F(MPRView, ImageCommandsRebuildThePlanesOfTheChangedSlices)
{
    const char* actions[] = {"onMenuImageRotateRight:",     "onMenuImageRotateLeft:",   "onMenuImageRotate180:",
                             "onMenuImageFlipHorizontal:",  "onMenuImageFlipVertical:", "onMenuImageInvertIntensity:",
                             "onMenuImageInvertFrameOrder:"};
    view().setDrawCrossReferenceLines(false);
    for (const char* action : actions)
    {
        SCOPED_TRACE(action);
        m_delegate->setActiveFrame(2);
        ASSERT_TRUE(m_delegate->performAction(action));
        ASSERT_NE(coronal(), nullptr);
        ASSERT_NE(sagittal(), nullptr);
        EXPECT_EQ(view().getDicomSeriesOfTile(1), coronal());
        EXPECT_EQ(view().getDicomSeriesOfTile(2), sagittal());
        MCImage* slice = source()->GetFrame()->GetImage();
        ASSERT_NE(slice, nullptr);
        EXPECT_EQ(coronal()->GetFrameCount(), slice->GetHeight());
        EXPECT_EQ(sagittal()->GetFrameCount(), slice->GetWidth());
        const int Y = coronal()->GetActiveFrame();
        int cx, cy;
        ASSERT_TRUE(view().crosshairCentreOfTile(1, cx, cy));
        MCImage* plane = coronal()->GetFrame()->GetImage();
        ASSERT_EQ(plane->GetWidth(), slice->GetWidth());
        for (unsigned int x = 0; x < slice->GetWidth(); ++x)
            ASSERT_EQ(Sample(plane, static_cast<int>(x), cy), Sample(slice, static_cast<int>(x), Y)) << x;
        ASSERT_TRUE(WaitUntilShown(view()));
        const QImage grab = view().grab().toImage();
        CDicomSeries* tiles[] = {source(), coronal(), sagittal()};
        for (unsigned int t = 0; t < 3; ++t)
            ExpectTileShows(view(), grab, t, tiles[t], tiles[t]->GetActiveFrame());
    }
}

namespace
{
class MPRSeries : public ViewFixture
{
protected:
    void Load(const std::shared_ptr<DICOMSeries>& series)
    {
        Add(series);
        m_delegate->loadSeriesOfID(series->getSeriesID());
    }

    // The series active on the MPR tab once its slices have decoded.
    CDicomSeries* ShowOnMPR(const std::shared_ptr<DICOMSeries>& series)
    {
        Load(series);
        return ShowLoadedOnMPR(series);
    }

    CDicomSeries* ShowLoadedOnMPR(const std::shared_ptr<DICOMSeries>& series)
    {
        EXPECT_TRUE(m_delegate->performAction("onMenuWindowViewMPR:"));
        ServeEventsUntil([&] { return !series->isDecoding(); });
        // The planes, or the word that there are none, follow when the end of the decode is
        // handled.
        ServeEventsUntil([&]
                         { return series->getDICOMSeries()->GetXZSeries() != nullptr || view().planesUnavailable(); });
        view().resize(900, 400);
        QApplication::processEvents();
        view().calculateTileSizesAndScales(true);
        view().onSeriesChanged(true);
        return series->getDICOMSeries();
    }

    // The tab clicked once the slices have decoded, no event served after it: the planes are
    // there, and no round of them has run.
    CDicomSeries* ClickMPRWhenDecoded(const std::shared_ptr<DICOMSeries>& series)
    {
        Load(series);
        ServeEventsUntil([&] { return !series->isDecoding(); });
        CDicomSeries* source = series->getDICOMSeries();
        EXPECT_TRUE(m_delegate->performAction("onMenuWindowViewMPR:"));
        EXPECT_NE(source->GetXZSeries(), nullptr);
        EXPECT_NE(source->GetYZSeries(), nullptr);
        return source;
    }

    NSViewMPR& view() { return *m_delegate->getMPRView(); }

    // Every plane is made, each once, and the tiles show theirs once the view is laid out.
    void ExpectEveryPlaneMadeAndShown(CDicomSeries* source, unsigned long nCoronal, unsigned long nSagittal)
    {
        EXPECT_EQ(source->GetXZSeries()->GetWaitingPlaneCount() + source->GetYZSeries()->GetWaitingPlaneCount(), 0u);
        EXPECT_EQ(source->GetXZSeries()->GetPlanesMade(), nCoronal);
        EXPECT_EQ(source->GetYZSeries()->GetPlanesMade(), nSagittal);
        view().resize(900, 400);
        QApplication::processEvents();
        view().calculateTileSizesAndScales(true);
        view().onSeriesChanged(true);
        ASSERT_TRUE(WaitUntilShown(view()));
        view().setDrawCrossReferenceLines(false);
        const QImage grab = view().grab().toImage();
        CDicomSeries* tiles[] = {source, source->GetXZSeries(), source->GetYZSeries()};
        for (unsigned int t = 0; t < 3; ++t)
            ExpectTileShows(view(), grab, t, tiles[t], tiles[t]->GetActiveFrame(), 40);
        view().setDrawCrossReferenceLines(true);
    }
};

std::function<void(CDicomFile*)> Modality(const char* modality)
{
    return [modality](CDicomFile* file) { reformat_test::Text(file, 0x0008, 0x0060, modality); };
}
} // namespace

// The view builds planes for every modality the framework reformats, not for CT alone.
TEST_F(MPRSeries, EveryModalityTheFrameworkReformatsShowsItsPlanes)
{
    for (const char* modality : {"MR", "PT", "OT", "CT"})
    {
        SCOPED_TRACE(modality);
        CDicomSeries* source = ShowOnMPR(MakeSeries(Volume(), Ramp, Modality(modality)));
        ASSERT_NE(source->GetXZSeries(), nullptr);
        ASSERT_NE(source->GetYZSeries(), nullptr);
        EXPECT_FALSE(view().planesUnavailable());
        ASSERT_TRUE(WaitUntilShown(view()));
        view().setDrawCrossReferenceLines(false);
        const QImage grab = view().grab().toImage();
        CDicomSeries* tiles[] = {source, source->GetXZSeries(), source->GetYZSeries()};
        for (unsigned int t = 0; t < 3; ++t)
            ExpectTileShows(view(), grab, t, tiles[t], tiles[t]->GetActiveFrame());
        view().setDrawCrossReferenceLines(true);
    }
}

// The planes need the slices' pixels, not a display image of each: the MPR tab, clicked while
// a slice still decodes, decodes a long series for its planes without drawing every
// slice, only those a tile shows or steps to.
TEST_F(MPRSeries, ThePlanesDecodeTheSlicesWithoutADisplayImageOfEach)
{
    constexpr int kSlices = 96;
    Geometry volume = Volume();
    volume.slices = kSlices;
    // Slices read from files, whose frames decode when they are needed.
    const std::string folder = m_dir.File("volume");
    std::filesystem::create_directories(folder);
    for (int k = 0; k < kSlices; ++k)
    {
        std::unique_ptr<CDicomFile> slice(reformat_test::MakeSlice(volume, k, Ramp));
        ASSERT_EQ(slice->WriteFile(CStringA((folder + "/s" + std::to_string(k) + ".dcm").c_str())), 1);
    }
    m_delegate->openPaths({QString::fromStdString(folder)});
    std::shared_ptr<DICOMSeries> series = doc().getSeries();
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->getDICOMSeries()->GetFrameCount(), static_cast<unsigned long>(kSlices));
    series->requestFrames(kSlices - 1, kSlices - 1);
    ASSERT_TRUE(series->isDecoding());
    CDicomSeries* source = ShowLoadedOnMPR(series);
    ASSERT_NE(source->GetXZSeries(), nullptr);
    ASSERT_NE(source->GetYZSeries(), nullptr);
    ASSERT_EQ(source->GetFrameCount(), static_cast<unsigned long>(kSlices));
    int drawn = 0;
    for (unsigned long n = 0; n < source->GetFrameCount(); ++n)
    {
        ASSERT_TRUE(source->GetFrame(n)->HasImage()) << n;
        drawn += source->GetFrame(n)->HasUIImage() ? 1 : 0;
    }
    EXPECT_LT(drawn, kSlices / 2);
}

namespace
{
// 160 x 128 pixels, 12 slices: planes enough for several rounds in each direction.
Geometry LargeVolume()
{
    return Geometry{160, 128, 12, 1.0, 1.0, 1.0, {1, 0, 0}, {0, 1, 0}, {-80, -64, 0}, {0, 0, 1}};
}

int LargeRamp(int x, int y, int k)
{
    return 1 + x + 160 * (y % 16) + 2600 * k;
}

unsigned long WaitingPlanes(CDicomSeries* source)
{
    unsigned long waiting = 0;
    for (CDicomSeries* planes : {source->GetXZSeries(), source->GetYZSeries()})
        waiting += planes != nullptr ? planes->GetWaitingPlaneCount() : 0;
    return waiting;
}

unsigned long PlanesMade(CDicomSeries* source)
{
    unsigned long made = 0;
    for (CDicomSeries* planes : {source->GetXZSeries(), source->GetYZSeries()})
        made += planes != nullptr ? planes->GetPlanesMade() : 0;
    return made;
}

// What the planes counters say at the view's first paint that has planes to show.
class FirstPaintWithPlanes : public QObject
{
public:
    explicit FirstPaintWithPlanes(CDicomSeries* source) : m_source(source) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen && m_source->GetXZSeries() != nullptr &&
            m_source->GetYZSeries() != nullptr)
        {
            seen = true;
            coronalMade = m_source->GetXZSeries()->GetPlanesMade();
            sagittalMade = m_source->GetYZSeries()->GetPlanesMade();
        }
        return false;
    }
    bool seen = false;
    unsigned long coronalMade = 0, sagittalMade = 0;

private:
    CDicomSeries* m_source;
};
} // namespace

// The click on the MPR tab makes the two planes the tiles show and nothing else before the view
// is first drawn; the other planes are made after it, while a timer of the window keeps firing,
// each once, and the tiles show their planes throughout.
TEST_F(MPRSeries, TheShownPlanesComeFirstAndTheOthersAreMadeWhileTheWindowAnswers)
{
    std::shared_ptr<DICOMSeries> series = MakeSeries(LargeVolume(), LargeRamp);
    Load(series);
    ServeEventsUntil([&] { return !series->isDecoding(); });
    CDicomSeries* source = series->getDICOMSeries();
    FirstPaintWithPlanes firstPaint(source);
    view().installEventFilter(&firstPaint);
    int nFiredWhileMaking = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         if (source->GetXZSeries() != nullptr && WaitingPlanes(source) > 0 && PlanesMade(source) > 2)
                             ++nFiredWhileMaking;
                     });
    timer.start(0);
    ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewMPR:"));
    ASSERT_NE(source->GetXZSeries(), nullptr);
    ServeEventsUntil([&] { return firstPaint.seen && WaitingPlanes(source) == 0; });
    timer.stop();
    view().removeEventFilter(&firstPaint);
    ASSERT_TRUE(firstPaint.seen);
    EXPECT_EQ(firstPaint.coronalMade, 1u);
    EXPECT_EQ(firstPaint.sagittalMade, 1u);
    EXPECT_GT(nFiredWhileMaking, 0);
    ExpectEveryPlaneMadeAndShown(source, 128u, 160u);
}

namespace
{
// Ultrasound files read while undo is off there: a multi-frame file is held one image for the
// whole file; as it was before, once the test is done.
class SingleImageUltrasound
{
public:
    explicit SingleImageUltrasound(bool on) : m_bWas(CDicomFile::GetDisableUndoInUS())
    {
        CDicomFile::SetDisableUndoInUS(on);
    }
    ~SingleImageUltrasound() { CDicomFile::SetDisableUndoInUS(m_bWas); }
    SingleImageUltrasound(const SingleImageUltrasound&) = delete;
    SingleImageUltrasound& operator=(const SingleImageUltrasound&) = delete;

private:
    bool m_bWas;
};
} // namespace

// 8-bit slices and an ultrasound volume held one image for its file (pydicom writes both) take
// the same way as 16-bit slices: the click makes the two planes the tiles show and no other, the
// others follow once the view is drawn, and the tiles show their planes.
TEST_F(MPRSeries, EightBitSlicesAndAVolumeHeldOneImageForItsFileMakeOnlyTheShownPlanesAtTheClick)
{
    const std::string writer = m_dir.File("writer.py");
    std::ofstream(writer) << reformat_test::kPlanesVolumeWriter;
    for (const char* kind : {"ct8", "us"})
    {
        SCOPED_TRACE(kind);
        const bool us = std::string(kind) == "us";
        const std::string folder = m_dir.File(kind);
        const auto written = testsupport::RunTool({LUMORA_TOOL_PYTHON3, writer, kind, folder});
        ASSERT_EQ(written.exitCode, 0) << written.errors;
        const SingleImageUltrasound single(us);
        m_delegate->openPaths({QString::fromStdString(folder)});
        std::shared_ptr<DICOMSeries> series = doc().getSeries();
        ASSERT_NE(series, nullptr);
        ServeEventsUntil([&] { return !series->isDecoding(); });
        CDicomSeries* source = series->getDICOMSeries();
        ASSERT_EQ(source->GetFrameCount(), 12u);
        ASSERT_EQ(source->GetFrame(0)->GetCreateSingleImage(), us);
        // The click alone, no event served after it: the planes the tiles show are there.
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewMPR:"));
        ASSERT_NE(source->GetXZSeries(), nullptr);
        ASSERT_NE(source->GetYZSeries(), nullptr);
        EXPECT_EQ(source->GetXZSeries()->GetPlanesMade(), 1u);
        EXPECT_EQ(source->GetYZSeries()->GetPlanesMade(), 1u);
        EXPECT_TRUE(source->GetXZSeries()->GetFrame()->HasImage());
        EXPECT_TRUE(source->GetYZSeries()->GetFrame()->HasImage());
        ServeEventsUntil([&] { return WaitingPlanes(source) == 0; });
        ExpectEveryPlaneMadeAndShown(source, 20u, 24u);
        ASSERT_TRUE(m_delegate->performAction("onMenuFileCloseAll:"));
    }
}

// The rounds of planes made between events are short while a person works: with the mouse
// moving over the view at every turn of the event loop, no round makes more than a few planes;
// left alone, the view makes whole blocks a round.
TEST_F(MPRSeries, ARoundOfPlanesBetweenEventsMakesAFewPlanesWhileInputComes)
{
    const auto largestRound = [](CDicomSeries* source)
    { return std::max(source->GetXZSeries()->GetLargestRound(), source->GetYZSeries()->GetLargestRound()); };
    for (const bool moving : {true, false})
    {
        SCOPED_TRACE(moving ? "mouse moving" : "left alone");
        CDicomSeries* source = ClickMPRWhenDecoded(MakeSeries(LargeVolume(), LargeRamp));
        ASSERT_NE(source->GetXZSeries(), nullptr);
        const QPointF centre(view().width() / 2.0, view().height() / 2.0);
        int nMoves = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout,
                         [&]
                         {
                             Mouse(view(), QEvent::MouseMove, centre + QPointF(nMoves % 2, 0), Qt::NoButton,
                                   Qt::NoButton);
                             ++nMoves;
                         });
        if (moving)
            timer.start(0);
        view().update();
        ServeEventsUntil([&] { return WaitingPlanes(source) == 0; });
        timer.stop();
        ASSERT_EQ(WaitingPlanes(source), 0u);
        EXPECT_EQ(PlanesMade(source), 128u + 160u);
        if (moving)
        {
            EXPECT_GT(nMoves, 0);
            EXPECT_GT(largestRound(source), 0u);
            EXPECT_LE(largestRound(source), CDicomSeries::kBusyRoundPlanes);
        }
        else
            EXPECT_GT(largestRound(source), CDicomSeries::kBusyRoundPlanes);
        ASSERT_TRUE(m_delegate->performAction("onMenuFileCloseAll:"));
    }
}

// A drag of the crosshair to planes not made yet shows them at once: each tile shows its new
// plane, sample for sample the plane of the same slices built whole.
TEST_F(MPRSeries, TheCrosshairMovedToPlanesNotMadeYetShowsThosePlanes)
{
    // No event is served from the click to the drag.
    CDicomSeries* source = ClickMPRWhenDecoded(MakeSeries(LargeVolume(), LargeRamp));
    ASSERT_NE(source->GetYZSeries(), nullptr);
    view().resize(900, 400);
    view().calculateTileSizesAndScales(true);
    view().onSeriesChanged(true);
    CDicomSeries* coronal = source->GetXZSeries();
    CDicomSeries* sagittal = source->GetYZSeries();
    ASSERT_EQ(WaitingPlanes(source), 128u + 160u - 2u);
    const int X = sagittal->GetActiveFrame(), Y = coronal->GetActiveFrame();
    const auto toView = [&](double x, double y)
    {
        double p[2] = {x, y};
        view().imageToScreenOfTile(0, p);
        return QPointF(p[0], p[1]);
    };
    ASSERT_TRUE(view().cursorInCenter(toView(X, Y)));
    ASSERT_TRUE(sagittal->GetFrame(7)->HasDeferredImage());
    ASSERT_TRUE(coronal->GetFrame(121)->HasDeferredImage());
    Mouse(view(), QEvent::MouseButtonPress, toView(X, Y), Qt::LeftButton, Qt::LeftButton);
    Mouse(view(), QEvent::MouseMove, toView(7, 121), Qt::NoButton, Qt::LeftButton);
    Mouse(view(), QEvent::MouseButtonRelease, toView(7, 121), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(sagittal->GetActiveFrame(), 7);
    ASSERT_EQ(coronal->GetActiveFrame(), 121);
    view().setDrawCrossReferenceLines(false);
    const QImage grab = view().grab().toImage();
    // With the plane asked for, a block of its neighbours at most: not all of them.
    EXPECT_LT(coronal->GetPlanesMade(), 2u + 16u);
    EXPECT_LT(sagittal->GetPlanesMade(), 2u + 64u);
    CDicomSeries* tiles[] = {source, coronal, sagittal};
    for (unsigned int t = 0; t < 3; ++t)
        ExpectTileShows(view(), grab, t, tiles[t], tiles[t]->GetActiveFrame(), 40);

    // The same slices with the same active slice, their planes built whole.
    std::shared_ptr<DICOMSeries> copy = MakeSeries(LargeVolume(), LargeRamp);
    CDicomSeries* whole = copy->getDICOMSeries();
    whole->SetActiveFrame(static_cast<unsigned long>(source->GetActiveFrame()));
    whole->CreateCoronalAndSagittalSeries(true);
    ASSERT_NE(whole->GetXZSeries(), nullptr);
    for (auto [shown, built, n] :
         {std::tuple{coronal, whole->GetXZSeries(), 121ul}, std::tuple{sagittal, whole->GetYZSeries(), 7ul}})
    {
        MCImage* a = shown->GetFrame(n)->GetImage();
        MCImage* b = built->GetFrame(n)->GetImage();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(a->GetImageSize(), b->GetImageSize());
        EXPECT_EQ(std::memcmp(a->GetImage(), b->GetImage(), a->GetImageSize()), 0) << n;
    }
}

// While the planes are still being made, a second click on the tab, an image command, closing
// the series or quitting leaves nothing behind that is used later (the sanitizer build judges).
TEST_F(MPRSeries, TheTabClickedAgainACommandCloseOrQuitWhileThePlanesAreMadeIsClean)
{
    const char* actions[] = {"onMenuWindowViewMPR:", "onMenuImageRotateRight:", "onMenuFileClose:", "quit"};
    for (const char* action : actions)
    {
        SCOPED_TRACE(action);
        std::shared_ptr<DICOMSeries> series = MakeSeries(LargeVolume(), LargeRamp);
        CDicomSeries* source = ClickMPRWhenDecoded(series);
        ASSERT_NE(source->GetXZSeries(), nullptr);
        // A paint and at most a round or two: planes are still waiting.
        view().repaint();
        QApplication::processEvents();
        ASSERT_GT(WaitingPlanes(source), 0u);
        if (std::string(action) == "quit")
        {
            series.reset();
            ShutDown();
            Launch();
            continue;
        }
        ASSERT_TRUE(m_delegate->performAction(action));
        if (std::string(action) == "onMenuFileClose:")
        {
            EXPECT_EQ(doc().getSeriesCount(), 0u);
            series.reset();
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents();
            continue;
        }
        ServeEventsUntil([&] { return source->GetXZSeries() != nullptr && WaitingPlanes(source) == 0; });
        EXPECT_EQ(WaitingPlanes(source), 0u);
        EXPECT_EQ(source->GetXZSeries()->GetPlanesMade(), source->GetXZSeries()->GetFrameCount());
        ASSERT_TRUE(m_delegate->performAction("onMenuFileClose:"));
    }
}

// A slice of another orientation (a localizer) is left out of the planes, which the view shows,
// and the series says why.
TEST_F(MPRSeries, ALocalizerAmongTheSlicesIsLeftOutOfThePlanes)
{
    CDicomSeries* source = ShowOnMPR(MakeSeries(Volume(), Ramp,
                                                [](CDicomFile* file)
                                                {
                                                    if (file->m_nImageNumber == 5)
                                                        reformat_test::Text(file, 0x0020, 0x0037, "0\\1\\0\\0\\0\\-1");
                                                }));
    ASSERT_NE(source->GetXZSeries(), nullptr);
    ASSERT_NE(source->GetYZSeries(), nullptr);
    EXPECT_NE(std::string(source->GetReformatNotice()).find("localizer"), std::string::npos);
    EXPECT_FALSE(view().planesUnavailable());
    ASSERT_TRUE(WaitUntilShown(view()));
    view().setDrawCrossReferenceLines(false);
    const QImage grab = view().grab().toImage();
    view().setDrawCrossReferenceLines(true);
    CDicomSeries* tiles[] = {source, source->GetXZSeries(), source->GetYZSeries()};
    for (unsigned int t = 0; t < 3; ++t)
        ExpectTileShows(view(), grab, t, tiles[t], tiles[t]->GetActiveFrame());
}

// Slices that make no volume leave the plane tiles with the reason instead of black.
TEST_F(MPRSeries, PlanesThatCannotBeBuiltAreNamedInTheirTiles)
{
    Geometry four = Volume();
    four.slices = 4;
    const struct
    {
        const char* name;
        Geometry geometry;
        std::function<void(CDicomFile*)> tune;
    } cases[] = {
        {"four slices", four, Modality("MR")},
        {"slices without an orientation", Volume(), [](CDicomFile* file) { file->RemoveTag(0x0020, 0x0037); }},
        {"a modality that is not reformatted", Volume(), Modality("CR")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDicomSeries* source = ShowOnMPR(MakeSeries(c.geometry, Ramp, c.tune));
        EXPECT_EQ(source->GetXZSeries(), nullptr);
        ASSERT_TRUE(view().planesUnavailable());
        ASSERT_TRUE(WaitUntilShown(view()));
        const QImage grab = view().grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The source still shows; each plane tile carries the words in white.
        ExpectTileShows(view(), grab, 0, source, source->GetActiveFrame());
        for (unsigned int t : {1u, 2u})
        {
            const CRect& area = view().getTile(t)->GetImageAreaRect();
            bool bWords = false;
            for (int y = area.top; y < area.bottom && !bWords; ++y)
                for (int x = area.left; x < area.right && !bWords; ++x)
                    bWords = grab.pixel(x, y) == qRgb(255, 255, 255);
            EXPECT_TRUE(bWords) << "tile " << t;
        }
    }
}
