/*
 * Shows consecutive frames of the active series in a grid of tiles, with overlays, rulers and a
 * header bar. The layout object clViewMode holds the tiles with their rectangles, scales and
 * source areas; resizing, layout changes and series changes recompute them, and zoom, fit and
 * scroll commands modify them before asking for a repaint. A paint first adapts the tiles to their
 * frames' sizes, then draws header, borders, images and overlays, and last the selection rectangle
 * and tool feedback. Mouse and key events go to the FramesMouse object, whose tool state reaches
 * the overlays through members of this view.
 */
#include "NSViewFrames.h"

#include "SeriesObjectKinds.h"

#include "TileGeometry.h"
#include "shell/AppDelegate.h"
#include "shell/SeriesAccess.h"

#include "UserDefaults.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

const char* const NSViewFrames::kSeriesDragType = "application/x-vistrel-series-id";

namespace
{
const QColor kHeaderColor = QColor::fromRgbF(0.25, 0.5, 1.0);
const QColor kDarkGrey = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);

QRect ToQRect(const CRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The source counts rows from the image's bottom; its inclusive ends give the pixel count.
QRect SourceRect(const CRect& rcSrc, int nRows)
{
    // Flips the row origin to the top: with 512 rows and a source reaching up to bottom 511, the
    // first row is 512 - 1 - 511 = 0; with bottom 411 it is 100.
    return QRect(rcSrc.left, nRows - 1 - rcSrc.bottom, rcSrc.Width() + 1, rcSrc.Height() + 1);
}

// The image as the tile shows it, one pixel per view pixel of the destination: each takes the
// image pixel the tile's conversions pick there (nearest pixel, no smoothing), so that picking
// and drawing share one mapping at every zoom and pan. Display images of frames are 24-bit: they
// are read as they are, not converted whole first, so that a paint does not copy the frame
// (and wait for the painter's helper threads) before it picks the pixels it shows. The result is
// opaque or premultiplied, as the painter's own surfaces are, so that drawing it is a copy rather
// than a conversion, which the painter spreads over helper threads and waits for.
QImage ScaledToTile(const QImage& image, const CTile& tile)
{
    const CRect& d = tile.GetDestRect();
    const int w = d.Width(), h = d.Height();
    if (w <= 0 || h <= 0 || image.isNull())
        return QImage();
    const bool bRGB24 = image.format() == QImage::Format_RGB888;
    // 24-bit and 32-bit images are used without conversion; other formats, such as 8-bit ones, are
    // brought to 32 bits so that the loop below can read them as QRgb.
    const QImage source =
        bRGB24 || image.depth() == 32 ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool bStraightAlpha = source.format() == QImage::Format_ARGB32;
    // The column for each view pixel is worked out once and reused for every row. The clamp keeps
    // a destination pixel whose mapping falls just outside the image on its edge column instead of
    // reading beyond the scan line.
    std::vector<int> columns(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i)
        columns[static_cast<size_t>(i)] =
            std::clamp(TileGeometry::ImageColumnAtView(tile, d.left + i), 0, source.width() - 1);
    // Each possible result format has 32 bits per pixel, which the QRgb writes and the row copy
    // below depend on.
    QImage scaled(w, h,
                  bRGB24           ? QImage::Format_RGB32
                  : bStraightAlpha ? QImage::Format_ARGB32_Premultiplied
                                   : source.format());
    // previous starts at -1, a value the clamped row cannot take, so the first line is always
    // computed and never copied from a line above the image.
    for (int j = 0, previous = -1; j < h; ++j)
    {
        const int row = std::clamp(TileGeometry::ImageRowAtView(tile, d.top + j), 0, source.height() - 1);
        auto* to = reinterpret_cast<QRgb*>(scaled.scanLine(j));
        // Zoomed in, view rows repeat the image row above them.
        if (row == previous)
        {
            std::memcpy(to, scaled.constScanLine(j - 1), static_cast<size_t>(w) * sizeof(QRgb));
            continue;
        }
        previous = row;
        if (bRGB24)
        {
            const uchar* from = source.constScanLine(row);
            for (int i = 0; i < w; ++i)
            {
                // Three bytes per pixel in the order red, green, blue: column 5 starts at byte 15.
                const uchar* p = from + 3 * static_cast<ptrdiff_t>(columns[static_cast<size_t>(i)]);
                to[i] = qRgb(p[0], p[1], p[2]);
            }
            continue;
        }
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(row));
        // Straight alpha is premultiplied only for the pixels picked, to match the format chosen
        // for the result.
        for (int i = 0; i < w; ++i)
            to[i] = bStraightAlpha ? qPremultiply(from[columns[static_cast<size_t>(i)]])
                                   : from[columns[static_cast<size_t>(i)]];
    }
    return scaled;
}

// A stored layout value: below 2 (absent, zero, one, negative) is one tile.
unsigned int LayoutValue(long long value)
{
    // The cap of 16 also keeps the narrowing cast in range: 0 and -3 give 1, 3 stays 3, 40 gives
    // 16.
    return value < 2 ? 1u : static_cast<unsigned int>(std::min<long long>(value, 16));
}
} // namespace

NSViewFrames::NSViewFrames(QWidget* parent) : QWidget(parent), m_pMouse(std::make_unique<FramesMouse>(*this))
{
    // Without tracking, Qt reports moves only while a button is held, and mouseMoved would not be
    // reached. The strong focus policy lets the view take the keyboard by click or Tab, so that
    // key events arrive here.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 150);
}

NSViewFrames::~NSViewFrames() = default;

void NSViewFrames::awakeFromNib()
{
    setAcceptDrops(true);
    bIsResizing = false;
    // Both values are raw stored numbers, 0 when absent; LayoutValue brings them into 1 to 16
    // before they reach the layout.
    long long nRows, nColumns;
    storedLayout("FramesView", nRows, nColumns);
    setTilesLayoutWithRows(LayoutValue(nRows), LayoutValue(nColumns), 1);
    m_bImgTilesChecked = m_bImgCloseChecked = false;
    loadViewImages();
}

