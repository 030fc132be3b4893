/*
 * Shows a source series beside its coronal and sagittal reformats, and in the four-tile
 * arrangement a scout too, and lets the user step through all three volumes by dragging a
 * crosshair. The active frame numbers of the three series are the shared state:
 * crosshairCentreOfTile turns them into an image point, and moveTile turns a dragged point back
 * into frame numbers, so the two must stay exact inverses. Painting draws tiles, scout lines and
 * crosshair, and also starts the timer rounds that make waiting planes between events.
 * prepareReformattedSeries has to succeed before the reformat tiles have anything to show.
 */
#include "NSViewMPR.h"

#include "LocalizerLines.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/SeriesAccess.h"

#include "PlatformImageQt.h"
#include "PlatformRunLoop.h"
#include "UserDefaults.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Colour identifies a plane across tiles: the coronal plane's line is green and the sagittal
// plane's teal wherever they are drawn, so a change here must keep the pairs in
// crossReferenceLinesOfTile consistent.
const QColor kPlaneTileBlue = QColor::fromRgbF(0.25, 0.5, 1.0);
const QColor kCoronalGreen = QColor::fromRgbF(0.0, 0.8, 0.0);
const QColor kSagittalTeal = QColor::fromRgbF(0.0, 0.8, 0.8);
const QColor kPlaneScoutGreen = QColor::fromRgbF(0.0, 0.5, 0.0);
const QColor kScoutCyan = QColor::fromRgbF(0.0, 1.0, 1.0);

// A plane that has not been made yet is made now: it is the one to show.
bool HasCurrentImage(CDicomSeries* pSeries)
{
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    // GetImage is called for its effect, not its result. HasImage is asked again below, so a plane
    // that could not be made still counts as having no image.
    if (pFrame != nullptr && !pFrame->HasImage() && pFrame->HasDeferredImage())
        pFrame->GetImage();
    return pFrame != nullptr && pFrame->HasImage();
}

// Both edges are inclusive. std::clamp needs left <= right and top <= bottom, so the rectangle
// must not be inverted.
void ClampIntoPlaneTile(QPointF& p, const CRect& r)
{
    p.setX(std::clamp<double>(p.x(), r.left, r.right));
    p.setY(std::clamp<double>(p.y(), r.top, r.bottom));
}

QRect PlaneQRect(const CRect& r)
{
    // QRect's four-number constructor takes a width and a height, not the right and bottom edges
    // that CRect stores.
    return QRect(r.left, r.top, r.Width(), r.Height());
}
} // namespace

const char* const NSViewMPR::kPlanesUnavailable = "The MPR volumes couldn't be created!";

NSViewMPR::NSViewMPR(QWidget* parent) : NSViewFrames(parent)
{
    // The rounds of planes keep short while a person works anywhere in the program.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

// Installed on the application object, so it sees input meant for other widgets as well. It merely
// notes that input came and passes the event on; makeWaitingPlanes reads and clears the note once
// a round.
bool NSViewMPR::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate: m_bInputSeen = true; break;
        default: break;
    }
    return NSViewFrames::eventFilter(watched, event);
}

void NSViewMPR::awakeFromNib()
{
    // The frames view's set-up is not run: no dragged series are taken here.
    m_nActiveTile = -1;
    // An absent setting reads as 0 and gives the row of three tiles.
    m_bImgMPRChecked = UserDefaults::GetInteger("MPR Mode").value_or(0) != 0;
    if (m_bImgMPRChecked)
        setTilesLayoutWithRows(2, 2, 1);
    else
        setTilesLayoutWithRows(1, 3, 1);
    m_bShowAllLocalizerLines = false;
    m_bDrawCrossReferenceLines = true;
    m_bDragSeries = false;
    m_ptDrag = QPointF();
    m_bMoveMPRZ = m_bMoveMPRY = m_bMoveMPRX = false;
    m_bImgCloseChecked = false;
    loadViewImages();
    // No PDF icon here: an encapsulated PDF shows the stop picture.
    imagePDF = imageStop;
}

CDicomSeries* NSViewMPR::sourceSeries() const
{
    return AppDelegate::shared() != nullptr ? AppDelegate::shared()->activeDicomSeries() : nullptr;
}

// Null without a source or before the reformat exists. Its frames are numbered by the source
// image's rows: active frame 40 is the plane through row 40, which is how the crosshair and
// moveTile use it.
CDicomSeries* NSViewMPR::coronalSeries() const
{
    CDicomSeries* pSource = sourceSeries();
    return pSource != nullptr ? pSource->GetXZSeries() : nullptr;
}

