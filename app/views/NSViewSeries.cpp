/*
 * Shows several series side by side in a grid of tiles. A record per tile holds the ID of its
 * series, the image size and the lock; the series itself is looked up in the document when needed.
 * A second list of records outlives the grid and gives tiles back their contents when the grid
 * grows. Drops, clicks, menu commands and unloading change the records and the active tile, and
 * the document's active series is set to go with them. Painting draws a tile's image and overlays,
 * then the lines where planes of the active series cut it.
 */
#include "NSViewSeries.h"

#include "LocalizerLines.h"
#include "NSSelectTile.h"
#include "NSViewMPR.h"
#include "dialogs/NSTilesLayout.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/SeriesAccess.h"

#include "UserDefaults.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/NSImportSeries.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

namespace
{
// The thumbnail strip shows in its load boxes which tile holds each series.
void RedrawStrip()
{
    AppDelegate* pDelegate = AppDelegate::shared();
    if (pDelegate == nullptr)
        return;
    if (pDelegate->getThumbnailView() != nullptr)
        pDelegate->getThumbnailView()->update();
    if (pDelegate->getPane() != nullptr)
        pDelegate->redrawPane();
}

const QColor kTileBlue = QColor::fromRgbF(0.25, 0.5, 1.0);
const QColor kScoutGreen = QColor::fromRgbF(0.0, 0.5, 0.0);

// The padlock drawn on locked tiles.
QImage LockImage()
{
    QImage image(14, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(230, 200, 60), 2));
    // Angles are in sixteenths of a degree: half a turn starting at the right gives the upper half
    // of the oval, whose ends lie at y = 6, where the two legs begin. The body is filled last and
    // meets the lower ends of the legs.
    painter.drawArc(QRectF(3, 1, 8, 10), 0, 180 * 16);
    painter.drawLine(QPointF(3, 6), QPointF(3, 8));
    painter.drawLine(QPointF(11, 6), QPointF(11, 8));
    painter.fillRect(QRectF(1, 8, 12, 8), QColor(230, 200, 60));
    return image;
}

void ClampInto(QPointF& p, const CRect& r)
{
    p.setX(std::clamp<double>(p.x(), r.left, r.right));
    p.setY(std::clamp<double>(p.y(), r.top, r.bottom));
}

DICOMDocument* Document()
{
    return AppDelegate::shared() != nullptr ? AppDelegate::shared()->getDocument() : nullptr;
}
} // namespace

NSViewSeries::NSViewSeries(QWidget* parent) : NSViewFrames(parent) {}

void NSViewSeries::awakeFromNib()
{
    setAcceptDrops(true);
    m_nActiveTile = m_nTempActiveTile = -1;
    m_bSynchronizedSeriesFrames = m_bSynchronizedSeriesLevelWindow = false;
    m_bDrawCrossReferenceLines = true;
    m_bDragIsOn = false;
    long long nRows, nColumns;
    storedLayout("SeriesView", nRows, nColumns);
    // Absent, zero or negative values give one row and two columns; large ones stay sane.
    m_nDefaultRows = nRows < 2 ? 1u : static_cast<unsigned int>(std::min<long long>(nRows, 16));
    m_nDefaultColumns = nColumns <= 0 ? 2u : static_cast<unsigned int>(std::min<long long>(nColumns, 16));
    m_bImgTilesChecked = m_bImgCloseChecked = false;
    loadViewImages();
    // A tile of the series view without an image shows the picture of no image, as does a PDF
    // series.
    imageStop = QImage(":/icons/no_image.svg");
    imagePDF = imageStop;
    imageLock = LockImage();
    setTilesLayoutWithRows(m_nDefaultRows, m_nDefaultColumns, 1);
}

CDicomSeries* NSViewSeries::getDicomSeriesOfID(uint64_t nID) const
{
    DICOMDocument* pDoc = Document();
    std::shared_ptr<DICOMSeries> series = pDoc != nullptr ? pDoc->getSeriesOfID(nID) : nullptr;
    return series ? series->getDICOMSeries() : nullptr;
}

// The record keeps an ID and not a pointer, so a record that outlives its series yields null here
// instead of a dangling pointer.
CDicomSeries* NSViewSeries::getDicomSeriesOfTile(unsigned int nTile) const
{
    if (nTile >= m_vcTileContents.size() || !m_vcTileContents[nTile].m_bOccupied)
        return nullptr;
    return getDicomSeriesOfID(m_vcTileContents[nTile].m_nSeriesID);
}

int NSViewSeries::getDicomSeriesTile(const CDicomSeries* pSeries) const
{
    // Empty tiles also give null, so without this check a null series would match the first empty
    // tile.
    if (pSeries == nullptr)
        return -1;
    for (unsigned int i = 0; i < m_vcTileContents.size(); ++i)
        if (getDicomSeriesOfTile(i) == pSeries)
            return static_cast<int>(i);
    return -1;
}