void NSViewFrames::loadViewImages()
{
    m_imgTilesChecked = QImage(":/tiles_on.png");
    m_imgTilesUnchecked = QImage(":/tiles_off.png");
    m_imgCloseChecked = QImage(":/close2.png");
    m_imgCloseUnchecked = QImage(":/close1.png");
    imageStop = QImage(":/stop_image.png");
    imageSR = QImage(":/sr_image.png");
    imagePDF = QImage(":/pdf_image.png");
}

void NSViewFrames::storedLayout(const std::string& view, long long& nRows, long long& nColumns)
{
    // The flag under "<view> User Defined" decides which pair is read: for "FramesView" either
    // "FramesView User Rows" and "FramesView User Columns", or the same keys without "User". The
    // two pairs are not mixed, so a missing user value gives 0 and does not fall back to the other
    // pair.
    const bool bUser = UserDefaults::GetInteger(view + " User Defined").value_or(0) != 0;
    const std::string prefix = bUser ? view + " User " : view + " ";
    nRows = UserDefaults::GetInteger(prefix + "Rows").value_or(0);
    nColumns = UserDefaults::GetInteger(prefix + "Columns").value_or(0);
}

void NSViewFrames::stopImageSize(unsigned int& w, unsigned int& h) const
{
    // Each side falls back to 512 by itself when the picture has no size, for instance before it
    // is loaded, so callers always get a size above zero to compute a scale from.
    w = imageStop.width() > 0 ? static_cast<unsigned int>(imageStop.width()) : 512u;
    h = imageStop.height() > 0 ? static_cast<unsigned int>(imageStop.height()) : 512u;
}

// Gives the other tiles the active tile's field of view. Tiles with the same image size take its
// scale and source area as they are. For the rest, the zoom relative to the fit is carried over:
// an active scale of 2.0 with fit 0.5 is 4 times the fit, so a tile with fit 0.25 gets 1.0. Their
// source area is not copied, since it counts pixels of a different image size.
void NSViewFrames::synchronizeFieldOfViewOfTile(int nActive)
{
    CTile* pActive = nActive >= 0 ? getTile(static_cast<unsigned int>(nActive)) : nullptr;
    if (pActive == nullptr)
        return;
    const double s = pActive->GetScale(), f = getFitFactorOfTile(static_cast<unsigned int>(nActive));
    const CRect rcSource = pActive->GetSourceRect();
    unsigned int w = pActive->GetImageColumns(), h = pActive->GetImageRows();
    if (w == 0 || h == 0)
        stopImageSize(w, h);
    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        CTile* pTile = getTile(i);
        if (static_cast<int>(i) == nActive)
            continue;
        // A fit factor of 0 also takes this branch, which keeps it out of the division below.
        if (f == 0 || (pTile->GetImageColumns() == w && pTile->GetImageRows() == h))
        {
            pTile->SetScale(s);
            pTile->SetSourceRect(rcSource);
        }
        else
            pTile->SetScale(getFitFactorOfTile(i) / f * s);
    }
    update();
}

CDicomSeries* NSViewFrames::getDicomSeriesOfTile(unsigned int) const
{
    // The tile number is ignored: every tile shows the application's one active series, and they
    // differ only in the frame. The result is null without a delegate, so callers check it.
    return AppDelegate::shared() != nullptr ? AppDelegate::shared()->activeDicomSeries() : nullptr;
}

int NSViewFrames::getFrameOfTile(unsigned int nTile) const
{
    // With 8 as the first visible frame, tile 3 shows frame 11. The number may lie past the last
    // frame; callers compare it with the frame count before they draw.
    return static_cast<int>(nTile + clViewMode.GetFirstVisible());
}

int NSViewFrames::getActiveTile() const
{
    CDicomSeries* pSeries = getDicomSeriesOfTile(0);
    if (pSeries == nullptr)
        return -1;
    // The inverse of getFrameOfTile: active frame 11 with first visible 8 is tile 3. In a 2 x 2
    // layout active frame 12 would be tile 4, which does not exist, so the answer is -1; the same
    // holds for a frame before the first visible one. Thus -1 can mean no series or an active
    // frame scrolled out of view.
    const int nTile = SeriesAccess::activeFrameOf(pSeries) - static_cast<int>(clViewMode.GetFirstVisible());
    return nTile >= 0 && nTile < static_cast<int>(getTilesCount()) ? nTile : -1;
}

long long NSViewFrames::getSeriesIDOfTile(unsigned int nTile) const
{
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    return pSeries != nullptr ? static_cast<long long>(SeriesAccess::seriesIDOf(pSeries)) : -1;
}

bool NSViewFrames::hasManyFrames(unsigned int nTile) const
{
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    return pSeries != nullptr && SeriesAccess::frameCountOf(pSeries) > 1;
}

int NSViewFrames::getTileOfPoint(const QPointF& point) const
{
    return TileGeometry::TileOfPoint(clViewMode, point.x(), point.y());
}

void NSViewFrames::setTilesLayoutWithRows(unsigned int nRows, unsigned int nColumns, unsigned int nFirstSize)
{
    // The first tile's size is limited by the shorter side of the grid: a size of 3 in a 2 x 3
    // layout becomes 2. The new layout changes the tiles themselves, so sizes and scales are
    // computed again right after.
    nFirstSize = std::min({nFirstSize, nRows, nColumns});
    clViewMode.SetLayout(nRows, nColumns, nFirstSize);
    calculateTileSizesAndScales(true);
}

void NSViewFrames::getTilesLayoutWithRows(unsigned int& nRows, unsigned int& nColumns, unsigned int& nFirstSize) const
{
    clViewMode.GetLayout(nRows, nColumns, nFirstSize);
}

