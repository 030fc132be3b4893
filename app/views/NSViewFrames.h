#pragma once

// The frames view: the frames of the document's active series in a grid of tiles, one frame a
// tile from the first visible frame on, under a 22-pixel header bar with the tile-layout and
// close buttons.

#include "CWinLayout.h"
#include "FramesMouse.h"
#include "FramesOverlays.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class AppDelegate;
class CDicomSeries;
class DICOMDocument;

class NSViewFrames : public QWidget, public FramesToolState
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 22;
    // The drag type of series carried from the thumbnail pane: the series ID as ASCII decimal.
    static const char* const kSeriesDragType;
    // The series ID of a drag's payload: blanks, an optional sign, the digits up to the first
    // other character; 0 without digits.
    static long long seriesIDOfDragData(const QByteArray& data);

    explicit NSViewFrames(QWidget* parent = nullptr);
    ~NSViewFrames() override;

    void awakeFromNib();

    // Tiles and what they show.
    virtual CDicomSeries* getDicomSeriesOfTile(unsigned int nTile) const;
    virtual int getFrameOfTile(unsigned int nTile) const;
    virtual int getActiveTile() const;
    long long getSeriesIDOfTile(unsigned int nTile) const;
    bool hasManyFrames(unsigned int nTile) const;
    CTile* getTile(unsigned int nTile) const { return clViewMode.GetTile(nTile); }
    unsigned int getTilesCount() const { return clViewMode.GetTileCount(); }
    void setFirstVisibleFrame(unsigned int n) { clViewMode.SetFirstVisible(n); }
    unsigned int getFirstVisibleFrame() const { return clViewMode.GetFirstVisible(); }
    int getTileOfPoint(const QPointF& point) const;
    DICOMDocument* getDocument() const;
    CMode& layout() { return clViewMode; }

    // Layout and sizes.
    virtual void setTilesLayoutWithRows(unsigned int nRows, unsigned int nColumns, unsigned int nFirstSize);
    void getTilesLayoutWithRows(unsigned int& nRows, unsigned int& nColumns, unsigned int& nFirstSize) const;
    void calculateRulerWidth(int& nWidth, int& nHeight) const;
    // The ruler bands of a tile rectangle; empty for a hidden ruler.
    CRect getHorizontalRulerRect(const CRect& rcTile) const;
    CRect getVerticalRulerRect(const CRect& rcTile) const;
    void calculateTileSizes(bool bRedraw);
    void calculateTileSizesAndScales(bool bRedraw);
    void setImageSizes();

    // Zoom, fit and scroll.
    double getFitFactorOfTile(unsigned int nTile) const;
    double getScaleFactorOfTile(unsigned int nTile) const;
    void setScaleFactorOfTile(unsigned int nTile, double dScale, bool bRedraw);
    void zoomActualSize();
    void zoomIn();
    void zoomOut();
    void fitOnScreen();
    void fitWidth();
    void fitHeight();
    void fitAllOnScreen();
    void scrollToPosition(unsigned int nTile, int dx, int dy);
    void centerPoint(double px, double py, unsigned int nTile);

    // Coordinates: view points to image pixels of a tile's frame and back.
    bool screenToImageOfTile(int nTile, double point[2], bool bChangeAspect) const;
    void imageToScreenOfTile(int nTile, double point[2]) const;

    virtual void onSeriesChanged(bool bRefit);
    void onToolChanged();
    void startTimer();
    void stopTimer();
    void selectionTimer();
    bool isSelectionTimerRunning() const { return timerIsOn; }
    // What the mouse tools keep, as the overlays read it.
    OverlayToolState& toolState() { return clToolState; }
    // The mouse dispatch and the tool actions.
    FramesMouse& mouse() { return *m_pMouse; }

    // The image a tile shows: the frame's display image, or an icon; null when nothing.
    virtual QImage getImageOfTile(unsigned int nTile, int nFrame) const;
    // The picture a tile shows for a frame without an image.
    const QImage& stopImage() const { return imageStop; }
    // True when every tile that has a frame to show has its image (none waits for decoding).
    bool tilesShowTheirFrames() const;
    // Where a tile draws its image (view coordinates) and which part of the image (pixel rows
    // counted from the top); false when the tile shows no frame.
    bool imageRectsOfTile(unsigned int nTile, QRect& dest, QRect& source) const;

    // The delegate's ruler and grid switches are read when drawing.
    QRectF rectTiles;
    QRectF rectClose;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    virtual void onDrawPaneN1xN2(class QPainter& painter);
    // The header bar with its title and the tile-layout and close buttons.
    void drawHeaderBar(class QPainter& painter, const QString& title);
    // The 2-pixel border in a tile's margin.
    static void drawTileBorder(class QPainter& painter, const CTile* pTile, const QColor& colour);
    // The tile-layout button's choice: the frames view keeps it as the frames layout.
    virtual void applyChosenLayout(unsigned int nRows, unsigned int nColumns);
    // The frame's image in the tile's destination, each view pixel showing the image pixel that
    // the tile's conversions pick there.
    void drawImageOnTile(class QPainter& painter, unsigned int nTile, int nFrame);
    void drawWindowRectangle(class QPainter& painter, int nPhase);
    // The view rulers in the bands at the left and top of a tile, counting pixels, millimetres
    // or centimetres from the image's first column and row; red before it, black from it on.
    void drawRulersOnTile(class QPainter& painter, unsigned int nTile);
    // The selection being drawn (polygon, circle, ellipse, free hand) over one tile, inside its
    // clip, so that a shape spanning tiles shows in each of them.
    void drawSelectionInProgress(class QPainter& painter) const;
    // The measurement grid over a tile's image: a line every ten ruler steps and one at the half.
    void drawGridOfTile(class QPainter& painter, unsigned int nTile);
    // The font of the ruler labels, which also sets the bands' thickness.
    static QFont rulerFont();
    // The text an empty viewer shows: how to open a study and where the database is set up.
    static QString emptyHint();
    // Corner texts, ruler, selections, annotations and measurements over one tile's image.
    void drawOverlaysOnTile(class QPainter& painter, unsigned int nTile, int nFrame);
    void showTileChooser();
    double PixelRatioOfTile(unsigned int nTile, bool& bHasFile) const;
    // The header buttons' pictures and the icons of the views.
    void loadViewImages();
    // The stop picture's size, 512 for a dimension it lacks.
    void stopImageSize(unsigned int& w, unsigned int& h) const;
    // The stored layout of a view ("FramesView", "SeriesView"): the user's own when it has
    // defined one, as stored (0 when absent).
    static void storedLayout(const std::string& view, long long& nRows, long long& nColumns);
    // Every other tile takes tile nActive's zoom relative to its own fit, and the same visible
    // part when its image has the same size.
    void synchronizeFieldOfViewOfTile(int nActive);

    CMode clViewMode;
    bool bIsResizing = false;
    QImage m_imgTilesChecked, m_imgTilesUnchecked, m_imgCloseChecked, m_imgCloseUnchecked;
    QImage imageStop, imageSR, imagePDF;
    OverlayToolState clToolState;
    // Copies the mouse tools' state into what the overlays read.
    void syncOverlayToolState();

private:
    friend class FramesMouse;
    std::unique_ptr<FramesMouse> m_pMouse;
};