int NSViewSeries::getFrameOfTile(unsigned int nTile) const
{
    return SeriesAccess::activeFrameOf(getDicomSeriesOfTile(nTile));
}

// A locked tile keeps drawing the frame it was locked at while the series moves on; getFrameOfTile
// takes no notice of the lock.
int NSViewSeries::getDrawnFrameOfTile(unsigned int nTile) const
{
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    if (pSeries == nullptr)
        return -1;
    const CTileContents& record = m_vcTileContents[nTile];
    return record.m_bLocked ? static_cast<int>(record.m_nLockedFrame) : pSeries->GetActiveFrame();
}

void NSViewSeries::setTemporaryActiveTile(int nTile)
{
    m_nTempActiveTile = nTile;
    update();
}

bool NSViewSeries::isOccupied(int nTile) const
{
    return nTile >= 0 && static_cast<size_t>(nTile) < m_vcTileContents.size() &&
           m_vcTileContents[static_cast<size_t>(nTile)].m_bOccupied;
}

// A negative ID means that no series is active. This changes only the document; the caller sets
// m_nActiveTile to match.
void NSViewSeries::setDocumentActiveSeries(long long nID)
{
    DICOMDocument* pDoc = Document();
    if (pDoc == nullptr)
        return;
    if (nID < 0)
        pDoc->setActiveSeries(-1);
    else
        pDoc->setActiveSeriesFromID(static_cast<unsigned long long>(nID));
}

void NSViewSeries::setTilesLayoutWithRows(unsigned int nRows, unsigned int nColumns, unsigned int nFirstSize)
{
    nFirstSize = std::min({nRows, nColumns, nFirstSize});
    clViewMode.SetLayout(nRows, nColumns, nFirstSize);
    const unsigned int nCount = getTilesCount();
    // An active tile that still exists stays active. If it went away, or none was active, the loop
    // below takes the first occupied tile, and -1 remains when there is none.
    if (m_nActiveTile >= static_cast<int>(nCount))
        m_nActiveTile = -1;
    // Records are carried over by index; those of tiles that went away come back when the
    // grid grows again.
    m_vcTileContents.clear();
    // The old list only grows here, so it may be longer than the grid. Records are read from it
    // and not from the current ones: a change that is to survive a new layout must be written to
    // both lists.
    for (unsigned int i = 0; i < nCount; ++i)
    {
        if (i < m_vcTileOldContents.size())
        {
            m_vcTileContents.push_back(m_vcTileOldContents[i]);
            if (m_nActiveTile < 0 && m_vcTileContents[i].m_bOccupied)
                m_nActiveTile = static_cast<int>(i);
        }
        else
        {
            m_vcTileContents.emplace_back();
            m_vcTileOldContents.emplace_back();
        }
    }
    for (unsigned int i = 0; i < nCount; ++i)
        if (CTile* pTile = getTile(i))
        {
            // The tiles get their image sizes back before the scales are calculated. The lower
            // limit of 0 keeps a negative size from turning into a huge unsigned number.
            pTile->SetImageDimensions(static_cast<unsigned int>(std::max(0, m_vcTileContents[i].m_nWidth)),
                                      static_cast<unsigned int>(std::max(0, m_vcTileContents[i].m_nHeight)));
            pTile->FitScale();
        }
    calculateTileSizesAndScales(true);
    update();
}

// Gives a tile the size of its series' image and scales it to fit. When that size cannot be had,
// bStopSize decides: with it the tile takes the size from stopImageSize, without it the tile and
// its record keep their former size.
void NSViewSeries::fitTileToSeries(unsigned int nTile, CDicomSeries* pSeries, bool bStopSize)
{
    CTile* pTile = getTile(nTile);
    if (pTile == nullptr || nTile >= m_vcTileContents.size())
        return;
    unsigned int w = 0, h = 0;
    if (!SeriesAccess::imageSizeOf(pSeries, -1, w, h))
    {
        if (!bStopSize)
            return;
        stopImageSize(w, h);
    }
    m_vcTileContents[nTile].m_nWidth = static_cast<int32_t>(w);
    m_vcTileContents[nTile].m_nHeight = static_cast<int32_t>(h);
    pTile->SetImageDimensions(w, h);
    pTile->FitScale();
    setScaleFactorOfTile(nTile, getFitFactorOfTile(nTile), true);
}