void NSViewFrames::calculateRulerWidth(int& nWidth, int& nHeight) const
{
    nWidth = nHeight = 0;
    AppDelegate* pDelegate = AppDelegate::shared();
    if (pDelegate == nullptr)
        return;
    // Both bands are as thick as a line of text is high: the horizontal ruler takes that from the
    // height, the vertical one from the width. A hidden ruler takes 0, which leaves its room to
    // the image.
    const int nText = static_cast<int>(QFontMetricsF(rulerFont()).boundingRect("9999").height());
    if (pDelegate->getShowHorizontalRuler())
        nHeight = nText;
    if (pDelegate->getShowVerticalRuler())
        nWidth = nText;
}

// Updates image sizes, rulers and the tile area but sets no scale itself;
// calculateTileSizesAndScales is the variant that does. Without a series the image size is 0 x 0,
// and a series that reports no size gets that of the stop picture.
void NSViewFrames::calculateTileSizes(bool bRedraw)
{
    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        CDicomSeries* pSeries = getDicomSeriesOfTile(i);
        unsigned int w = 0, h = 0;
        if (pSeries != nullptr && !SeriesAccess::imageSizeOf(pSeries, -1, w, h))
            stopImageSize(w, h);
        clViewMode.SetTileImageDimensions(i, w, h);
    }
    int nRulerDx, nRulerDy;
    calculateRulerWidth(nRulerDx, nRulerDy);
    clViewMode.SetRulerSize(static_cast<unsigned int>(nRulerDx), static_cast<unsigned int>(nRulerDy));
    // The tiles share the area below the header bar, so the rectangle starts at kHeaderHeight and
    // not at 0.
    clViewMode.SetModeRect(CRect(0, kHeaderHeight, width(), height()), false);
    if (bRedraw)
        update();
}

// Like calculateTileSizes, but asks for the size of each tile's own frame and also sets its scale.
// A tile without a series gets size 0 x 0 and scale 0.
void NSViewFrames::calculateTileSizesAndScales(bool bRedraw)
{
    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        CDicomSeries* pSeries = getDicomSeriesOfTile(i);
        if (pSeries == nullptr)
        {
            clViewMode.SetTileImageDimensions(i, 0, 0);
            if (CTile* pTile = getTile(i))
                pTile->SetScale(0.0);
            continue;
        }
        // The old scale is read before the new image size is set, and the smaller of it and the
        // fit factor is kept: 2.0 with a fit of 0.8 becomes 0.8, while 0.5 stays 0.5.
        const double dScale = getScaleFactorOfTile(i);
        unsigned int w = 0, h = 0;
        if (!SeriesAccess::imageSizeOf(pSeries, getFrameOfTile(i), w, h))
            stopImageSize(w, h);
        clViewMode.SetTileImageDimensions(i, w, h);
        if (CTile* pTile = getTile(i))
            pTile->SetScale(std::min(dScale, getFitFactorOfTile(i)));
    }
    int nRulerDx, nRulerDy;
    calculateRulerWidth(nRulerDx, nRulerDy);
    clViewMode.SetRulerSize(static_cast<unsigned int>(nRulerDx), static_cast<unsigned int>(nRulerDy));
    clViewMode.SetModeRect(CRect(0, kHeaderHeight, width(), height()), false);
    if (bRedraw)
        update();
}

// Runs at the start of each paint because frames of one series may differ in size. Only a tile
// whose recorded size differs from its frame's is changed and refitted; refitting the others would
// undo the user's zoom at every repaint. Tiles whose frame has no known size keep what they have.
void NSViewFrames::setImageSizes()
{
    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        CDicomSeries* pSeries = getDicomSeriesOfTile(i);
        unsigned int w = 0, h = 0;
        if (pSeries == nullptr || !SeriesAccess::imageSizeOf(pSeries, getFrameOfTile(i), w, h) || w == 0 || h == 0)
            continue;
        CTile* pTile = getTile(i);
        if (pTile->GetImageColumns() != w || pTile->GetImageRows() != h)
        {
            pTile->SetImageDimensions(w, h);
            pTile->SetScale(getFitFactorOfTile(i));
        }
    }
}

double NSViewFrames::getFitFactorOfTile(unsigned int nTile) const
{
    return TileGeometry::FitFactor(getTile(nTile));
}

double NSViewFrames::getScaleFactorOfTile(unsigned int nTile) const
{
    const CTile* pTile = getTile(nTile);
    return pTile != nullptr ? pTile->GetScale() : 1.0;
}

// With the range option off, only the given tile changes. With it on, the scale goes to every tile
// showing the same series, so a single call is enough to reach them all. A missing tile or series
// ends the call without a repaint.
void NSViewFrames::setScaleFactorOfTile(unsigned int nTile, double dScale, bool bRedraw)
{
    if (!GetApplyZoomToRange())
    {
        CTile* pTile = getTile(nTile);
        if (pTile == nullptr)
            return;
        pTile->SetScale(dScale);
    }
    else
    {
        CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
        if (pSeries == nullptr)
            return;
        for (unsigned int i = 0; i < getTilesCount(); ++i)
            if (getDicomSeriesOfTile(i) == pSeries)
                getTile(i)->SetScale(dScale);
    }
    if (bRedraw)
        update();
}

void NSViewFrames::zoomActualSize()
{
    // With the range option off and the active frame out of view there is no tile to act on, and
    // nothing happens.
    const int nActive = getActiveTile();
    if (!GetApplyZoomToRange())
    {
        if (nActive >= 0)
            setScaleFactorOfTile(static_cast<unsigned int>(nActive), 1.0, true);
        return;
    }
    for (unsigned int i = 0; i < getTilesCount(); ++i)
        setScaleFactorOfTile(i, 1.0, true);
}

namespace
{
// One zoom step from the active tile's scale, for that tile or, with the range option, every tile.
void StepZoom(NSViewFrames& view, double (*step)(double))
{
    const int nActive = view.getActiveTile();
    if (nActive < 0)
        return;
    // The step is taken once, before a scale is written. Inside the loop it would compound,
    // because with the range option on each call already changes all tiles of the series.
    const double dScale = step(view.getScaleFactorOfTile(static_cast<unsigned int>(nActive)));
    if (!GetApplyZoomToRange())
        view.setScaleFactorOfTile(static_cast<unsigned int>(nActive), dScale, true);
    else
        for (unsigned int i = 0; i < view.getTilesCount(); ++i)
            view.setScaleFactorOfTile(i, dScale, true);
}
} // namespace