// The counterpart for columns: its active frame number is the source image's x position.
CDicomSeries* NSViewMPR::sagittalSeries() const
{
    CDicomSeries* pSource = sourceSeries();
    return pSource != nullptr ? pSource->GetYZSeries() : nullptr;
}

// Maps tiles to series relative to sourceTile(). With sourceTile() at 1 and four tiles, 0 is the
// scout, 1 the source, 2 the coronal and 3 the sagittal series; with it at 0, the three start at
// tile 0. The result is null for other tiles and for planes not built yet, so callers check it.
CDicomSeries* NSViewMPR::getDicomSeriesOfTile(unsigned int nTile) const
{
    CDicomSeries* pSource = sourceSeries();
    if (pSource == nullptr)
        return nullptr;
    const unsigned int c = sourceTile();
    if (m_bImgMPRChecked && nTile == 0)
        return pSource->GetScoutSeries();
    if (nTile == c)
        return pSource;
    if (nTile == c + 1)
        return pSource->GetXZSeries();
    if (nTile == c + 2)
        return pSource->GetYZSeries();
    return nullptr;
}

int NSViewMPR::getFrameOfTile(unsigned int nTile) const
{
    return SeriesAccess::activeFrameOf(getDicomSeriesOfTile(nTile));
}

QImage NSViewMPR::getImageOfTile(unsigned int nTile, int nFrame) const
{
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    // A series that has an application series goes through the base view; the rest are read
    // directly from their frames below.
    if (pSeries == nullptr || SeriesAccess::applicationSeriesOf(pSeries) != nullptr)
        return NSViewFrames::getImageOfTile(nTile, nFrame);
    // The reformatted series and the scout belong to the source, not to the document: their
    // frames hold their images already (or read them on the main thread, where nothing else
    // touches them).
    CDicomFrame* pFrame = nFrame >= 0 ? pSeries->GetFrame(static_cast<unsigned long>(nFrame)) : nullptr;
    PlatformImage* pImage = pFrame != nullptr ? pFrame->GetUIImage() : nullptr;
    return pImage != nullptr ? ToQImage(*pImage) : imageStop;
}

// The argument is ignored: each call refits the tiles and makes the source tile active, dropping
// the user's zoom. Without a source no tile is active, which wheelEvent reads as nothing to
// scroll.
void NSViewMPR::onSeriesChanged(bool)
{
    if (getDicomSeriesOfTile(sourceTile()) == nullptr)
    {
        m_nActiveTile = -1;
        update();
        return;
    }
    m_nActiveTile = static_cast<int>(sourceTile());
    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        CDicomSeries* pSeries = getDicomSeriesOfTile(i);
        CTile* pTile = getTile(i);
        if (pSeries == nullptr || pTile == nullptr)
            continue;
        unsigned int w = 0, h = 0;
        // A series without a known size gets a 512 by 512 image, so that the fit below has
        // dimensions to work from.
        if (!SeriesAccess::imageSizeOf(pSeries, -1, w, h))
            w = h = 512;
        // The order matters: the fit is computed from the dimensions, so they have to be set
        // first.
        pTile->SetImageDimensions(w, h);
        pTile->FitScale();
        // Small images are enlarged to fill their tiles.
        setScaleFactorOfTile(i, getFitFactorOfTile(i), true);
    }
}

void NSViewMPR::synchronizeFieldOfView()
{
    synchronizeFieldOfViewOfTile(m_nActiveTile);
}

void NSViewMPR::setShowAllLocalizerLines(bool b)
{
    m_bShowAllLocalizerLines = b;
    update();
}

// Hiding the lines also disables dragging them, because mousePressEvent tests this flag before it
// tries to grab the centre.
void NSViewMPR::setDrawCrossReferenceLines(bool b)
{
    m_bDrawCrossReferenceLines = b;
    update();
}

// Not a plain query: HasCurrentImage makes a deferred plane on the spot, so the first call after a
// step can take time. The chain stops at the first series without an image.
bool NSViewMPR::planesReady() const
{
    return HasCurrentImage(sourceSeries()) && HasCurrentImage(coronalSeries()) && HasCurrentImage(sagittalSeries());
}