void NSViewSeries::dropSeries(DICOMSeries* series, bool bRedropInNewTile)
{
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr)
        return;
    // With this option off, the other series leave their tiles first, so the new one lands in tile
    // 0.
    if (!GetLoadSeriesAutomatically())
        emptyAllTiles();
    // Takes the first tile that is empty or already shows the series, whichever has the lower
    // index. With bRedropInNewTile only an empty one will do, so that the same series can stand in
    // two tiles.
    const auto findTarget = [&]() -> int
    {
        for (unsigned int i = 0; i < m_vcTileContents.size() && i < getTilesCount(); ++i)
            if (!m_vcTileContents[i].m_bOccupied || (!bRedropInNewTile && getDicomSeriesOfTile(i) == pSeries))
                return static_cast<int>(i);
        return -1;
    };
    int nTarget = findTarget();
    if (nTarget < 0)
    {
        // The grid is full, so it grows by one row or column. In a view of 1200 by 500 with one
        // row and two columns a tile has 600 by 500, so a column is added; at 800 by 600 it has
        // 400 by 600, so a row is added.
        unsigned int nRows, nColumns, nFirst;
        clViewMode.GetLayout(nRows, nColumns, nFirst);
        // The tiles stay as square as they can: a column when they are wide, else a row.
        if (static_cast<double>(width()) / nColumns > static_cast<double>(height()) / nRows)
            ++nColumns;
        else
            ++nRows;
        setTilesLayoutWithRows(nRows, nColumns, 1);
        fitAllOnScreen();
        // The search is repeated because the added tiles may bring occupied records back from the
        // old list; if none is free even now, the series is not shown.
        nTarget = findTarget();
        if (nTarget < 0)
        {
            update();
            return;
        }
    }
    // The reference is taken only now, since setTilesLayoutWithRows rebuilds the vector and would
    // leave it dangling. Starting from a fresh record also clears a former lock.
    CTileContents& record = m_vcTileContents[static_cast<size_t>(nTarget)];
    record = CTileContents();
    record.m_bOccupied = true;
    record.m_nSeriesID = pSeries->GetSeriesID();
    m_nActiveTile = nTarget;
    fitTileToSeries(static_cast<unsigned int>(nTarget), pSeries, true);
    setDocumentActiveSeries(static_cast<long long>(pSeries->GetSeriesID()));
    // Copied after fitTileToSeries, which writes the image size into the same record; the size
    // then comes back with the tile in a later layout.
    m_vcTileOldContents[static_cast<size_t>(nTarget)] = record;
    update();
}

int NSViewSeries::tileUnderPoint(const QPointF& p) const
{
    for (unsigned int i = 0; i < getTilesCount() && i < m_vcTileContents.size(); ++i)
    {
        CRect r = getTile(i)->GetTileRect();
        // A margin of 2 pixels around the tile counts as part of it. A tile from 100 to 200 takes
        // x from above 98 to below 202; where the margins of two tiles overlap, the lower index
        // wins.
        r.InflateRect(2, 2);
        if (r.left < p.x() && p.x() < r.right && r.top < p.y() && p.y() < r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

void NSViewSeries::dropOnPoint(int x, int y, DICOMSeries* series)
{
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr)
        return;
    // The drop replaces whatever the tile shows, even if the series already stands in another
    // tile. A drop outside the tiles only repaints.
    const int nTarget = tileUnderPoint(QPointF(x, y));
    if (nTarget >= 0)
    {
        CTileContents& record = m_vcTileContents[static_cast<size_t>(nTarget)];
        record.m_bOccupied = true;
        record.m_nSeriesID = pSeries->GetSeriesID();
        record.m_bLocked = false;
        record.m_nLockedFrame = 0;
        m_nActiveTile = nTarget;
        fitTileToSeries(static_cast<unsigned int>(nTarget), pSeries, false);
        setDocumentActiveSeries(static_cast<long long>(pSeries->GetSeriesID()));
        m_vcTileOldContents[static_cast<size_t>(nTarget)] = record;
    }
    update();
}

// Clears both lists; a record left in the old one would bring the series back at the next layout.
void NSViewSeries::emptyRecord(unsigned int nTile)
{
    if (nTile < m_vcTileContents.size())
        m_vcTileContents[nTile] = CTileContents();
    if (nTile < m_vcTileOldContents.size())
        m_vcTileOldContents[nTile] = CTileContents();
}

void NSViewSeries::unloadSeries(DICOMSeries* series)
{
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr)
        return;
    // Tiles are compared by ID and not through getDicomSeriesOfTile, so this also works when the
    // document no longer finds the series.
    const uint64_t nID = pSeries->GetSeriesID();
    const int a = m_nActiveTile;
    bool bActiveEmptied = false;
    for (unsigned int i = 0; i < m_vcTileContents.size(); ++i)
        if (m_vcTileContents[i].m_bOccupied && m_vcTileContents[i].m_nSeriesID == nID)
        {
            m_vcTileContents[i] = CTileContents();
            if (static_cast<int>(i) == m_nActiveTile)
            {
                m_nActiveTile = -1;
                bActiveEmptied = true;
            }
        }
    // Records of tiles outside the grid are searched too; otherwise a later, larger grid would
    // bring back an ID that is gone.
    for (CTileContents& record : m_vcTileOldContents)
        if (record.m_bOccupied && record.m_nSeriesID == nID)
            record = CTileContents();
    if (!bActiveEmptied)
    {
        if (isOccupied(m_nActiveTile))
            setDocumentActiveSeries(
                static_cast<long long>(m_vcTileContents[static_cast<size_t>(m_nActiveTile)].m_nSeriesID));
        update();
        return;
    }
    setDocumentActiveSeries(-1);
    // The nearest occupied tile before the emptied one, else the first after it.
    int nNext = -1;
    // With tiles 0, 1 and 3 occupied and tile 2 emptied, tile 1 follows; with only tile 3 left,
    // tile 3 does.
    for (int i = a - 1; i >= 0 && nNext < 0; --i)
        if (isOccupied(i))
            nNext = i;
    for (int i = a + 1; i < static_cast<int>(m_vcTileContents.size()) && nNext < 0; ++i)
        if (isOccupied(i))
            nNext = i;
    if (nNext >= 0)
    {
        m_nActiveTile = nNext;
        setDocumentActiveSeries(static_cast<long long>(m_vcTileContents[static_cast<size_t>(nNext)].m_nSeriesID));
        update();
        return;
    }
    setTilesLayoutWithRows(m_nDefaultRows, m_nDefaultColumns, 1);
    update();
}

void NSViewSeries::unloadAllSeries()
{
    // Both lists are cleared before the layout is set, as setTilesLayoutWithRows would otherwise
    // restore the tiles from the old list.
    std::fill(m_vcTileContents.begin(), m_vcTileContents.end(), CTileContents());
    std::fill(m_vcTileOldContents.begin(), m_vcTileOldContents.end(), CTileContents());
    m_nActiveTile = -1;
    setDocumentActiveSeries(-1);
    setTilesLayoutWithRows(m_nDefaultRows, m_nDefaultColumns, 1);
    update();
}

void NSViewSeries::activateSeries(DICOMSeries* series)
{
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr)
        return;
    // A tile that already shows the series stays active: the same series may fill two tiles.
    if (m_nActiveTile < 0 || getDicomSeriesOfTile(static_cast<unsigned int>(m_nActiveTile)) != pSeries)
    {
        const int nTile = getDicomSeriesTile(pSeries);
        // A series shown in no tile cannot be activated here: the active tile and the document
        // stay as they are.
        if (nTile < 0)
            return;
        m_nActiveTile = nTile;
    }
    setDocumentActiveSeries(static_cast<long long>(pSeries->GetSeriesID()));
    update();
}