void NSViewFrames::zoomIn()
{
    StepZoom(*this, TileGeometry::ZoomIn);
}

void NSViewFrames::zoomOut()
{
    StepZoom(*this, TileGeometry::ZoomOut);
}

namespace
{
// Applies a fit function to the active tile, or to all tiles when bAll or the range option is set.
// The factor is computed from each tile's own geometry. With bAll and the range option off, each
// tile keeps its own factor, since setScaleFactorOfTile then touches only the tile it is given.
template <typename Factor> void FitTiles(NSViewFrames& view, bool bAll, Factor factor)
{
    const int nActive = view.getActiveTile();
    if (!bAll && !GetApplyZoomToRange())
    {
        if (nActive >= 0)
            view.setScaleFactorOfTile(static_cast<unsigned int>(nActive), factor(view.getTile(nActive)), true);
        return;
    }
    for (unsigned int i = 0; i < view.getTilesCount(); ++i)
        view.setScaleFactorOfTile(i, factor(view.getTile(i)), true);
}
} // namespace

void NSViewFrames::fitOnScreen()
{
    FitTiles(*this, false, TileGeometry::FitFactor);
}

void NSViewFrames::fitWidth()
{
    FitTiles(*this, false, TileGeometry::FitWidthFactor);
}

void NSViewFrames::fitHeight()
{
    FitTiles(*this, false, TileGeometry::FitHeightFactor);
}

void NSViewFrames::fitAllOnScreen()
{
    FitTiles(*this, true, TileGeometry::FitFactor);
}

void NSViewFrames::scrollToPosition(unsigned int nTile, int dx, int dy)
{
    CTile* pTile = getTile(nTile);
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    // The size itself is not used; asking for it only tests that the series has an image to
    // scroll.
    unsigned int w, h;
    if (pTile == nullptr || pSeries == nullptr || !SeriesAccess::imageSizeOf(pSeries, -1, w, h))
        return;
    TileGeometry::Scroll(*pTile, dx, dy);
    update();
}

void NSViewFrames::centerPoint(double px, double py, unsigned int nTile)
{
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    unsigned int w, h;
    if (pSeries == nullptr || !SeriesAccess::imageSizeOf(pSeries, -1, w, h))
        return;
    // Without the range option only nTile moves; with it, the tiles of the same series move too.
    // The shift is computed anew for each tile, since the same point can need a different shift
    // where scale or source area differ.
    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        const bool bThis = GetApplyZoomToRange() ? getDicomSeriesOfTile(i) == pSeries : i == nTile;
        if (!bThis)
            continue;
        int dx, dy;
        TileGeometry::CenterShift(*getTile(i), px, py, dx, dy);
        scrollToPosition(i, dx, dy);
    }
}

double NSViewFrames::PixelRatioOfTile(unsigned int nTile, bool& bHasFile) const
{
    return SeriesAccess::pixelRatioOf(getDicomSeriesOfTile(nTile), bHasFile);
}

// Converts the point in place. On false, for a negative or unknown tile or no series, the point is
// untouched and still holds view coordinates, so the caller has to check the result before using
// it. Without a file the pixel ratio counts as 1.0, which leaves the aspect unchanged.
bool NSViewFrames::screenToImageOfTile(int nTile, double point[2], bool bChangeAspect) const
{
    if (nTile < 0 || getTile(static_cast<unsigned int>(nTile)) == nullptr ||
        getDicomSeriesOfTile(static_cast<unsigned int>(nTile)) == nullptr)
        return false;
    bool bHasFile = false;
    const double dRatio = PixelRatioOfTile(static_cast<unsigned int>(nTile), bHasFile);
    TileGeometry::ScreenToImage(*getTile(static_cast<unsigned int>(nTile)), point[0], point[1], bChangeAspect,
                                bHasFile ? dRatio : 1.0);
    return true;
}

// The way back from screenToImageOfTile, also in place. It returns nothing, so a caller cannot
// tell from it that a point was left unconverted for lack of a tile or series.
void NSViewFrames::imageToScreenOfTile(int nTile, double point[2]) const
{
    if (nTile < 0 || getTile(static_cast<unsigned int>(nTile)) == nullptr ||
        getDicomSeriesOfTile(static_cast<unsigned int>(nTile)) == nullptr)
        return;
    bool bHasFile = false;
    const double dRatio = PixelRatioOfTile(static_cast<unsigned int>(nTile), bHasFile);
    TileGeometry::ImageToScreen(*getTile(static_cast<unsigned int>(nTile)), point[0], point[1], bHasFile, dRatio);
}

void NSViewFrames::onSeriesChanged(bool bRefit)
{
    // getActiveTile is -1 whenever there is no series, so this test catches every case of a null
    // series, and the code below can use the series of tile 0 without another check.
    if (getActiveTile() < 0 && getDicomSeriesOfTile(0) == nullptr)
    {
        calculateTileSizesAndScales(true);
        return;
    }
    if (bRefit)
        calculateTileSizesAndScales(true);
    else
        calculateTileSizes(true);
    // The frame count, tool state and fit follow the size update, because fitOnScreen computes its
    // factor from the sizes and rectangles set above. It runs for either value of bRefit.
    clViewMode.SetFrameCount(SeriesAccess::frameCountOf(getDicomSeriesOfTile(0)));
    onToolChanged();
    fitOnScreen();
    startTimer();
}

void NSViewFrames::onToolChanged()
{
    m_pMouse->onToolChanged();
}

void NSViewFrames::startTimer()
{
    m_pMouse->startTimer();
}

void NSViewFrames::stopTimer()
{
    m_pMouse->stopTimer();
}

