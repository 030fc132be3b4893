// What the frames view draws over an image lands on the drawn pixels it belongs to, at zoom 8
// and at zoom 3.5 with a pan: the bits of an overlay plane (square and stretched non-square
// pixels), the outline of a selection and the ruler ticks. Each is judged on grabs of the view:
// the overlay against the same view without overlays, the outline against the pixels the
// clicks pick, the ticks against the runs of view pixels that show one image column or row.

#include "ViewTestSupport.h"

#include "image/MCRegion.h"
#include "ui/common/NSUserOptions.h"

#include <QPainter>

#include <cmath>
#include <memory>
#include <string>

using namespace viewtest;
using namespace dicomfile_test;

namespace
{
std::string Name(QRgb rgb)
{
    return QColor(rgb).name().toStdString();
}

struct View
{
    const char* name;
    double scale;
    int dx, dy;
};

// Zoom 8 without and with a pan, zoom 3.5 with one that leaves the image's pixel edges off the
// view's pixel grid.
const View kViews[] = {{"zoom 8", 8.0, 0, 0}, {"zoom 8, panned", 8.0, 7, -5}, {"zoom 3.5, panned", 3.5, 3, -3}};

class DrawnOverPixels : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // The corner texts and the ruler would cover image pixels.
        bViewAnnotations = false;
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewFrames:"));
        view().resize(220, 200);
        QApplication::processEvents();
    }

    void TearDown() override
    {
        bViewAnnotations = true;
        bViewOverlays = true;
        m_delegate->setShowRulers(false, false);
        ViewFixture::TearDown();
    }

    NSViewFrames& view() { return *m_delegate->getFramesView(); }
    CDicomSeries* series() { return m_delegate->activeDicomSeries(); }

    void ShowSeries(const std::shared_ptr<DICOMSeries>& series)
    {
        Add(series);
        m_delegate->loadSeriesOfID(series->getSeriesID());
        view().calculateTileSizesAndScales(true);
        ASSERT_TRUE(WaitUntilShown(view()));
    }

    // Zoom and pan of tile 0, then its grab once its frame is drawn.
    QImage Show(const View& v)
    {
        view().calculateTileSizesAndScales(true);
        view().setScaleFactorOfTile(0, v.scale, true);
        view().scrollToPosition(0, v.dx, v.dy);
        EXPECT_TRUE(WaitUntilShown(view()));
        EXPECT_NEAR(view().getTile(0)->GetScale(), v.scale, 1e-9);
        return view().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The image pixel a click on view pixel (x, y) picks.
    QPoint Pick(int x, int y)
    {
        double p[2] = {x + 0.5, y + 0.5};
        EXPECT_TRUE(view().screenToImageOfTile(0, p, true));
        return QPoint(static_cast<int>(p[0]), static_cast<int>(p[1]));
    }

    QImage Model() { return ToQImage(*series()->GetFrame()->GetUIImage()).convertToFormat(QImage::Format_RGB32); }
};

// The bits of the overlay plane: scattered single bits and a short run.
bool OverlayBit(int ox, int oy)
{
    return (ox * 7 + oy * 3) % 11 == 0 || (oy == 12 && ox >= 20 && ox < 26);
}

constexpr int kColumns = 64, kRows = 48;
constexpr int kOverlayRows = 30, kOverlayColumns = 40, kOriginRow = 5, kOriginColumn = 9;

// A frame of kColumns x kRows pixels with an overlay plane at (kOriginRow, kOriginColumn) whose
// set bits lie exactly over the image's bright pixels.
std::string OverlayFrame(const TempDir& dir, const std::string& name, const std::string& spacing)
{
    std::vector<int> values(kColumns * kRows, 0);
    std::vector<unsigned char> bits((kOverlayRows * kOverlayColumns + 15) / 16 * 2, 0);
    for (int oy = 0; oy < kOverlayRows; ++oy)
        for (int ox = 0; ox < kOverlayColumns; ++ox)
            if (OverlayBit(ox, oy))
            {
                const int b = oy * kOverlayColumns + ox;
                bits[b / 8] |= static_cast<unsigned char>(1u << (b % 8));
                values[(oy + kOriginRow - 1) * kColumns + ox + kOriginColumn - 1] = 2000;
            }
    WriteBytes(dir.File(name + ".ovl"), bits);
    return MakeDicom(dir, name,
                     GreyLines(kRows, kColumns, 16, 12, 0) +
                         "(0008,0060) CS [CT]\n(0028,1050) DS [1000]\n(0028,1051) DS [200]\n(0028,0030) DS [" +
                         spacing + "]\n(6000,0010) US " + std::to_string(kOverlayRows) + "\n(6000,0011) US " +
                         std::to_string(kOverlayColumns) + "\n(6000,0040) CS [G]\n(6000,0050) SS " +
                         std::to_string(kOriginRow) + "\\" + std::to_string(kOriginColumn) +
                         "\n(6000,0100) US 1\n(6000,0102) US 0\n(6000,3000) OW =" + dir.File(name + ".ovl") + "\n",
                     Words(values));
}
} // namespace