void NSViewSeries::onSeriesChanged(bool)
{
    DICOMDocument* pDoc = Document();
    std::shared_ptr<DICOMSeries> active = pDoc != nullptr ? pDoc->getSeries() : nullptr;
    // A null pointer may be passed when no series is active; activateSeries ignores it.
    activateSeries(active.get());
    if (active && active->getDICOMSeries() != nullptr)
    {
        clViewMode.SetFrameCount(static_cast<unsigned int>(active->getDICOMSeries()->GetFrameCount()));
        onToolChanged();
    }
    else
        update();
}

void NSViewSeries::synchronizeFieldOfView()
{
    synchronizeFieldOfViewOfTile(m_nActiveTile);
}

void NSViewSeries::setSynchronizedSeriesFrames(bool b)
{
    m_bSynchronizedSeriesFrames = b;
    update();
}

void NSViewSeries::setSynchronizedSeriesLevelWindow(bool b)
{
    m_bSynchronizedSeriesLevelWindow = b;
    update();
}

void NSViewSeries::setDrawCrossReferenceLines(bool b)
{
    m_bDrawCrossReferenceLines = b;
    update();
}

void NSViewSeries::applyChosenLayout(unsigned int nRows, unsigned int nColumns)
{
    // The chosen grid is stored and also becomes the default to which the view returns when its
    // last series is unloaded.
    NSTilesLayout::storeChosenGrid(false, nRows, nColumns);
    m_nDefaultRows = nRows;
    m_nDefaultColumns = nColumns;
    setTilesLayoutWithRows(nRows, nColumns, 1);
    fitAllOnScreen();
}

// --- drawing -------------------------------------------------------------------------------