void NSViewFrames::selectionTimer()
{
    // The phase runs from 0 to 11 and wraps, matching the 12-pixel dash cycle in
    // drawWindowRectangle; a different range would make the dashes jump at the wrap.
    nStartPos = nStartPos >= 11 ? 0 : nStartPos + 1;
    // Only the tiles whose outline moves are repainted.
    for (unsigned int i = 0; i < getTilesCount(); ++i)
        if (FramesOverlays::frameHasSelection(getDicomSeriesOfTile(i), getFrameOfTile(i)))
            update(ToQRect(getTile(i)->GetImageAreaRect()));
    stopTimer();
}

// Copies the tool members into the state the overlays read; drawOverlaysOnTile calls it before
// each tile's overlays, so a new tool member has to be added here to be seen there. The Cobb angle
// and polyline are passed as pointers to this view's own objects, and as null while they are not
// being drawn. The hover pointers are not set here, as they depend on the tile.
void NSViewFrames::syncOverlayToolState()
{
    OverlayToolState& st = clToolState;
    st.pAnnotation = pAnnotation;
    st.nStep = nStep;
    st.bMeasureCobbAngle = bMeasureCobbAngle;
    st.pCobbAngle = bMeasureCobbAngle ? &clCobbAngle : nullptr;
    st.bPolyline = bPolyline;
    st.pPolyline = bPolyline ? &clPolyline : nullptr;
    st.bLColorProbe = bLColorProbe;
    st.ptMouse = ptEnd;
    st.bROITool = bROITool;
    st.bRectROITool = bRectROITool;
    st.bMoveROITool = bMoveROITool;
    st.bChangeROITool = bChangeROITool ? 1 : 0;
    st.rcROITool = rcROITool;
    st.pActiveRoi = pActiveRoi;
    st.nKeyState = nKeyState;
    st.bCreateCrop = bCreateCrop;
    st.bMoveCrop = bMoveCrop ? 1 : 0;
    st.bZoomDynamic = bZoomDynamic;
    st.bScroll = bScroll;
    st.bLevelWindow = bLevelWindow;
    st.bZoomWindow = bZoomWindow;
    st.bFrameBrowser = bFrameBrowser;
    st.nStartPos = nStartPos;
}

// Gives the picture to show for a frame. Structured reports and PDF files get a fixed icon
// whatever the frame. Otherwise a null image means that there is no series or that the frame is
// not ready; drawImageOnTile and tilesShowTheirFrames rely on null for "still waiting", which is
// why a failed frame must return the stop picture instead.
QImage NSViewFrames::getImageOfTile(unsigned int nTile, int nFrame) const
{
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    if (pSeries == nullptr)
        return QImage();
    switch (SeriesObjectKinds::IconOfFile(pSeries->GetDicomFile()))
    {
        case SeriesObjectKinds::Icon::StructuredReport: return imageSR;
        case SeriesObjectKinds::Icon::Pdf: return imagePDF;
        case SeriesObjectKinds::Icon::None: break;
    }
    QImage image = SeriesAccess::frameImageOf(pSeries, nFrame);
    // A frame that could not be decoded shows the stop picture instead of waiting.
    if (image.isNull() && SeriesAccess::frameFailedOf(pSeries, nFrame))
        return imageStop;
    return image;
}

void NSViewFrames::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    calculateTileSizesAndScales(true);
}

void NSViewFrames::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    bool bAnySeries = false;
    for (unsigned int i = 0; i < getTilesCount() && !bAnySeries; ++i)
        bAnySeries = getDicomSeriesOfTile(i) != nullptr;
    painter.fillRect(rect(), bAnySeries ? QColor(Qt::black) : kDarkGrey);
    // While resizing only the background is painted, which skips the costly images and overlays.
    if (bIsResizing)
        return;
    if (!bAnySeries)
    {
        // An empty viewer says how to fill it.
        QFont font = painter.font();
        font.setPixelSize(15);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, emptyHint());
    }
    // Has to come before the drawing, which takes each tile's scale and rectangles as they stand.
    // The selection rectangle and tool feedback come last so that they lie over images and
    // overlays.
    setImageSizes();
    onDrawPaneN1xN2(painter);
    drawWindowRectangle(painter, nStartPos);
    m_pMouse->drawToolFeedback(painter);
}

QString NSViewFrames::emptyHint()
{
    return "No study is open.\n\nOpen one with File > Open File (Ctrl+O) or File > Open All Series in Folder "
           "(Ctrl+Shift+O), drop files or folders here, or open a study from the database window "
           "(Window > Database; its folder is set in Database > Database Setup).";
}

void NSViewFrames::drawHeaderBar(QPainter& painter, const QString& title)
{
    const int W = width();
    painter.fillRect(QRect(2, 1, W - 4, kHeaderHeight), kHeaderColor);
    QFont font("Geneva");
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(2, 3, W - 4, kHeaderHeight - 2), Qt::AlignHCenter | Qt::AlignVCenter, title);
    const QImage& tiles = m_bImgTilesChecked ? m_imgTilesChecked : m_imgTilesUnchecked;
    // The button rectangles are recorded as they are drawn, so they follow the window's width and
    // hold real positions only after a paint. showTileChooser places its menu by rectTiles.
    rectTiles = QRectF(6, 4, tiles.width(), tiles.height());
    painter.drawImage(rectTiles.topLeft(), tiles);
    const QImage& close = m_bImgCloseChecked ? m_imgCloseChecked : m_imgCloseUnchecked;
    // Right-aligned with a 4-pixel gap: a 16-pixel picture in an 800-pixel view starts at 780.
    rectClose = QRectF(W - close.width() - 4, 4, close.width(), close.height());
    painter.drawImage(rectClose.topLeft(), close);
}

// Every tile gets a 2-pixel border in its margin; neighbours' borders touch.
void NSViewFrames::drawTileBorder(QPainter& painter, const CTile* pTile, const QColor& colour)
{
    CRect cell = pTile->GetTileRect();
    cell.InflateRect(2, 2);
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    // With a 1-pixel pen drawRect covers one pixel more than the given width and height, hence the
    // -1. A 100-pixel tile grows to 104; the outer frame is given 103 and covers 104, the inner
    // one starts a pixel further in, is given 101 and covers 102.
    painter.drawRect(QRect(cell.left, cell.top, cell.Width() - 1, cell.Height() - 1));
    painter.drawRect(QRect(cell.left + 1, cell.top + 1, cell.Width() - 3, cell.Height() - 3));
}