// Finds the image pixel where the other two planes cross the one in this tile. In the source tile
// that is simply (sagittal frame, coronal frame). In a reformat tile one coordinate is such a
// frame number and the other is the source slice scaled from 0..n-1 to the image's extent. False,
// with x and y unset, when a plane has no image, the volume has one slice, the size is unknown or
// the tile is not one of the three.
bool NSViewMPR::crosshairCentreOfTile(unsigned int nTile, int& x, int& y) const
{
    CDicomSeries* pSource = sourceSeries();
    CDicomSeries* pCoronal = coronalSeries();
    CDicomSeries* pSagittal = sagittalSeries();
    if (!planesReady())
        return false;
    const long n = static_cast<long>(pSource->GetVolumeFrameCount());
    // A volume of one slice has no extent to place the slice in.
    if (n < 2)
        return false;
    // Active frames count from the start of the series while the volume may begin later, so the
    // start is subtracted to get a slice index from 0.
    const long start = static_cast<long>(pSource->GetVolumeStartFrame());
    const long a = pSource->GetActiveFrame();
    const long X = pSagittal->GetActiveFrame(), Y = pCoronal->GetActiveFrame();
    // An inverted reformat stacks the slices the other way round. With n = 5, start = 10 and
    // active frame 11 the index is 1, or 3 when inverted. The two reformats have separate flags,
    // hence two values.
    const long sc = pSource->IsXZInverted() ? n - 1 - (a - start) : a - start;
    const long ss = pSource->IsYZInverted() ? n - 1 - (a - start) : a - start;
    unsigned int w = 0, h = 0;
    if (!SeriesAccess::imageSizeOf(getDicomSeriesOfTile(nTile), -1, w, h))
        return false;
    const long W = static_cast<long>(w), H = static_cast<long>(h);
    const unsigned int c = sourceTile();
    if (nTile == c)
    {
        x = static_cast<int>(X);
        y = static_cast<int>(Y);
    }
    else if (nTile == c + 1)
    {
        // A rotated coronal image has the slices running along x, from right to left, and the
        // source's columns along y. With n = 5, W = 9 and sc = 1, x is (4 - 1) * 8 / 4 = 6.
        if (pSource->IsXZRotated())
        {
            x = static_cast<int>((n - 1 - sc) * (W - 1) / (n - 1));
            y = static_cast<int>(X);
        }
        else
        {
            x = static_cast<int>(X);
            // Multiplying before dividing keeps the integer arithmetic from losing the fraction:
            // sc = 1, H = 9 and n = 5 give 1 * 8 / 4 = 2, whereas 1 / 4 first would give 0.
            y = static_cast<int>(sc * (H - 1) / (n - 1));
        }
    }
    else if (nTile == c + 2)
    {
        // The sagittal series has its layouts the other way round from the coronal: here it is the
        // unrotated image that has the slices along x, mirrored, and the rotated one that has them
        // along y.
        if (pSource->IsYZRotated())
        {
            x = static_cast<int>(Y);
            y = static_cast<int>(ss * (H - 1) / (n - 1));
        }
        else
        {
            x = static_cast<int>((n - 1 - ss) * (W - 1) / (n - 1));
            y = static_cast<int>(Y);
        }
    }
    else
        return false;
    return true;
}

// Leaves x and y untouched on failure, so they may be used only after a true result.
bool NSViewMPR::imagePointOfTile(int nTile, const QPointF& point, double& x, double& y) const
{
    double p[2] = {point.x(), point.y()};
    if (!screenToImageOfTile(nTile, p, true))
        return false;
    x = p[0];
    y = p[1];
    return true;
}

// Decides whether a press grabs the crosshair. The scout tile has none, and a point in the tile
// but outside the drawn image is refused before any conversion.
bool NSViewMPR::cursorInCenter(const QPointF& point) const
{
    const int nTile = getTileOfPoint(point);
    if (nTile < 0 || (m_bImgMPRChecked && nTile == 0))
        return false;
    const CTile* pTile = getTile(static_cast<unsigned int>(nTile));
    const CRect& dest = pTile->GetDestRect();
    if (getDicomSeriesOfTile(static_cast<unsigned int>(nTile)) == nullptr || point.x() < dest.left ||
        point.x() > dest.right || point.y() < dest.top || point.y() > dest.bottom)
        return false;
    int cx, cy;
    double x, y;
    if (!crosshairCentreOfTile(static_cast<unsigned int>(nTile), cx, cy) || !imagePointOfTile(nTile, point, x, y))
        return false;
    // The grab area is a square reaching 10 pixels each way, counted in image pixels, so on screen
    // it grows and shrinks with the zoom. With cx = 100, an x of 110.9 truncates to 110 and hits;
    // 111 misses.
    return std::abs(static_cast<int>(x) - cx) < 11 && std::abs(static_cast<int>(y) - cy) < 11;
}