void NSViewSeries::onDrawPaneN1xN2(QPainter& painter)
{
    QString title = "Series Window";
    if (CDicomSeries* pSeries =
            m_nActiveTile >= 0 ? getDicomSeriesOfTile(static_cast<unsigned int>(m_nActiveTile)) : nullptr)
        title = QString("Series Window - %1").arg(SeriesAccess::patientNameOf(pSeries));
    drawHeaderBar(painter, title);
    for (unsigned int i = 0; i < getTilesCount() && i < m_vcTileContents.size(); ++i)
    {
        const CTile* pTile = getTile(i);
        const CRect rcTile = pTile->GetTileRect();
        const bool bDragOver = m_bDragIsOn && rcTile.left < m_ptDrag.x() && m_ptDrag.x() < rcTile.right &&
                               rcTile.top < m_ptDrag.y() && m_ptDrag.y() < rcTile.bottom;
        if (bDragOver)
        {
            painter.setPen(Qt::yellow);
            painter.setBrush(Qt::NoBrush);
            // drawRect with a one-pixel pen covers one pixel more than the given width. For a tile
            // 100 wide at x = 0 the two calls draw at 0 and 99, then at 1 and 98, which makes a
            // frame two pixels thick.
            painter.drawRect(QRect(rcTile.left, rcTile.top, rcTile.Width() - 1, rcTile.Height() - 1));
            painter.drawRect(QRect(rcTile.left + 1, rcTile.top + 1, rcTile.Width() - 3, rcTile.Height() - 3));
        }
        else
        {
            const bool bActive = static_cast<int>(i) == m_nActiveTile && m_vcTileContents[i].m_bOccupied;
            drawTileBorder(painter, pTile,
                           bActive                                    ? QColor(Qt::magenta)
                           : static_cast<int>(i) == m_nTempActiveTile ? QColor(Qt::yellow)
                                                                      : kTileBlue);
        }
        CDicomSeries* pSeries = getDicomSeriesOfTile(i);
        if (pSeries == nullptr)
            continue;
        const int nFrame = getDrawnFrameOfTile(i);
        // The clip keeps zoomed images and lines inside the image area of their tile; save and
        // restore undo it, so that the next tile's border is not cut off.
        painter.save();
        painter.setClipRect(QRect(pTile->GetImageAreaRect().left, pTile->GetImageAreaRect().top,
                                  pTile->GetImageAreaRect().Width(), pTile->GetImageAreaRect().Height()));
        drawImageOnTile(painter, i, nFrame);
        drawOverlaysOnTile(painter, i, nFrame);
        drawLocalizerLinesOnTile(painter, i, pTile->GetDestRect());
        drawAllScoutLinesOnTile(painter, i);
        if (m_vcTileContents[i].m_bLocked)
        {
            const CRect& area = pTile->GetImageAreaRect();
            // The padlock's background is transparent, so it must be blended, whatever mode the
            // drawing before it has left.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(QPointF(area.right - 2 - imageLock.width(), area.top + 4), imageLock);
        }
        painter.restore();
    }
}

// Finds where the frame of the active series cuts the frame of the tile's series, as a line in
// view coordinates. Gives false when the lines are switched off, when both are the same series,
// have the same orientation or belong to different studies, when the geometry cannot be read, or
// when there is no common segment.
bool NSViewSeries::crossReferenceLineOfTile(unsigned int nTile, QPointF& a, QPointF& b) const
{
    if (!m_bDrawCrossReferenceLines || AppDelegate::shared() == nullptr)
        return false;
    CDicomSeries* A = AppDelegate::shared()->activeDicomSeries();
    CDicomSeries* B = getDicomSeriesOfTile(nTile);
    const CTile* pTile = getTile(nTile);
    if (A == nullptr || B == nullptr || A == B || pTile == nullptr || A->HasTheSameOrientation(*B) ||
        !A->IsTheSameStudy(*B))
        return false;
    CDicomFrame* pFrameA = A->GetFrame();
    CDicomFrame* pFrameB = B->GetFrame();
    if (pFrameA == nullptr || pFrameB == nullptr)
        return false;
    LocalizerSource sourceA, sourceB;
    if (!ReadLocalizerSource(pFrameB->GetDicomFile(),
                             static_cast<unsigned long>(std::max(0, pFrameB->GetFrameNumber())), false, sourceB) ||
        !ReadLocalizerSource(pFrameA->GetDicomFile(),
                             static_cast<unsigned long>(std::max(0, pFrameA->GetFrameNumber())), false, sourceA))
        return false;
    int x1, y1, x2, y2;
    // The ends come in pixels of the tile's image, as sourceB is the plane drawn on;
    // imageToScreenOfTile turns them into view coordinates. Ends beyond the image are then moved
    // onto its edge.
    if (!LocalizerSegment(sourceB, sourceA, x1, y1, x2, y2))
        return false;
    double p1[2] = {static_cast<double>(x1), static_cast<double>(y1)};
    double p2[2] = {static_cast<double>(x2), static_cast<double>(y2)};
    imageToScreenOfTile(static_cast<int>(nTile), p1);
    imageToScreenOfTile(static_cast<int>(nTile), p2);
    a = QPointF(p1[0], p1[1]);
    b = QPointF(p2[0], p2[1]);
    ClampInto(a, pTile->GetDestRect());
    ClampInto(b, pTile->GetDestRect());
    return true;
}

void NSViewSeries::drawLocalizerLinesOnTile(QPainter& painter, unsigned int nTile, const CRect&)
{
    QPointF a, b;
    if (!crossReferenceLineOfTile(nTile, a, b))
        return;
    painter.setPen(QPen(QColor(255, 255, 0), 2));
    painter.drawLine(a, b);
}