void NSViewFrames::onDrawPaneN1xN2(QPainter& painter)
{
    const int nActive = getActiveTile();
    QString title = "Image Window";
    if (nActive >= 0)
        if (CDicomSeries* pSeries = getDicomSeriesOfTile(static_cast<unsigned int>(nActive)))
            title = QString("Image Window - %1").arg(SeriesAccess::patientNameOf(pSeries));
    drawHeaderBar(painter, title);
    const auto drawBorder = [&painter](const CTile* pTile, const QColor& colour)
    { drawTileBorder(painter, pTile, colour); };
    for (unsigned int i = 0; i < getTilesCount(); ++i)
        drawBorder(getTile(i), kHeaderColor);

    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        const CTile* pTile = getTile(i);
        if (pTile == nullptr)
            continue;
        CDicomSeries* pSeries = getDicomSeriesOfTile(i);
        const int nFrame = getFrameOfTile(i);
        // The tile of the active frame is marked in magenta, but only with two or more tiles; a
        // single tile needs no mark. This second pass draws over the plain borders of the first.
        if (getTilesCount() >= 2)
            drawBorder(pTile, pSeries != nullptr && SeriesAccess::activeFrameOf(pSeries) == nFrame ? QColor(Qt::magenta)
                                                                                                   : kHeaderColor);
        // Tiles past the last frame keep just their border: with 10 frames, a 2 x 2 layout and
        // first visible 8, tiles 0 and 1 show frames 8 and 9, and tiles 2 and 3 stay empty.
        if (pSeries == nullptr || nFrame >= static_cast<int>(SeriesAccess::frameCountOf(pSeries)))
            continue;
        // The clip keeps a zoomed image inside its own tile. It is lifted again before the
        // overlays, because the rulers lie outside the image area.
        painter.save();
        painter.setClipRect(ToQRect(pTile->GetImageAreaRect()));
        drawImageOnTile(painter, i, nFrame);
        painter.restore();
        drawOverlaysOnTile(painter, i, nFrame);
    }
}

void NSViewFrames::drawOverlaysOnTile(QPainter& painter, unsigned int nTile, int nFrame)
{
    const CTile* pTile = getTile(nTile);
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    if (pTile == nullptr || pSeries == nullptr)
        return;
    bool bHasFile = false;
    const double dRatio = PixelRatioOfTile(nTile, bHasFile);
    unsigned int nRulerDx = 0, nRulerDy = 0;
    clViewMode.GetRulerSize(nRulerDx, nRulerDy);
    const TileOverlayMapping map(*pTile, bHasFile, dRatio, static_cast<int>(nRulerDx), static_cast<int>(nRulerDy));
    // The shared state is refreshed for each tile, and the hover pointers are then set for this
    // tile. They must be reset to null on the other tiles, or the item lit on one tile would stay
    // lit on the next.
    syncOverlayToolState();
    // Under the move and erase tools the stored item under the mouse is lit, on its tile only.
    const int nHoverTile = static_cast<int>(nTile);
    const bool bHover = (NSTool::getTool() == 23 || NSTool::getTool() == 24) && getTileOfPoint(ptGlobal) == nHoverTile;
    clToolState.pHoverAnnotation = bHover ? m_pMouse->getActiveAnnotationOfTile(nHoverTile) : nullptr;
    clToolState.pHoverCobbAngle = bHover ? m_pMouse->getActiveCobbAngleOfTile(nHoverTile) : nullptr;
    clToolState.pHoverPolyline = bHover ? m_pMouse->getActivePolylineOfTile(nHoverTile) : nullptr;
    const FrameOverlay overlay{painter, pSeries, nFrame, map, clToolState, getActiveTile() == static_cast<int>(nTile)};
    // The rulers lie in their bands beside the image area, which nothing else draws into.
    drawRulersOnTile(painter, nTile);
    painter.save();
    FramesOverlays::drawTileOverlays(overlay, ToQRect(pTile->GetImageAreaRect()));
    painter.restore();
    painter.save();
    painter.setClipRect(ToQRect(pTile->GetImageAreaRect()));
    drawSelectionInProgress(painter);
    drawGridOfTile(painter, nTile);
    painter.restore();
}

