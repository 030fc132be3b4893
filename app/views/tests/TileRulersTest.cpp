// The view rulers and the measurement grid of the frames view, switched on as the View menu
// does, read off a grab of the window: ticks where the spacing, the zoom and the image's
// first row and column put them, worked out here from the frame's 0.5 mm pixels.

#include "ViewTestSupport.h"

#include "views/NSViewFrames.h"

using namespace viewtest;

namespace
{
// One axial slice of 40 x 30 pixels of 0.5 mm.
Geometry HalfMillimetre()
{
    return Geometry{40, 30, 1, 0.5, 0.5, 1.0, {1, 0, 0}, {0, 1, 0}, {-10, -7.5, 0}, {0, 0, 1}};
}

class Rulers : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewFrames:"));
        view().resize(600, 500);
        QApplication::processEvents();
        m_series = Add(MakeSeries(HalfMillimetre(), Blocks));
        doc().setActiveSeriesFromID(m_series->getSeriesID());
        m_delegate->onSeriesChanged(true);
        ASSERT_EQ(m_series->getDICOMSeries()->GetUnit(), MC_UNIT_MILLIMETERS);
    }

    NSViewFrames& view() { return *m_delegate->getFramesView(); }

    QImage Grab(double scale)
    {
        view().calculateTileSizesAndScales(true);
        view().setScaleFactorOfTile(0, scale, true);
        EXPECT_TRUE(WaitUntilShown(view()));
        return view().grab().toImage();
    }

    static std::string At(const QImage& grab, int x, int y) { return QColor(grab.pixel(x, y)).name().toStdString(); }

    std::shared_ptr<DICOMSeries> m_series;
};
} // namespace

TEST_F(Rulers, TicksCountMillimetresFromTheImagesFirstRowAndColumn)
{
    m_delegate->setShowRulers(true, true);
    // Scale 4 on 0.5 mm pixels: one millimetre is 8 view pixels, so the step is 5 mm and the
    // ticks stand 40 pixels apart, a long one every 50 mm and a middle one at 25 mm.
    const QImage grab = Grab(4.0);
    const CTile* tile = view().getTile(0);
    const CRect T = tile->GetTileRect();
    const CRect H = view().getHorizontalRulerRect(T), V = view().getVerticalRulerRect(T);
    ASSERT_GT(H.Height(), 6);
    ASSERT_EQ(tile->GetImageAreaRect().left, T.left + V.Width());
    ASSERT_EQ(tile->GetImageAreaRect().top, T.top + H.Height());
    const int x0 = tile->GetImageOriginX(), y0 = tile->GetImageOriginY();
    const std::string grey = QColor::fromRgbF(0.75, 0.75, 0.75).name().toStdString();
    const std::string black = "#000000", red = "#ff0000";
    const int hb = H.bottom - 1, vr = V.right - 1;
    struct Case
    {
        const char* what;
        int x, y;
        std::string colour;
    } cases[] = {
        {"long tick at the first column", x0, H.top + 3, black},
        {"short tick 5 mm on", x0 + 40, hb, black},
        {"short tick stays short", x0 + 40, H.top + 3, grey},
        {"between ticks", x0 + 20, hb, grey},
        {"middle tick at 25 mm", x0 + 200, H.bottom - H.Height() / 2, black},
        {"short tick before the first column", x0 - 40, hb, red},
        {"long tick at the first row", V.left + 3, y0, black},
        {"short tick 5 mm down", vr, y0 + 40, black},
        {"between row ticks", vr, y0 + 20, grey},
        {"short tick above the first row", vr, y0 - 40, red},
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(grab, c.x, c.y), c.colour) << c.what << " at " << c.x << "," << c.y;

    // Rulers off: no bands, the image area is the tile.
    m_delegate->setShowRulers(false, false);
    view().calculateTileSizesAndScales(true);
    EXPECT_EQ(tile->GetImageAreaRect().left, view().getTile(0)->GetTileRect().left);
    EXPECT_EQ(view().getHorizontalRulerRect(T).Width(), 0);
}

TEST_F(Rulers, TheGridDrawsEveryTenthStepAndTheHalf)
{
    m_delegate->setShowGrid(true);
    const QImage grab = Grab(4.0);
    const CTile* tile = view().getTile(0);
    const CRect A = tile->GetImageAreaRect();
    const int y0 = tile->GetImageOriginY();
    const std::string ten = QColor::fromRgbF(0.65, 0.75, 0.75).name().toStdString();
    const std::string half = QColor::fromRgbF(0.55, 0.65, 0.65).name().toStdString();
    // Beside the image, where the view is black, the grid lines show alone (clear of the image
    // ruler's scale bar at the left edge).
    for (int x : {A.left + 20, A.right - 2})
    {
        EXPECT_EQ(At(grab, x, y0), ten) << x;
        EXPECT_EQ(At(grab, x, y0 + 200), half) << x;
        EXPECT_EQ(At(grab, x, y0 + 40), "#000000") << x;
    }
}