// Draws the slices of the active series as thin green lines, where the yellow line stands for a
// single frame. The switch for this is kept in the MPR view, and m_bDrawCrossReferenceLines has no
// say in it.
void NSViewSeries::drawAllScoutLinesOnTile(QPainter& painter, unsigned int nTile)
{
    AppDelegate* pDelegate = AppDelegate::shared();
    auto* pMPR = pDelegate != nullptr ? qobject_cast<NSViewMPR*>(pDelegate->getMPRView()) : nullptr;
    if (pMPR == nullptr || !pMPR->getShowAllLocalizerLines())
        return;
    CDicomSeries* A = pDelegate->activeDicomSeries();
    CDicomSeries* B = getDicomSeriesOfTile(nTile);
    if (A == nullptr || B == nullptr || A == B || A->HasTheSameOrientation(*B) || !A->IsTheSameStudy(*B) ||
        A->GetFrame() == nullptr || B->GetFrame() == nullptr)
        return;
    LocalizerSource sourceB;
    if (!ReadLocalizerSource(B->GetFrame()->GetDicomFile(),
                             static_cast<unsigned long>(std::max(0, B->GetFrame()->GetFrameNumber())), false, sourceB))
        return;
    painter.setPen(QPen(kScoutGreen, 0.5));
    for (unsigned long i = 0; i < A->GetVolumeFrameCount(); ++i)
    {
        CDicomFile* pFile = A->GetDicomFileFromFrame(i);
        if (pFile == nullptr)
            continue;
        LocalizerSource source;
        // Frames without a file are passed over, but the first slice whose geometry cannot be read
        // ends the loop; one that does not cut the tile's plane is only skipped.
        if (!ReadLocalizerSource(pFile, 0, true, source))
            break;
        int x1, y1, x2, y2;
        if (!LocalizerSegment(sourceB, source, x1, y1, x2, y2))
            continue;
        double p1[2] = {static_cast<double>(x1), static_cast<double>(y1)};
        double p2[2] = {static_cast<double>(x2), static_cast<double>(y2)};
        imageToScreenOfTile(static_cast<int>(nTile), p1);
        imageToScreenOfTile(static_cast<int>(nTile), p2);
        // The ends are not clamped here: the clip rectangle set in onDrawPaneN1xN2 trims the
        // lines.
        painter.drawLine(QPointF(p1[0], p1[1]), QPointF(p2[0], p2[1]));
    }
}

// --- mouse -----------------------------------------------------------------------------------

void NSViewSeries::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (event->button() == Qt::RightButton)
    {
        // A polyline in progress ends and a mark's own menu shows as in the frames view; the
        // tile menu shows elsewhere.
        const int nTile = getTileOfPoint(p);
        if (nTile >= 0 && nTile == m_nActiveTile && mouse().seriesRightMouseDown(*event))
            return;
        rightMouseDown(p, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || rectTiles.contains(p) || rectClose.contains(p))
    {
        NSViewFrames::mousePressEvent(event);
        return;
    }
    // The tile is activated before the base class sees the press, so that it finds the tile under
    // the pointer already active.
    const int nTile = tileUnderPoint(p);
    if (nTile >= 0 && nTile != m_nActiveTile)
    {
        DICOMDocument* pDoc = Document();
        // An empty tile does not become active by a press: while series are open the former tile
        // stays active, and with none open the active tile and series are cleared.
        if (isOccupied(nTile))
        {
            m_nActiveTile = nTile;
            setDocumentActiveSeries(static_cast<long long>(m_vcTileContents[static_cast<size_t>(nTile)].m_nSeriesID));
            if (AppDelegate::shared() != nullptr)
                AppDelegate::shared()->onSeriesChanged(false);
        }
        else if (pDoc != nullptr && pDoc->getSeriesCount() == 0)
        {
            m_nActiveTile = -1;
            setDocumentActiveSeries(-1);
        }
        update();
    }
    NSViewFrames::mousePressEvent(event);
}

void NSViewSeries::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bDragIsOn)
    {
        update();
        return;
    }
    NSViewFrames::mouseMoveEvent(event);
}

void NSViewSeries::rightMouseDown(const QPointF& point, const QPoint& globalPoint)
{
    const int nTile = getTileOfPoint(point);
    if (nTile < 0)
        return;
    // The commands run after popup has returned, so the point must be kept for them:
    // sendSeriesToTile and loadSeries find their tile from it.
    ptMenu = point;
    // emptyTile and lockSeries act on the active tile, so the tile under the pointer is made
    // active before the menu opens, provided it shows a series.
    if (getDicomSeriesOfTile(static_cast<unsigned int>(nTile)) != nullptr && nTile != m_nActiveTile)
    {
        m_nActiveTile = nTile;
        setDocumentActiveSeries(static_cast<long long>(m_vcTileContents[static_cast<size_t>(nTile)].m_nSeriesID));
        if (AppDelegate::shared() != nullptr)
            AppDelegate::shared()->onSeriesChanged(false);
        update();
    }
    QMenu* menu = contextMenuAt(point);
    // popup does not wait for a choice, so the menu cannot be deleted here; it deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPoint);
}

