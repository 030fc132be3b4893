// Picking in a zoomed, panned, flipped and coloured tile of the running viewer: every view pixel of the
// tile's image picks the image pixel drawn under it (judged on the grab of the view against
// the frame's own display image), image points land on the centres of the drawn pixels, and a
// distance clicked on pixel centres measures exactly.

#include "ViewTestSupport.h"

#include "series/CAnnotation.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <cmath>
#include <string>

using namespace viewtest;

namespace
{
// 64 x 48 pixels of 0.5 mm, three slices.
Geometry Stack()
{
    return Geometry{64, 48, 3, 0.5, 0.5, 1.0, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
}

// Every pixel differs from its neighbours on all sides.
int Checks(int x, int y, int)
{
    return 100 + 250 * ((x % 4) + 4 * (y % 4));
}

std::string Name(QRgb rgb)
{
    return QColor(rgb).name().toStdString();
}

class TilePicking : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // The corner texts and the ruler would cover image pixels.
        bViewAnnotations = false;
        m_series = Add(MakeSeries(Stack(), Checks));
        m_delegate->loadSeriesOfID(m_series->getSeriesID());
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewFrames:"));
        view().resize(320, 260);
        QApplication::processEvents();
        view().calculateTileSizesAndScales(true);
        ASSERT_TRUE(WaitUntilShown(view()));
    }

    void TearDown() override
    {
        bViewAnnotations = true;
        ViewFixture::TearDown();
    }

    NSViewFrames& view() { return *m_delegate->getFramesView(); }
    CDicomSeries* series() { return m_series->getDICOMSeries(); }

    QPointF ToView(double x, double y)
    {
        double p[2] = {x, y};
        view().imageToScreenOfTile(0, p);
        return QPointF(p[0], p[1]);
    }

    // Zoom and pan of tile 0, then its grab once its frame is drawn.
    QImage Show(double dScale, int dx, int dy)
    {
        view().setScaleFactorOfTile(0, dScale, true);
        view().scrollToPosition(0, dx, dy);
        EXPECT_TRUE(WaitUntilShown(view()));
        return view().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QImage Model() { return ToQImage(*series()->GetFrame()->GetUIImage()).convertToFormat(QImage::Format_RGB32); }

    std::shared_ptr<DICOMSeries> m_series;
};
} // namespace

TEST_F(TilePicking, EveryViewPixelPicksTheImagePixelDrawnUnderIt)
{
    const struct
    {
        const char* name;
        const char* command; // an image command run first (a flip, a colour palette), or none
        double scale;
        int dx, dy;
    } cases[] = {
        {"zoom 8", nullptr, 8.0, 0, 0},
        {"zoom 8, panned", nullptr, 8.0, 9, -5},
        {"zoom 3.5, panned", nullptr, 3.5, 3, -2},
        {"zoom 3.5, panned, flipped left to right", "onMenuImageFlipHorizontal:", 3.5, -4, 3},
        {"zoom 2.6, flipped top to bottom", "onMenuImageFlipVertical:", 2.6, 0, 0},
        {"zoom 1.4", nullptr, 1.4, 0, 0},
        {"zoom 0.6", nullptr, 0.6, 0, 0},
        // A colour display image: each channel lands in its own place.
        {"zoom 2.6, hot iron palette", "onMenuImagePaletteHotiron:", 2.6, 2, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.command != nullptr)
        {
            ASSERT_TRUE(m_delegate->performAction(c.command));
        }
        const QImage grab = Show(c.scale, c.dx, c.dy);
        const QImage model = Model();
        if (c.command != nullptr && std::string(c.command).find("Palette") != std::string::npos)
        {
            bool bColour = false;
            for (int y = 0; y < model.height() && !bColour; ++y)
                for (int x = 0; x < model.width() && !bColour; ++x)
                    bColour = qRed(model.pixel(x, y)) != qBlue(model.pixel(x, y));
            ASSERT_TRUE(bColour) << "the palette gave no colour to judge the channels by";
        }
        const CTile* pTile = view().getTile(0);
        ASSERT_NEAR(pTile->GetScale(), c.scale, 1e-9);
        const CRect dest = pTile->GetDestRect();
        ASSERT_GT(dest.Width(), 0);
        for (int Y = dest.top; Y < dest.bottom; ++Y)
            for (int X = dest.left; X < dest.right; ++X)
                // Anywhere inside the view pixel: its corner and near its far edges.
                for (const QPointF at : {QPointF(X, Y), QPointF(X + 0.9, Y + 0.6)})
                {
                    double p[2] = {at.x(), at.y()};
                    ASSERT_TRUE(view().screenToImageOfTile(0, p, true));
                    ASSERT_EQ(Name(grab.pixel(X, Y)), Name(model.pixel(static_cast<int>(p[0]), static_cast<int>(p[1]))))
                        << "view " << at.x() << "," << at.y() << " picks " << p[0] << "," << p[1];
                }
    }
}