// Makes the planes pass through an image point of one tile by setting the active frames of the
// other two series; the tile's own series keeps its frame. It uses the three series unchecked, so
// the caller must have made sure that they exist, as onMoveMPRAction does.
void NSViewMPR::moveTile(int nTile, double x, double y)
{
    CDicomSeries* pSource = sourceSeries();
    CDicomSeries* pCoronal = coronalSeries();
    CDicomSeries* pSagittal = sagittalSeries();
    const unsigned long n = pSource->GetVolumeFrameCount();
    const unsigned long start = pSource->GetVolumeStartFrame(), end = pSource->GetVolumeEndFrame();
    unsigned int w = 0, h = 0;
    SeriesAccess::imageSizeOf(getDicomSeriesOfTile(static_cast<unsigned int>(nTile)), -1, w, h);
    const double W = w, H = h;
    // The source's slice from a position u along an extent of D pixels.
    const auto moveSlice = [&](double u, double D, bool bInverted)
    {
        // An extent of one pixel would divide by zero, and n is unsigned, so n - 1 would wrap
        // around for an empty volume.
        if (D < 2 || n < 1)
            return;
        // Scales a pixel position to a frame and truncates. With start = 10, n = 5 and D = 9, u =
        // 2 gives 10 + 4 * 2 / 8 = 11, and u = 3 (11.5) gives 11 too. When inverted with end = 14,
        // frame 11 becomes 10 + 14 - 11 = 13.
        const long v = static_cast<long>(static_cast<double>(start) + static_cast<double>(n - 1) * u / (D - 1));
        const long nFrame = bInverted ? static_cast<long>(start + end) - v : v;
        if (nFrame >= 0)
            pSource->SetActiveFrame(static_cast<unsigned long>(nFrame));
    };
    const int c = static_cast<int>(sourceTile());
    if (nTile == c)
    {
        pCoronal->SetActiveFrame(static_cast<unsigned long>(y));
        pSagittal->SetActiveFrame(static_cast<unsigned long>(x));
    }
    else if (nTile == c + 1)
    {
        const bool bRotated = pSource->IsXZRotated();
        pSagittal->SetActiveFrame(static_cast<unsigned long>(bRotated ? y : x));
        if (bRotated)
            moveSlice(W - 1 - x, W, pSource->IsXZInverted());
        else
            moveSlice(y, H, pSource->IsXZInverted());
    }
    else if (nTile == c + 2)
    {
        const bool bRotated = pSource->IsYZRotated();
        pCoronal->SetActiveFrame(static_cast<unsigned long>(bRotated ? x : y));
        if (bRotated)
            moveSlice(y, H, pSource->IsYZInverted());
        else
            moveSlice(W - 1 - x, W, pSource->IsYZInverted());
    }
    update();
}

// One step of a crosshair drag: kind 0 starts it, 1 continues it and 2 ends it. A start takes
// effect only near the centre, and the later kinds only in the tile where the drag started.
void NSViewMPR::onMoveMPRAction(int nKind, const QPointF& point)
{
    const int nTile = getTileOfPoint(point);
    if (nTile < 0 || sourceSeries() == nullptr || !HasCurrentImage(coronalSeries()) ||
        !HasCurrentImage(sagittalSeries()))
        return;
    double x, y;
    if (!imagePointOfTile(nTile, point, x, y))
        return;
    const int c = static_cast<int>(sourceTile());
    // There is one flag for each draggable tile, so the flag that is set remembers where the drag
    // began. The scout has no flag and is refused.
    bool* flag = nTile == c ? &m_bMoveMPRZ : nTile == c + 1 ? &m_bMoveMPRY : nTile == c + 2 ? &m_bMoveMPRX : nullptr;
    if (flag == nullptr)
        return;
    if (nKind == 0)
    {
        if (!cursorInCenter(point))
            return;
        *flag = true;
    }
    else
    {
        // A drag that leaves the tile it started in stops moving the planes until it comes back.
        if (!*flag)
            return;
        // The flag is cleared before the last move, but moveTile still runs, so the planes end up
        // at the point of release.
        if (nKind == 2)
            *flag = false;
    }
    moveTile(nTile, x, y);
}