// An overlay bit covers exactly the view pixels that show its image pixel: shown without the
// overlays, those are the bright ones (the decoder's own stretch of non-square pixels decides
// which view rows show a stored row).
TEST_F(DrawnOverPixels, OverlayBitsCoverTheDrawnPixelsTheyBelongTo)
{
    const struct
    {
        const char* name;
        const char* spacing;
        int columns, rows; // of the display image
    } frames[] = {{"square pixels", "0.5\\0.5", kColumns, kRows},
                  {"pixels 0.75 high, 0.5 wide", "0.75\\0.5", kColumns, 72},
                  {"pixels 0.5 high, 0.75 wide", "0.5\\0.75", 96, kRows}};
    for (const auto& f : frames)
    {
        SCOPED_TRACE(f.name);
        m_delegate->openPaths({QString::fromStdString(
            OverlayFrame(m_dir, "ovl" + std::to_string(f.columns) + "x" + std::to_string(f.rows), f.spacing))});
        view().calculateTileSizesAndScales(true);
        ASSERT_TRUE(WaitUntilShown(view()));
        ASSERT_EQ(view().getTile(0)->GetImageColumns(), static_cast<unsigned>(f.columns));
        ASSERT_EQ(view().getTile(0)->GetImageRows(), static_cast<unsigned>(f.rows));
        for (const View& v : kViews)
        {
            SCOPED_TRACE(v.name);
            ASSERT_TRUE(bViewOverlays);
            const QImage on = Show(v);
            ASSERT_TRUE(m_delegate->performAction("onMenuViewOverlays:"));
            const QImage off = Show(v);
            ASSERT_TRUE(m_delegate->performAction("onMenuViewOverlays:"));
            const CRect dest = view().getTile(0)->GetDestRect();
            int nCovered = 0;
            for (int y = dest.top; y < dest.bottom; ++y)
                for (int x = dest.left; x < dest.right; ++x)
                {
                    // The window from 900 to 1100 shows the stretch's blend of a bright (2000)
                    // and a dark stored pixel bright where the bright one weighs more. The
                    // stretched sizes leave no blend of exactly half.
                    const bool bBright = qGray(off.pixel(x, y)) > 127;
                    const bool bOverlay = on.pixel(x, y) != off.pixel(x, y);
                    nCovered += bOverlay;
                    ASSERT_EQ(bOverlay, bBright) << "view " << x << "," << y << ": " << Name(off.pixel(x, y))
                                                 << " without overlays, " << Name(on.pixel(x, y)) << " with";
                }
            EXPECT_GT(nCovered, 0);
        }
    }
}

// The outline of the selection, moving or kept, runs on the view pixels that show a selected
// pixel beside a view pixel that shows an unselected one, and nowhere else.
TEST_F(DrawnOverPixels, ASelectionsOutlineRunsOnItsDrawnPixels)
{
    // Every pixel differs from its neighbours on all sides; the window runs from the first
    // pixel's 0 to the last one's 4000, so that no pixel of the selection is black or white.
    const auto checks = [](int x, int y, int) {
        return x + y == 0 ? 0 : x == 63 && y == 47 ? 4000 : 600 + 180 * ((x % 4) + 4 * (y % 4));
    };
    ShowSeries(MakeSeries(Geometry{64, 48, 1, 0.5, 0.5, 1.0, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}}, checks));
    const bool bKeepSelections = bViewSelections, bKeepKept = bViewKeptSelections;
    bViewSelections = bViewKeptSelections = true;
    // An ellipse with a rectangular notch, so that the outline has corners, curves and
    // inner edges.
    const auto select = [&]()
    {
        series()->GetFrame()->NewRegion(25, 20, 14, 10);
        CRect notch(22, 18, 30, 24);
        series()->GetFrame()->SubRegion(notch);
    };
    const struct
    {
        const char* name;
        bool bKept;
    } kinds[] = {{"selection", false}, {"kept selection", true}};
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        for (const View& v : kViews)
        {
            SCOPED_TRACE(v.name);
            CDicomFrame* frame = series()->GetFrame();
            frame->DeleteAllSelections();
            frame->GetRegion()->DeleteRegion();
            const QImage plain = Show(v);
            select();
            const std::unique_ptr<MCRegion> region(frame->GetRegion()->CopyRegion());
            ASSERT_GT(region->GetPixels(), 0);
            if (kind.bKept)
            {
                unsigned colour = 0x0000FF;
                ASSERT_TRUE(frame->KeepSelection(&colour));
                frame->GetRegion()->DeleteRegion();
            }
            const QImage shown = Show(v);
            const QImage model = Model();
            const auto selected = [&](int x, int y)
            {
                const QPoint p = Pick(x, y);
                return region->IsInsideRegion(p.x(), p.y());
            };
            const CRect dest = view().getTile(0)->GetDestRect();
            int nOutline = 0;
            for (int y = dest.top; y < dest.bottom; ++y)
                for (int x = dest.left; x < dest.right; ++x)
                {
                    const bool bEdge = selected(x, y) && (!selected(x - 1, y) || !selected(x + 1, y) ||
                                                          !selected(x, y - 1) || !selected(x, y + 1));
                    const bool bDrawn = shown.pixel(x, y) != plain.pixel(x, y);
                    nOutline += bDrawn;
                    ASSERT_EQ(bDrawn, bEdge)
                        << "view " << x << "," << y << " shows pixel " << Pick(x, y).x() << "," << Pick(x, y).y();
                    // The pick is the pixel drawn there.
                    if (bEdge)
                    {
                        ASSERT_EQ(Name(plain.pixel(x, y)), Name(model.pixel(Pick(x, y))));
                    }
                }
            EXPECT_GT(nOutline, 0);
        }
    }
    series()->GetFrame()->DeleteAllSelections();
    series()->GetFrame()->GetRegion()->DeleteRegion();
    bViewSelections = bKeepSelections;
    bViewKeptSelections = bKeepKept;
}

