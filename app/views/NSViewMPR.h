#pragma once

// The multiplanar reconstruction view: the document's active series (the source) beside the
// coronal and sagittal series reformatted from its volume, and in the four-tile arrangement its
// scout first. Crosshair lines show where the other planes cut each plane; dragging a
// crosshair centre moves the planes; the scout shows where the slices lie.

#include "NSViewFrames.h"

#include <QColor>
#include <QLineF>

#include <vector>

class DICOMSeries;

class NSViewMPR : public NSViewFrames
{
    Q_OBJECT
public:
    explicit NSViewMPR(QWidget* parent = nullptr);

    void awakeFromNib();

    CDicomSeries* getDicomSeriesOfTile(unsigned int nTile) const override;
    int getFrameOfTile(unsigned int nTile) const override;
    int getActiveTile() const override { return m_nActiveTile; }
    QImage getImageOfTile(unsigned int nTile, int nFrame) const override;
    void onSeriesChanged(bool bRefit) override;
    void synchronizeFieldOfView();

    void setShowAllLocalizerLines(bool b);
    bool getShowAllLocalizerLines() const { return m_bShowAllLocalizerLines; }
    void setDrawCrossReferenceLines(bool b);
    bool getDrawCrossReferenceLines() const { return m_bDrawCrossReferenceLines; }
    bool isFourTileArrangement() const { return m_bImgMPRChecked; }
    // The source tile: 0 in the three-tile arrangement, 1 in the four-tile one.
    unsigned int sourceTile() const { return m_bImgMPRChecked ? 1u : 0u; }

    // The crosshair centre of a tile in its image's pixels; false when the tile has none.
    bool crosshairCentreOfTile(unsigned int nTile, int& x, int& y) const;
    bool cursorInCenter(const QPointF& point) const;
    // 0 press, 1 drag, 2 release.
    void onMoveMPRAction(int nKind, const QPointF& point);

    // What the crosshair pass draws on a tile: each line from its start over the centre to its
    // end, in view coordinates.
    struct CrossLine
    {
        QPointF start, centre, end;
        QColor colour;
        bool bSquare = false;
    };
    std::vector<CrossLine> crossReferenceLinesOfTile(unsigned int nTile) const;
    // The scout lines on tile 0 (four-tile arrangement): every slice's when all are shown, then
    // the active slice's last; empty when none is drawn.
    std::vector<QLineF> scoutLines() const;

    // Builds the coronal and sagittal series of a series the framework reformats when they are
    // missing (or always, with rebuild). False when there are none to show yet: while a series
    // is decoding, the build is tried again when that decode has ended; the slices are then
    // decoded for the planes alone, without a display image of each. Of the planes' images only
    // those the tiles show are made here: once the view has been drawn, the others follow a
    // round at a time from the event loop while the view shows the series.
    static bool prepareReformattedSeries(DICOMSeries* series, bool bRebuild);
    // The source is shown, its slices are all there, and still it has no planes: the plane
    // tiles say so instead of staying black.
    bool planesUnavailable() const;
    static const char* const kPlanesUnavailable;

protected:
    void onDrawPaneN1xN2(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    CDicomSeries* sourceSeries() const;
    CDicomSeries* coronalSeries() const;
    CDicomSeries* sagittalSeries() const;
    bool planesReady() const;
    bool imagePointOfTile(int nTile, const QPointF& point, double& x, double& y) const;
    void moveTile(int nTile, double x, double y);
    void drawCrossReferenceLinesOnTile(QPainter& painter, unsigned int nTile);
    void drawAllScoutLines(QPainter& painter);
    void setArrangement(bool bFourTiles);
    void makeWaitingPlanesLater();
    void makeWaitingPlanes();
    // Notes input to any window: the rounds of planes then stay short.
    bool eventFilter(QObject* watched, QEvent* event) override;

    int m_nActiveTile = -1;
    bool m_bShowAllLocalizerLines = false;
    bool m_bDrawCrossReferenceLines = true;
    bool m_bDragSeries = false;
    bool m_bMoveMPRZ = false;
    bool m_bMoveMPRY = false;
    bool m_bMoveMPRX = false;
    bool m_bImgMPRChecked = false;
    bool m_bMakingPlanes = false;
    // Input came since the last round, and the rounds since the last input.
    static constexpr unsigned kQuietRounds = 8;
    // How often a round held by a blocking run looks again.
    static constexpr int kHeldRoundMilliseconds = 20;
    bool m_bInputSeen = false;
    unsigned m_nQuietRounds = 0;
    QPointF m_ptDrag;
};