QMenu* NSViewSeries::contextMenuAt(const QPointF& point)
{
    auto* menu = new QMenu("Contextual Menu", this);
    // An entry without a title stands for a separator. validateContextItem recognises two of the
    // commands by their titles, so a title changed here must be changed there too.
    const struct
    {
        const char* title;
        void (NSViewSeries::*action)();
    } items[] = {{"Empty Tile", &NSViewSeries::emptyTile},
                 {"Empty All Tiles", &NSViewSeries::emptyAllTiles},
                 {"Send Series To Tile...", &NSViewSeries::sendSeriesToTile},
                 {nullptr, nullptr},
                 {"Load Series...", &NSViewSeries::loadSeries},
                 {"Close Series", &NSViewSeries::closeSeries},
                 {nullptr, nullptr},
                 {"Lock series at this frame", &NSViewSeries::lockSeries}};
    for (const auto& item : items)
    {
        if (item.title == nullptr)
        {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        // Copied, because the table is gone when the command is triggered.
        auto perform = item.action;
        connect(action, &QAction::triggered, this, [this, perform]() { (this->*perform)(); });
        action->setEnabled(validateContextItem(action, point));
    }
    return menu;
}

// Sets the tick of the lock command as a side effect and returns whether a command can be chosen.
// Commands other than the lock and Load Series... need only an occupied tile under the pointer.
bool NSViewSeries::validateContextItem(QAction* item, const QPointF& pointer) const
{
    const int nTile = getTileOfPoint(pointer);
    const QString title = item->text();
    const bool bLock = title == "Lock series at this frame";
    if (bLock)
    {
        item->setCheckable(true);
        item->setChecked(false);
    }
    if (nTile < 0)
        return false;
    DICOMDocument* pDoc = Document();
    const bool bHasSeries = pDoc != nullptr && pDoc->getSeriesCount() > 0;
    const bool bOccupied = isOccupied(nTile);
    if (bLock)
    {
        item->setChecked(bHasSeries && bOccupied && m_vcTileContents[static_cast<size_t>(nTile)].m_bLocked);
        return m_nActiveTile >= 0 && bOccupied;
    }
    if (title == "Load Series...")
    {
        // Judged by the tile of ptMenu and not by the pointer passed in, so ptMenu must be set
        // before the menu is built, as rightMouseDown does. That tile must show a series whose
        // image size can be had.
        const int nMenuTile = getTileOfPoint(ptMenu);
        unsigned int w, h;
        return bHasSeries && nMenuTile >= 0 &&
               SeriesAccess::imageSizeOf(getDicomSeriesOfTile(static_cast<unsigned int>(nMenuTile)), -1, w, h);
    }
    return bOccupied;
}

// --- context-menu commands -----------------------------------------------------------------------

void NSViewSeries::emptyTile()
{
    if (m_nActiveTile < 0)
        return;
    emptyRecord(static_cast<unsigned int>(m_nActiveTile));
    m_nActiveTile = -1;
    // The first occupied tile counted from 0 takes over, not the nearest one as in unloadSeries,
    // and the grid keeps its size even when nothing is left in it.
    for (unsigned int i = 0; i < m_vcTileContents.size() && i < getTilesCount(); ++i)
        if (m_vcTileContents[i].m_bOccupied)
        {
            m_nActiveTile = static_cast<int>(i);
            break;
        }
    setDocumentActiveSeries(
        m_nActiveTile >= 0 ? static_cast<long long>(m_vcTileContents[static_cast<size_t>(m_nActiveTile)].m_nSeriesID)
                           : -1);
    if (AppDelegate* pDelegate = AppDelegate::shared())
    {
        pDelegate->onSeriesChanged(false);
        RedrawStrip();
    }
    update();
}

// Keeps the grid and the records set aside for tiles outside it, unlike unloadAllSeries.
void NSViewSeries::emptyAllTiles()
{
    m_nActiveTile = -1;
    for (unsigned int i = 0; i < getTilesCount(); ++i)
        emptyRecord(i);
    setDocumentActiveSeries(-1);
    RedrawStrip();
    update();
}

void NSViewSeries::sendSeriesToTile()
{
    const int a = getTileOfPoint(ptMenu);
    DICOMDocument* pDoc = Document();
    if (a < 0 || pDoc == nullptr || pDoc->getSeriesCount() == 0)
        return;
    // The choice starts at the active tile and is read back from m_nTempActiveTile when the dialog
    // has closed.
    setTemporaryActiveTile(m_nActiveTile);
    NSSelectTile chooser;
    chooser.setSeriesView(this);
    const bool bOK = chooser.runModal() == NSSelectTile::CloseOK;
    if (bOK)
    {
        const int g = m_nTempActiveTile;
        // Sending a tile to itself must do nothing: the copy followed by emptyRecord would lose
        // the series.
        if (g != a)
        {
            if (g < 0 || static_cast<size_t>(g) >= m_vcTileContents.size() ||
                getTile(static_cast<unsigned int>(g)) == nullptr)
            {
                setTemporaryActiveTile(-1);
                return;
            }
            // The whole record moves, a lock with its frame included, and replaces what the target
            // showed. The source is emptied only after the copy.
            m_vcTileContents[static_cast<size_t>(g)] = m_vcTileContents[static_cast<size_t>(a)];
            emptyRecord(static_cast<unsigned int>(a));
            m_nActiveTile = g;
            fitTileToSeries(static_cast<unsigned int>(g), getDicomSeriesOfTile(static_cast<unsigned int>(g)), true);
            m_vcTileOldContents[static_cast<size_t>(g)] = m_vcTileContents[static_cast<size_t>(g)];
        }
    }
    setTemporaryActiveTile(-1);
    if (bOK)
        RedrawStrip();
}

void NSViewSeries::loadSeries()
{
    DICOMDocument* pDoc = Document();
    if (getTileOfPoint(ptMenu) < 0 || pDoc == nullptr || pDoc->getSeriesCount() == 0 ||
        AppDelegate::shared() == nullptr)
        return;
    // The two lists run in parallel, so an index chosen in the dialog is valid for both. The
    // shared pointers keep the series alive while the dialog is open.
    std::vector<std::shared_ptr<DICOMSeries>> listed;
    std::vector<CDicomSeries*> list;
    for (unsigned long n = 0; n < pDoc->getSeriesCount(); ++n)
        if (auto series = pDoc->getSeries(n); series && series->getDICOMSeries() != nullptr)
        {
            listed.push_back(series);
            list.push_back(series->getDICOMSeries());
        }
    NSImportSeries chooser;
    chooser.setSeries(&list);
    if (chooser.runModal() != NSImportSeries::CloseOK)
        return;
    // Cancel has ended quietly above; OK without a usable choice gives a warning. Only the first
    // selected entry is loaded.
    if (chooser.vSelected.empty() || chooser.vSelected.front() < 0 ||
        static_cast<size_t>(chooser.vSelected.front()) >= listed.size())
    {
        NSUtilities::showWarningMessage("Please select a file/series");
        return;
    }
    AppDelegate::shared()->dropOnPoint(static_cast<int>(ptMenu.x()), static_cast<int>(ptMenu.y()),
                                       listed[static_cast<size_t>(chooser.vSelected.front())]);
}

void NSViewSeries::closeSeries()
{
    if (AppDelegate::shared() != nullptr)
        AppDelegate::shared()->performAction("onMenuFileClose:");
}

// Switches the lock of the active tile. Locked at frame 12, the tile goes on drawing frame 12 when
// the series moves to 20; unlocking lets it follow again.
void NSViewSeries::lockSeries()
{
    if (m_nActiveTile < 0 || static_cast<size_t>(m_nActiveTile) >= m_vcTileContents.size())
        return;
    CTileContents& record = m_vcTileContents[static_cast<size_t>(m_nActiveTile)];
    if (record.m_bOccupied && record.m_bLocked)
    {
        record.m_bLocked = false;
        record.m_nLockedFrame = 0;
    }
    else if (CDicomSeries* pSeries = getDicomSeriesOfTile(static_cast<unsigned int>(m_nActiveTile)))
    {
        record.m_bLocked = true;
        record.m_nLockedFrame = pSeries->GetActiveFrame();
    }
    update();
}

// --- drag and drop -------------------------------------------------------------------------------

void NSViewSeries::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasFormat(kSeriesDragType))
    {
        NSViewFrames::dragEnterEvent(event);
        return;
    }
    // m_bDragIsOn stays false for a refused drag, and dragMoveEvent then ignores it as well.
    if (!(event->possibleActions() & Qt::CopyAction))
    {
        event->ignore();
        return;
    }
    m_bDragIsOn = true;
    m_ptDrag = event->position();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    update();
}