// A ruler tick counting n millimetres stands on the middle of the run of view pixels that shows
// the image column (row) n millimetres from the first one: the ruler counts from the centre of
// the first pixel, where a measurement from it starts.
TEST_F(DrawnOverPixels, RulerTicksStandOnTheCentresOfThePixelsTheyCount)
{
    m_delegate->setShowRulers(true, true);
    // 1 mm pixels; the grey steps with the column in one series and with the row in the other.
    const Geometry g{64, 48, 1, 1.0, 1.0, 1.0, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
    const struct
    {
        const char* name;
        bool bColumns;
    } axes[] = {{"horizontal ruler", true}, {"vertical ruler", false}};
    for (const auto& axis : axes)
    {
        SCOPED_TRACE(axis.name);
        const bool bColumns = axis.bColumns;
        ShowSeries(MakeSeries(g, [bColumns](int x, int y, int) { return 100 + 60 * (bColumns ? x : y); }));
        series()->SetUnit(MC_UNIT_MILLIMETERS);
        for (const View& v : kViews)
        {
            SCOPED_TRACE(v.name);
            const QImage grab = Show(v);
            const QImage model = Model();
            const CTile* tile = view().getTile(0);
            const CRect T = tile->GetTileRect(), dest = tile->GetDestRect();
            const CRect band = bColumns ? view().getHorizontalRulerRect(T) : view().getVerticalRulerRect(T);
            // Along the band's inner edge every tick is black; the image is read in the middle of
            // the destination, beside the band.
            const int across = bColumns ? band.bottom - 1 : band.right - 1;
            const int low = bColumns ? dest.left : dest.top, high = bColumns ? dest.right : dest.bottom;
            const int middle = bColumns ? (dest.top + dest.bottom) / 2 : (dest.left + dest.right) / 2;
            const auto bandAt = [&](int d) { return bColumns ? grab.pixel(d, across) : grab.pixel(across, d); };
            const auto imageAt = [&](int d) { return bColumns ? grab.pixel(d, middle) : grab.pixel(middle, d); };
            int nTicks = 0;
            for (int d = low; d < high; ++d)
            {
                if (bandAt(d) != qRgb(0, 0, 0))
                    continue;
                // The run of view pixels showing the image pixel under the tick.
                int first = d, last = d;
                while (first > low && imageAt(first - 1) == imageAt(d))
                    --first;
                while (last + 1 < high && imageAt(last + 1) == imageAt(d))
                    ++last;
                if (first == low || last + 1 == high)
                    continue;
                EXPECT_NEAR(d + 0.5, (first + last + 1) / 2.0, 0.5) << "tick at view " << d;
                // Ticks stand every 5 mm: the pixel under one is a multiple of 5 from the first.
                int n = -1;
                for (int k = 0; k < (bColumns ? 64 : 48) && n < 0; ++k)
                    if (model.pixel(bColumns ? k : 0, bColumns ? 0 : k) == imageAt(d))
                        n = k;
                EXPECT_EQ(n % 5, 0) << "tick at view " << d << " over image pixel " << n;
                ++nTicks;
            }
            EXPECT_GT(nTicks, 2);
        }
    }
}