// Computes the lines in view coordinates without painting them. The source tile gets two lines, a
// reformat tile only the one of the other reformat, with a square marking the current source slice
// on it. Empty when lines are switched off or there is no centre to draw through.
std::vector<NSViewMPR::CrossLine> NSViewMPR::crossReferenceLinesOfTile(unsigned int nTile) const
{
    std::vector<CrossLine> lines;
    int cx, cy;
    if (!m_bDrawCrossReferenceLines || getTile(nTile) == nullptr || !crosshairCentreOfTile(nTile, cx, cy))
        return lines;
    CDicomSeries* pSource = sourceSeries();
    unsigned int w = 0, h = 0;
    SeriesAccess::imageSizeOf(getDicomSeriesOfTile(nTile), -1, w, h);
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    // Going through the tile's own conversion makes the lines follow its zoom and scroll.
    const auto toView = [&](int x, int y)
    {
        double p[2] = {static_cast<double>(x), static_cast<double>(y)};
        imageToScreenOfTile(static_cast<int>(nTile), p);
        return QPointF(p[0], p[1]);
    };
    // A line along a row or a column of the image through the centre.
    const auto row = [&](const QColor& colour, bool bSquare) {
        lines.push_back({toView(0, cy), toView(cx, cy), toView(W - 1, cy), colour, bSquare});
    };
    const auto column = [&](const QColor& colour, bool bSquare) {
        lines.push_back({toView(cx, 0), toView(cx, cy), toView(cx, H - 1), colour, bSquare});
    };
    const unsigned int c = sourceTile();
    if (nTile == c)
    {
        // The row's y is the coronal frame number and the column's x the sagittal one, which is
        // why the row takes the coronal colour.
        row(kCoronalGreen, false);
        column(kSagittalTeal, false);
    }
    else if (nTile == c + 1)
    {
        if (pSource->IsXZRotated())
            row(kSagittalTeal, true);
        else
            column(kSagittalTeal, true);
    }
    else if (nTile == c + 2)
    {
        if (pSource->IsYZRotated())
            column(kCoronalGreen, true);
        else
            row(kCoronalGreen, true);
    }
    return lines;
}

void NSViewMPR::drawCrossReferenceLinesOnTile(QPainter& painter, unsigned int nTile)
{
    const CRect& dest = getTile(nTile)->GetDestRect();
    for (const CrossLine& line : crossReferenceLinesOfTile(nTile))
    {
        painter.setPen(QPen(line.colour, 2));
        if (line.bSquare)
            painter.fillRect(QRectF(line.centre.x() - 3, line.centre.y() - 3, 7, 7), line.colour);
        // A gap around the centre leaves the crossing itself visible.
        const bool bAlongX = std::fabs(line.end.x() - line.start.x()) > std::fabs(line.end.y() - line.start.y());
        // The gap is measured in view pixels, so it stays the same size at any zoom.
        QPointF gapStart = line.centre + (bAlongX ? QPointF(-10, 0) : QPointF(0, -10));
        QPointF gapEnd = line.centre + (bAlongX ? QPointF(10, 0) : QPointF(0, 10));
        // Near an edge the gap could reach past the image. With dest.left = 0 and the centre at x
        // = 5, the gap would start at -5 and is pulled back to 0.
        ClampIntoPlaneTile(gapStart, dest);
        ClampIntoPlaneTile(gapEnd, dest);
        painter.drawLine(line.start, gapStart);
        painter.drawLine(gapEnd, line.end);
    }
}

