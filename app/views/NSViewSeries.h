#pragma once

// The series view: a frames view whose tiles each show a series of their own (its active frame,
// or a locked one) instead of consecutive frames of the active series. Series come in by
// drops from the thumbnail strip, the opening commands and the context menu; a full grid grows
// by a row or a column. Tiles whose series cut the active image's plane show the cross-reference
// line of that image.

#include "NSViewFrames.h"

#include <cstdint>
#include <vector>

class DICOMSeries;
class QAction;
class QMenu;

struct CTileContents
{
    bool m_bOccupied = false;
    uint64_t m_nSeriesID = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    bool m_bLocked = false;
    int64_t m_nLockedFrame = 0;
};

class NSViewSeries : public NSViewFrames
{
    Q_OBJECT
public:
    explicit NSViewSeries(QWidget* parent = nullptr);

    void awakeFromNib();

    CDicomSeries* getDicomSeriesOfTile(unsigned int nTile) const override;
    CDicomSeries* getDicomSeriesOfID(uint64_t nID) const;
    int getDicomSeriesTile(const CDicomSeries* pSeries) const;
    int getFrameOfTile(unsigned int nTile) const override;
    int getActiveTile() const override { return m_nActiveTile; }
    void setTemporaryActiveTile(int nTile);
    int getTemporaryActiveTile() const { return m_nTempActiveTile; }
    const std::vector<CTileContents>& tileContents() const { return m_vcTileContents; }
    // The frame a tile draws: its locked frame, else its series' active frame; -1 without one.
    int getDrawnFrameOfTile(unsigned int nTile) const;

    void dropSeries(DICOMSeries* series, bool bRedropInNewTile);
    void dropOnPoint(int x, int y, DICOMSeries* series);
    void activateSeries(DICOMSeries* series);
    void unloadSeries(DICOMSeries* series);
    void unloadAllSeries();
    void setTilesLayoutWithRows(unsigned int nRows, unsigned int nColumns, unsigned int nFirstSize) override;
    void synchronizeFieldOfView();
    void onSeriesChanged(bool bRefit) override;

    void setSynchronizedSeriesFrames(bool b);
    void setSynchronizedSeriesLevelWindow(bool b);
    void setDrawCrossReferenceLines(bool b);
    bool getSynchronizedSeriesFrames() const { return m_bSynchronizedSeriesFrames; }
    bool getSynchronizedSeriesLevelWindow() const { return m_bSynchronizedSeriesLevelWindow; }
    bool getDrawCrossReferenceLines() const { return m_bDrawCrossReferenceLines; }

    // The cross-reference line of the active image on a tile, in view coordinates clamped to
    // the destination rectangle; false when none is drawn there.
    bool crossReferenceLineOfTile(unsigned int nTile, QPointF& a, QPointF& b) const;

    // Context menu: built for the point (view coordinates), its items validated for the
    // pointer at that point.
    QMenu* contextMenuAt(const QPointF& point);
    bool validateContextItem(QAction* item, const QPointF& pointer) const;
    void emptyTile();
    void emptyAllTiles();
    void sendSeriesToTile();
    void loadSeries();
    void closeSeries();
    void lockSeries();

    QPointF ptMenu;

protected:
    void onDrawPaneN1xN2(QPainter& painter) override;
    void applyChosenLayout(unsigned int nRows, unsigned int nColumns) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void drawLocalizerLinesOnTile(QPainter& painter, unsigned int nTile, const CRect& rcDest);
    void drawAllScoutLinesOnTile(QPainter& painter, unsigned int nTile);
    void rightMouseDown(const QPointF& point, const QPoint& globalPoint);
    // Sizes and fits a tile to its series' current image (the stop picture's size without one).
    void fitTileToSeries(unsigned int nTile, CDicomSeries* pSeries, bool bStopSize);
    void setDocumentActiveSeries(long long nID);
    int tileUnderPoint(const QPointF& point) const;
    bool isOccupied(int nTile) const;
    void emptyRecord(unsigned int nTile);

    int m_nActiveTile = -1;
    int m_nTempActiveTile = -1;
    bool m_bSynchronizedSeriesFrames = false;
    bool m_bSynchronizedSeriesLevelWindow = false;
    bool m_bDrawCrossReferenceLines = true;
    bool m_bDragIsOn = false;
    QPointF m_ptDrag;
    std::vector<CTileContents> m_vcTileContents;
    std::vector<CTileContents> m_vcTileOldContents;
    unsigned int m_nDefaultRows = 1;
    unsigned int m_nDefaultColumns = 2;
    QImage imageLock;
};