void NSViewSeries::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_bDragIsOn)
    {
        if (event->mimeData()->hasFormat(kSeriesDragType))
            event->ignore();
        else
            event->acceptProposedAction();
        return;
    }
    m_ptDrag = event->position();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    update();
}

void NSViewSeries::dragLeaveEvent(QDragLeaveEvent*)
{
    // Qt sends no leave event after a drop, so dropEvent clears the flag too; left set, it would
    // keep mouseMoveEvent from passing moves on.
    m_bDragIsOn = false;
    update();
}

void NSViewSeries::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(kSeriesDragType))
    {
        NSViewFrames::dropEvent(event);
        return;
    }
    m_bDragIsOn = false;
    update();
    // The strip writes the ID as decimal digits; a negative result is treated as data without a
    // usable ID.
    const long long nID = seriesIDOfDragData(event->mimeData()->data(kSeriesDragType));
    AppDelegate* pDelegate = AppDelegate::shared();
    if (nID < 0 || pDelegate == nullptr || pDelegate->getDocument() == nullptr)
    {
        event->ignore();
        return;
    }
    const QPointF p = event->position();
    // Adding 0.5 before the cast rounds to the nearest pixel: 10.6 becomes 11.
    pDelegate->dropOnPoint(static_cast<int>(p.x() + 0.5), static_cast<int>(p.y() + 0.5),
                           pDelegate->getDocument()->getSeriesOfID(static_cast<unsigned long long>(nID)));
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