// Computes where source slices cut the scout, in view coordinates of tile 0. The active slice is
// added after all others, and drawAllScoutLines depends on that order. Empty outside the four-tile
// arrangement, without the files to read positions from, or when scout and slice have the same
// orientation.
std::vector<QLineF> NSViewMPR::scoutLines() const
{
    std::vector<QLineF> lines;
    CDicomSeries* pSource = sourceSeries();
    CDicomSeries* pScout = pSource != nullptr ? pSource->GetScoutSeries() : nullptr;
    CDicomFrame* pActive = pSource != nullptr ? pSource->GetFrame() : nullptr;
    if (!m_bImgMPRChecked || getTile(0) == nullptr || pScout == nullptr || pScout->GetDicomFile() == nullptr ||
        pActive == nullptr || pSource->GetDicomFile() == nullptr)
        return lines;
    // Slices parallel to the scout cut it nowhere.
    CStringA scoutLabels[4], sourceLabels[4];
    pScout->GetDicomFile()->GetImageOrientation(0, scoutLabels);
    pSource->GetDicomFile()->GetImageOrientation(static_cast<unsigned long>(std::max(0, pActive->GetFrameNumber())),
                                                 sourceLabels);
    if (std::equal(scoutLabels, scoutLabels + 4, sourceLabels))
        return lines;
    LocalizerSource scout;
    if (!ReadLocalizerSource(pScout->GetDicomFile(), 0, true, scout))
        return lines;
    // Returns -1 when the slice's position cannot be read, 0 when it does not cross the scout and
    // 1 with the line filled in.
    const auto lineOf = [&](CDicomFile* pFile, QLineF& line)
    {
        LocalizerSource slice;
        int x1, y1, x2, y2;
        if (!ReadLocalizerSource(pFile, 0, true, slice))
            return -1;
        if (!LocalizerSegment(scout, slice, x1, y1, x2, y2))
            return 0;
        double p1[2] = {static_cast<double>(x1), static_cast<double>(y1)};
        double p2[2] = {static_cast<double>(x2), static_cast<double>(y2)};
        imageToScreenOfTile(0, p1);
        imageToScreenOfTile(0, p2);
        line = QLineF(p1[0], p1[1], p2[0], p2[1]);
        return 1;
    };
    if (m_bShowAllLocalizerLines)
    {
        const unsigned long start = pSource->GetVolumeStartFrame();
        for (unsigned long f = 0; f < pSource->GetVolumeFrameCount(); ++f)
        {
            CDicomFile* pFile = pSource->GetDicomFileFromFrame(start + f);
            if (pFile == nullptr)
                continue;
            QLineF line;
            // An unreadable position ends the search through the volume, while a slice that misses
            // the scout or has no file is just skipped.
            const int nResult = lineOf(pFile, line);
            if (nResult < 0)
                break;
            if (nResult > 0)
                lines.push_back(line);
        }
    }
    QLineF active;
    if (lineOf(pSource->GetDicomFileFromFrame(static_cast<unsigned long>(pSource->GetActiveFrame())), active) > 0)
        lines.push_back(active);
    return lines;
}

void NSViewMPR::drawAllScoutLines(QPainter& painter)
{
    const std::vector<QLineF> lines = scoutLines();
    if (lines.empty())
        return;
    painter.save();
    painter.setClipRect(PlaneQRect(getTile(0)->GetTileRect()));
    painter.setPen(QPen(kPlaneScoutGreen, 0.5));
    // Writing i + 1 < size() leaves out the last line, which is drawn separately below.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        painter.drawLine(lines[i]);
    // The active slice's line comes last, over the others.
    painter.setPen(QPen(kScoutCyan, 1.5));
    painter.drawLine(lines.back());
    painter.restore();
}

void NSViewMPR::onDrawPaneN1xN2(QPainter& painter)
{
    CDicomSeries* pSource = sourceSeries();
    QString title = pSource != nullptr ? QString("MPR Window - %1").arg(SeriesAccess::patientNameOf(pSource))
                                       : QString("Multiplanar Reconstruction Window");
    // What the planes left out or why there are none, in the user's sight.
    const QString notice =
        pSource != nullptr ? QString::fromUtf8(static_cast<const char*>(pSource->GetReformatNotice())) : QString();
    // With a coronal series present the notice goes into the title; if the planes are unavailable
    // it is written into their tiles instead.
    if (!notice.isEmpty() && pSource->GetXZSeries() != nullptr)
        title += QString(" (%1)").arg(notice);
    m_bImgTilesChecked = m_bImgMPRChecked;
    // Each paint asks for this, which is how making planes resumes after the view was hidden or
    // the series changed. It only schedules work, so painting is not held up.
    makeWaitingPlanesLater();
    drawHeaderBar(painter, title);
    for (unsigned int i = 0; i < getTilesCount(); ++i)
        drawTileBorder(painter, getTile(i), kPlaneTileBlue);
    const bool bUnavailable = planesUnavailable();
    for (unsigned int i = 0; i < getTilesCount(); ++i)
    {
        const CTile* pTile = getTile(i);
        CDicomSeries* pSeries = getDicomSeriesOfTile(i);
        const int nFrame = getFrameOfTile(i);
        // Only the two reformat tiles carry the message; the source and the scout are still drawn
        // as usual.
        if (bUnavailable && (i == sourceTile() + 1 || i == sourceTile() + 2))
        {
            painter.save();
            painter.setPen(Qt::white);
            painter.drawText(PlaneQRect(pTile->GetImageAreaRect()), Qt::AlignCenter | Qt::TextWordWrap,
                             notice.isEmpty() ? QString::fromUtf8(kPlanesUnavailable)
                                              : QString::fromUtf8(kPlanesUnavailable) + "\n" + notice);
            painter.restore();
            continue;
        }
        if (pSeries == nullptr || nFrame < 0 || static_cast<unsigned long>(nFrame) >= pSeries->GetFrameCount())
            continue;
        // Drawn over the blue border from the loop above, so that the active tile stands out in
        // magenta.
        if (getTilesCount() >= 2)
            drawTileBorder(painter, pTile, static_cast<int>(i) == m_nActiveTile ? QColor(Qt::magenta) : kPlaneTileBlue);
        // The image and the crosshair each get their own clip, restored before the overlays, so
        // that the overlays are not cut to the image area by it.
        painter.save();
        painter.setClipRect(PlaneQRect(pTile->GetImageAreaRect()));
        drawImageOnTile(painter, i, nFrame);
        painter.restore();
        drawOverlaysOnTile(painter, i, nFrame);
        if (m_bImgMPRChecked && i == 0)
            drawAllScoutLines(painter);
        painter.save();
        painter.setClipRect(PlaneQRect(pTile->GetImageAreaRect()));
        drawCrossReferenceLinesOnTile(painter, i);
        painter.restore();
    }
}