// Draws the outline being dragged, in view coordinates. It is called once per tile under that
// tile's clip, so a shape crossing several tiles appears piece by piece in each. The first active
// shape wins, in the order polygon, circle, ellipse, freehand.
void NSViewFrames::drawSelectionInProgress(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    const QPen white(Qt::white, 1.0);
    const auto outline = [&](bool bToMouse)
    {
        painter.setPen(white);
        for (int i = 1; i < clRegion.m_nPointsNum; ++i)
            painter.drawLine(QPoint(clRegion.m_lpPoint[i - 1].x, clRegion.m_lpPoint[i - 1].y),
                             QPoint(clRegion.m_lpPoint[i].x, clRegion.m_lpPoint[i].y));
        if (bToMouse)
        {
            // Reads the last point, so the region must hold at least one; the callers below check
            // that first.
            const CPoint& last = clRegion.m_lpPoint[clRegion.m_nPointsNum - 1];
            painter.drawLine(QPointF(last.x, last.y), ptGlobal);
        }
    };
    // An oval stroked black, then dashed white over it, with white marks at the corners of
    // the rubber band.
    const auto oval = [&](const QRectF& rc, int nMark)
    {
        painter.setPen(QPen(Qt::black, 2.0));
        painter.drawEllipse(rc);
        QPen dashed(Qt::white, 2.0);
        // Dash lengths count in pen widths: with a 2-pixel pen, 1.0 and 1.0 mean 2 pixels white
        // and 2 pixels gap, where the black stroke below shows through.
        dashed.setDashPattern({1.0, 1.0});
        painter.setPen(dashed);
        painter.drawEllipse(rc);
        painter.setPen(white);
        const int l = rcSel.left, t = rcSel.top, r = rcSel.right, b = rcSel.bottom;
        painter.drawLine(l, t, l + nMark, t);
        painter.drawLine(l, t, l, t + nMark);
        painter.drawLine(r, t, r - nMark, t);
        painter.drawLine(r, t, r, t + nMark);
        painter.drawLine(l, b, l + nMark, b);
        painter.drawLine(l, b, l, b - nMark);
        painter.drawLine(r, b, r - nMark, b);
        painter.drawLine(r, b, r, b - nMark);
    };
    if (bSelPolygon && clRegion.m_nPointsNum > 0)
        outline(true);
    else if (bSelCircle)
    {
        // The start point is the centre and the mouse lies on the rim; adding 0.5 rounds the
        // radius to the nearest pixel. From (10, 10) to (13, 14) it is 5. A radius of 0 draws
        // nothing.
        const int r = static_cast<int>(std::hypot(ptEnd.x() - ptStart.x(), ptEnd.y() - ptStart.y()) + 0.5);
        if (r > 0)
            oval(QRectF(ptStart.x() - r, ptStart.y() - r, 2.0 * r, 2.0 * r), std::min(r, 10));
    }
    else if (bSelEllipse)
        oval(QRectF(rcSel.left, rcSel.top, rcSel.Width(), rcSel.Height()),
             std::min({rcSel.Width() / 2, rcSel.Height() / 2, 10}));
    else if (bSelFreeHand && clRegion.m_nPointsNum > 0)
        outline(false);
    painter.restore();
}

void NSViewFrames::drawImageOnTile(QPainter& painter, unsigned int nTile, int nFrame)
{
    const CTile* pTile = getTile(nTile);
    if (pTile == nullptr)
        return;
    const QImage image = getImageOfTile(nTile, nFrame);
    if (image.isNull())
    {
        // Not decoded yet: the tile waits with a dark placeholder.
        painter.fillRect(ToQRect(pTile->GetDestRect()), kDarkGrey);
        return;
    }
    // The scaled picture already has one pixel per view pixel, so it is placed at the
    // destination's corner without further scaling.
    painter.drawImage(QPoint(pTile->GetDestRect().left, pTile->GetDestRect().top), ScaledToTile(image, *pTile));
}

// True once no tile is waiting for its frame. Tiles without a series or past the last frame do not
// count, and a failed frame counts as shown, since getImageOfTile returns the stop picture for it.
bool NSViewFrames::tilesShowTheirFrames() const
{
    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        CDicomSeries* pSeries = getDicomSeriesOfTile(i);
        const int nFrame = getFrameOfTile(i);
        if (pSeries != nullptr && nFrame < static_cast<int>(SeriesAccess::frameCountOf(pSeries)) &&
            getImageOfTile(i, nFrame).isNull())
            return false;
    }
    return true;
}

// Gives the view rectangle and the image rectangle shown in it, the latter with rows counted from
// the top. On false both outputs are left as they were.
bool NSViewFrames::imageRectsOfTile(unsigned int nTile, QRect& dest, QRect& source) const
{
    const CTile* pTile = getTile(nTile);
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    const int nFrame = getFrameOfTile(nTile);
    if (pTile == nullptr || pSeries == nullptr || nFrame >= static_cast<int>(SeriesAccess::frameCountOf(pSeries)))
        return false;
    unsigned int w = 0, h = 0;
    if (!SeriesAccess::imageSizeOf(pSeries, nFrame, w, h))
        return false;
    dest = ToQRect(pTile->GetDestRect());
    source = SourceRect(pTile->GetSourceRect(), static_cast<int>(h));
    return true;
}

void NSViewFrames::drawWindowRectangle(QPainter& painter, int nPhase)
{
    if (!bZoomWindow && !bSelRectangle)
        return;
    const int l = rectWindow.left, t = rectWindow.top, r = rectWindow.right, b = rectWindow.bottom;
    // Two runs from the top-left corner, each dashed white 6 / black 6 from the phase on.
    auto run = [&](const std::vector<QPoint>& corners)
    {
        // The position runs on across the corner, so the dash pattern does not restart on the
        // second edge.
        int nPos = 0;
        for (size_t e = 0; e + 1 < corners.size(); ++e)
        {
            const QPoint a = corners[e], z = corners[e + 1];
            // The edges are horizontal or vertical, so the longer difference is the edge's length
            // and each step moves one pixel. The end point is left out; the next edge starts with
            // it.
            const int n = std::max(std::abs(z.x() - a.x()), std::abs(z.y() - a.y()));
            for (int k = 0; k < n; ++k, ++nPos)
            {
                // The remainder is brought into 0 to 11 even when the phase exceeds the position:
                // position 0 at phase 5 gives -5, then 7, which is black. 0 leaves the pixel as it
                // is, 1 to 6 are white and 7 to 11 black.
                const int m = ((nPos - nPhase) % 12 + 12) % 12;
                if (m == 0)
                    continue;
                painter.setPen(m <= 6 ? Qt::white : Qt::black);
                const QPoint p(a.x() + (z.x() - a.x()) * k / std::max(n, 1),
                               a.y() + (z.y() - a.y()) * k / std::max(n, 1));
                painter.drawPoint(p);
            }
        }
    };
    // Both runs start at the top-left corner and end at the bottom-right one, so a growing phase
    // moves the dashes away from the first corner on all four sides. The -1 is there because right
    // and bottom lie one pixel outside the rectangle.
    run({QPoint(l, t), QPoint(r - 1, t), QPoint(r - 1, b - 1)});
    run({QPoint(l, t), QPoint(l, b - 1), QPoint(r - 1, b - 1)});
}