TEST_F(TilePicking, ImagePointsLandOnTheCentresOfTheirDrawnPixels)
{
    for (double dScale : {8.0, 3.5, 2.6})
    {
        SCOPED_TRACE(dScale);
        const QImage grab = Show(dScale, 2, -1);
        const QImage model = Model();
        const CRect dest = view().getTile(0)->GetDestRect();
        for (int x = 0; x < 64; x += 5)
            for (int y = 0; y < 48; y += 7)
            {
                const QPointF v = ToView(x, y);
                if (v.x() < dest.left || v.x() >= dest.right || v.y() < dest.top || v.y() >= dest.bottom)
                    continue;
                const int X = static_cast<int>(v.x()), Y = static_cast<int>(v.y());
                const QRgb colour = model.pixel(x, y);
                ASSERT_EQ(Name(grab.pixel(X, Y)), Name(colour)) << x << "," << y;
                // The run of view pixels that shows this image pixel, along the row and the
                // column (its neighbours have other colours).
                int left = X, right = X, top = Y, bottom = Y;
                while (left > dest.left && grab.pixel(left - 1, Y) == colour)
                    --left;
                while (right + 1 < dest.right && grab.pixel(right + 1, Y) == colour)
                    ++right;
                while (top > dest.top && grab.pixel(X, top - 1) == colour)
                    --top;
                while (bottom + 1 < dest.bottom && grab.pixel(X, bottom + 1) == colour)
                    ++bottom;
                // Whole runs only: a pixel cut by the tile's edge has no centre to compare.
                if (left == dest.left || right + 1 == dest.right || top == dest.top || bottom + 1 == dest.bottom)
                    continue;
                EXPECT_NEAR(v.x(), (left + right + 1) / 2.0, 0.5) << x << "," << y;
                EXPECT_NEAR(v.y(), (top + bottom + 1) / 2.0, 0.5) << x << "," << y;
            }
    }
}

TEST_F(TilePicking, ADistanceClickedOnPixelCentresMeasuresExactly)
{
    series()->SetUnit(MC_UNIT_MILLIMETERS);
    const struct
    {
        double scale;
        int dx, dy;
        CPoint from, to;
    } cases[] = {
        {8.0, 8, 6, CPoint(26, 20), CPoint(33, 24)},
        {3.5, 2, 0, CPoint(20, 12), CPoint(44, 30)},
        {2.6, 0, 0, CPoint(3, 4), CPoint(60, 44)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        series()->GetFrame()->DeleteAllAnnotations();
        Show(c.scale, c.dx, c.dy);
        ASSERT_TRUE(m_delegate->performAction("onMenuToolsMeasureDistance:"));
        const QPointF a = ToView(c.from.x, c.from.y), b = ToView(c.to.x, c.to.y);
        for (const QPointF& at : {a, b})
        {
            Mouse(view(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
            Mouse(view(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            Mouse(view(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        }
        ASSERT_EQ(series()->GetFrame()->GetAnnotationCount(), 1u);
        const CAnnotation* d = series()->GetFrame()->GetAnnotation(0ul);
        ASSERT_EQ(d->GetType(), _MANNOTATION::DISTANCE);
        EXPECT_EQ(d->GetPoint(0), c.from);
        EXPECT_EQ(d->GetPoint(1), c.to);
        double sx = 0, sy = 0;
        ASSERT_TRUE(series()->GetPixelSpacing(0, sx, sy));
        EXPECT_DOUBLE_EQ(CAnnotation::CalculateDistance(d->GetPoint(0), d->GetPoint(1), sx, sy),
                         0.5 * std::hypot(c.to.x - c.from.x, c.to.y - c.from.y));
    }
}