// The active tile moves with the source, from index 0 to 1 when the scout takes the first place.
// The mode and layout are set before onSeriesChanged, which looks up each tile's series and refits
// it to its new size.
void NSViewMPR::setArrangement(bool bFourTiles)
{
    m_bImgMPRChecked = bFourTiles;
    if (bFourTiles)
    {
        setTilesLayoutWithRows(2, 2, 1);
        m_nActiveTile = 1;
    }
    else
    {
        setTilesLayoutWithRows(1, 3, 1);
        m_nActiveTile = 0;
    }
    UserDefaults::SetInteger("MPR Mode", bFourTiles ? 1 : 0);
    onSeriesChanged(true);
    update();
}

void NSViewMPR::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    // The layout button is handled before the base class sees the press: here it switches between
    // the two arrangements.
    if (event->button() == Qt::LeftButton && rectTiles.contains(p))
    {
        setArrangement(!m_bImgMPRChecked);
        return;
    }
    if (event->button() != Qt::LeftButton || rectClose.contains(p))
    {
        NSViewFrames::mousePressEvent(event);
        return;
    }
    const int nTile = getTileOfPoint(p);
    CDicomSeries* pSeries = nTile >= 0 ? getDicomSeriesOfTile(static_cast<unsigned int>(nTile)) : nullptr;
    AppDelegate* pDelegate = AppDelegate::shared();
    if (pDelegate == nullptr || pDelegate->getDocument() == nullptr || !HasCurrentImage(pSeries))
        return;
    m_nActiveTile = nTile;
    // The delegate is told after the active tile is set and before a drag can move any plane.
    pDelegate->onMPRTileChanged();
    if (m_bDrawCrossReferenceLines && cursorInCenter(p))
        onMoveMPRAction(0, p);
    update();
    // A press that moves the planes is not also a tool gesture.
    if (!(m_bMoveMPRX || m_bMoveMPRY || m_bMoveMPRZ))
        NSViewFrames::mousePressEvent(event);
}

void NSViewMPR::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && (m_bMoveMPRX || m_bMoveMPRY || m_bMoveMPRZ))
    {
        onMoveMPRAction(1, event->position());
        return;
    }
    NSViewFrames::mouseMoveEvent(event);
}

// Ends a drag wherever the button comes up. onMoveMPRAction clears the flag only in the tile the
// drag started in, so all three are cleared here; otherwise a release elsewhere would leave the
// planes following the next drag.
void NSViewMPR::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (m_bMoveMPRX || m_bMoveMPRY || m_bMoveMPRZ))
        onMoveMPRAction(2, event->position());
    m_bMoveMPRX = m_bMoveMPRY = m_bMoveMPRZ = false;
    NSViewFrames::mouseReleaseEvent(event);
}

// Steps the active tile's series, not the one under the pointer. Only the sign of the vertical
// delta counts, so +120 and +360 each make one request for the previous image; a purely horizontal
// scroll does nothing.
void NSViewMPR::wheelEvent(QWheelEvent* event)
{
    const int nDelta = event->angleDelta().y();
    CDicomSeries* pSeries =
        m_nActiveTile >= 0 ? getDicomSeriesOfTile(static_cast<unsigned int>(m_nActiveTile)) : nullptr;
    AppDelegate* pDelegate = AppDelegate::shared();
    if (pSeries == nullptr || nDelta == 0 || pDelegate == nullptr)
        return;
    if (nDelta > 0)
        pDelegate->onSeriesPreviousImage(pSeries);
    else
        pDelegate->onSeriesNextImage(pSeries);
    update();
}