void NSViewFrames::showTileChooser()
{
    QMenu menu(this);
    const unsigned int choices[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 3}, {4, 4}};
    for (const auto& choice : choices)
    {
        QAction* action = menu.addAction(QString("%1 x %2").arg(choice[0]).arg(choice[1]));
        const unsigned int nRows = choice[0], nColumns = choice[1];
        connect(action, &QAction::triggered, this, [this, nRows, nColumns]() { applyChosenLayout(nRows, nColumns); });
    }
    // exec returns only when the menu closes, so the button stays lit exactly while the menu is
    // open, and a chosen layout is applied before the flag is cleared.
    m_bImgTilesChecked = true;
    update();
    menu.exec(mapToGlobal(QPoint(static_cast<int>(rectTiles.left()), static_cast<int>(rectTiles.bottom()) + 2)));
    m_bImgTilesChecked = false;
    update();
}

void NSViewFrames::applyChosenLayout(unsigned int nRows, unsigned int nColumns)
{
    // The choice goes to the application delegate and not straight to setTilesLayoutWithRows.
    if (AppDelegate::shared() != nullptr)
        AppDelegate::shared()->setFramesLayout(nRows, nColumns);
}

// Each button reaches the dispatch as its own handler; a move reports the drag of the held
// button, or a plain movement when none is held.
void NSViewFrames::mousePressEvent(QMouseEvent* event)
{
    switch (event->button())
    {
        case Qt::LeftButton: m_pMouse->mouseDown(*event); break;
        case Qt::RightButton: m_pMouse->rightMouseDown(*event); break;
        case Qt::MiddleButton: m_pMouse->otherMouseDown(*event); break;
        default: break;
    }
}

void NSViewFrames::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press. Passing it on as a press keeps each
    // release paired with a press for the mouse handlers.
    mousePressEvent(event);
}

void NSViewFrames::mouseMoveEvent(QMouseEvent* event)
{
    // With several buttons held, one handler gets the move: left goes before right, and right
    // before middle.
    if (event->buttons() & Qt::LeftButton)
        m_pMouse->mouseDragged(*event);
    else if (event->buttons() & Qt::RightButton)
        m_pMouse->rightMouseDragged(*event);
    else if (event->buttons() & Qt::MiddleButton)
        m_pMouse->otherMouseDragged(*event);
    else
        m_pMouse->mouseMoved(event->position());
}

void NSViewFrames::mouseReleaseEvent(QMouseEvent* event)
{
    switch (event->button())
    {
        case Qt::LeftButton: m_pMouse->mouseUp(*event); break;
        case Qt::RightButton: m_pMouse->rightMouseUp(*event); break;
        case Qt::MiddleButton: m_pMouse->otherMouseUp(*event); break;
        default: break;
    }
}

void NSViewFrames::wheelEvent(QWheelEvent* event)
{
    m_pMouse->scrollWheel(*event);
}

// A modifier key's own press or release is not yet (or still) in the event's modifiers.
void NSViewFrames::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers m = event->modifiers();
    if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift)
    {
        // The pressed key is added to the modifiers by hand: pressing Shift while Ctrl is held
        // reports both as down. keyReleaseEvent removes the released key in the same way.
        m_pMouse->flagsChanged((m & Qt::ControlModifier) || event->key() == Qt::Key_Control,
                               (m & Qt::ShiftModifier) || event->key() == Qt::Key_Shift);
        return;
    }
    // Other keys are reported without saying which one. The event stays accepted, so it does not
    // go on to the parent widget.
    m_pMouse->keyDown();
}

void NSViewFrames::keyReleaseEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers m = event->modifiers();
    if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift)
        m_pMouse->flagsChanged((m & Qt::ControlModifier) && event->key() != Qt::Key_Control,
                               (m & Qt::ShiftModifier) && event->key() != Qt::Key_Shift);
}

// Reads a decimal number as text: leading blanks and tabs, an optional sign, then digits up to the
// first other character. " 42x" gives 42 and "-7" gives -7; data without digits gives 0, which
// dropEvent takes as an ID like any other. The size bounds every step, so the bytes need no
// terminator.
long long NSViewFrames::seriesIDOfDragData(const QByteArray& data)
{
    int i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t'))
        ++i;
    bool bNegative = false;
    if (i < data.size() && (data[i] == '+' || data[i] == '-'))
        bNegative = data[i++] == '-';
    // Once the value exceeds 2^55 further digits are dropped. The largest value still multiplied
    // is 2^55, and ten times that plus 9 fits a long long, as does its negative.
    long long value = 0;
    // Digits past the range of a series ID saturate instead of overflowing.
    for (; i < data.size() && data[i] >= '0' && data[i] <= '9'; ++i)
        value = value > (1LL << 55) ? value : value * 10 + (data[i] - '0');
    return bNegative ? -value : value;
}

void NSViewFrames::dragEnterEvent(QDragEnterEvent* event)
{
    // A series is copied into the view: a drag that may only move or link it is refused.
    if (event->mimeData()->hasFormat(kSeriesDragType))
    {
        // The action is set to copy explicitly, because the one proposed by the source may be a
        // move even where a copy is possible.
        if (event->possibleActions() & Qt::CopyAction)
        {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
        else
            event->ignore();
    }
    else if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void NSViewFrames::dropEvent(QDropEvent* event)
{
    AppDelegate* pDelegate = AppDelegate::shared();
    if (pDelegate == nullptr)
        return;
    // The series format is tested before the file URLs, as in dragEnterEvent, so a drag that
    // carries both is treated as a series.
    if (event->mimeData()->hasFormat(kSeriesDragType))
    {
        const long long id = seriesIDOfDragData(event->mimeData()->data(kSeriesDragType));
        // A negative ID names no series, like the -1 of getSeriesIDOfTile, and would turn into a
        // huge number in the unsigned cast below.
        if (id < 0)
        {
            event->ignore();
            return;
        }
        pDelegate->loadSeriesOfID(static_cast<unsigned long long>(id));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // Only local files and folders are collected; other URLs are skipped, and if none remain
    // nothing is opened and the drop is not accepted here.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (!paths.isEmpty())
    {
        pDelegate->startOpeningPaths(paths);
        event->acceptProposedAction();
    }
}