void NSViewMPR::makeWaitingPlanesLater()
{
    CDicomSeries* pSource = sourceSeries();
    if (m_bMakingPlanes || pSource == nullptr)
        return;
    CDicomSeries* pCoronal = pSource->GetXZSeries();
    CDicomSeries* pSagittal = pSource->GetYZSeries();
    if ((pCoronal == nullptr || pCoronal->GetWaitingPlaneCount() == 0) &&
        (pSagittal == nullptr || pSagittal->GetWaitingPlaneCount() == 0))
        return;
    // The flag means that a round is already queued, so repeated paints do not pile up timers. The
    // zero timer fires once control is back in the event loop, and having this view as its context
    // cancels it if the view is destroyed.
    m_bMakingPlanes = true;
    QTimer::singleShot(0, this, [this] { makeWaitingPlanes(); });
}

void NSViewMPR::makeWaitingPlanes()
{
    // The series is looked up afresh each round: a series closed or no longer shown has no
    // more planes made here (those it still lacks are made when shown).
    m_bMakingPlanes = false;
    CDicomSeries* pSource = sourceSeries();
    // The chain simply stops here, with the flag already cleared, so that the next paint can start
    // it again.
    if (pSource == nullptr || isHidden())
        return;
    // A blocking run (a series operation on a worker, a modal window) holds the timers: the
    // planes wait with them, since a worker may be changing the series and its planes.
    if (PlatformRunLoop::BlockingRunDepth() > 0)
    {
        // The flag is set again while waiting, so a paint in the meantime does not queue a second
        // chain next to this one.
        m_bMakingPlanes = true;
        QTimer::singleShot(kHeldRoundMilliseconds, this, [this] { makeWaitingPlanes(); });
        return;
    }
    // A round runs between two events: a few planes while input comes, and, once none has come
    // for some rounds, a block on every core.
    const bool idle = !m_bInputSeen && m_nQuietRounds >= kQuietRounds;
    // The idle choice above uses the count before this update. If kQuietRounds were 3 and the
    // count 0, three rounds without input would bring it to 3 and the fourth would be the first
    // idle one; any input starts the count over.
    m_nQuietRounds = m_bInputSeen ? 0 : m_nQuietRounds + 1;
    m_bInputSeen = false;
    // A positive result queues the next round; otherwise the chain ends until a paint finds
    // waiting planes.
    if (pSource->MakeWaitingPlanes(idle) > 0)
    {
        m_bMakingPlanes = true;
        QTimer::singleShot(0, this, [this] { makeWaitingPlanes(); });
    }
}

// Tells "cannot be shown" from "not there yet": a missing plane counts as unavailable only when no
// decode is running. Without a source it is false, so no message appears in an empty view.
bool NSViewMPR::planesUnavailable() const
{
    CDicomSeries* pSource = sourceSeries();
    if (pSource == nullptr || (pSource->GetXZSeries() != nullptr && pSource->GetYZSeries() != nullptr))
        return false;
    // Planes are built once the decode of the slices has ended.
    DICOMSeries* series = SeriesAccess::applicationSeriesOf(pSource);
    return series == nullptr || !series->isDecoding();
}

// Builds both reformats and returns true only if both exist at the end. Series of an unsuitable
// modality or with fewer than two frames are refused, and existing planes are kept unless a
// rebuild is asked for. False can also mean that a decode is still running, so it is not a final
// answer.
bool NSViewMPR::prepareReformattedSeries(DICOMSeries* series, bool bRebuild)
{
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr || !pSeries->IsReformattableModality() || pSeries->GetFrameCount() <= 1)
        return false;
    if (!bRebuild && pSeries->GetXZSeries() != nullptr && pSeries->GetYZSeries() != nullptr)
        return true;
    // The planes need every slice's pixels; a decode under way owns the series until it ends,
    // and its end asks for the planes again. The slices are then decoded here on all cores,
    // without the display images that a decode for showing them would make of every one.
    if (series->isDecoding())
        return false;
    // Has to come before the planes are prepared, as they are cut from the pixels of every slice.
    pSeries->DecodeAllFrames();
    // The planes the tiles show are made now; the others once the view is drawn, a round at a
    // time between events, or at once when a tile steps to one.
    pSeries->PrepareCoronalAndSagittalSeries(bRebuild);
    return pSeries->GetXZSeries() != nullptr && pSeries->GetYZSeries() != nullptr;
}
