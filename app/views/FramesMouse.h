#pragma once

// The frames view's mouse: which gesture a press starts (by button, tool, mouse options and
// modifier keys), the gestures themselves, and the tool actions that draw and edit
// annotations, measurements, regions of interest, the crop rectangle and polylines.
//
// The state the gestures carry from event to event is FramesToolState, a base of the view, so
// that the drawing pass reads it as the view's own fields. Tool actions take a phase (0 press,
// 1 move or drag, 2 release) and the view point, and answer whether they took the event.

#include "core/Geometry.h"
#include "image/MCRegion.h"
#include "series/CAnnotation.h"
#include "series/CCobbAngle.h"
#include "series/CPolyline.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CDicomFrame;
class NSMouseOption;
class CDicomSeries;
class CLine;
class CRoi;
class CTile;
class NSViewFrames;
class PlatformTimer;
class QMenu;
class QPainter;
class QMouseEvent;
class QWheelEvent;
class QAction;

struct FramesToolState
{
    FramesToolState();
    ~FramesToolState();
    FramesToolState(const FramesToolState&) = delete;
    FramesToolState& operator=(const FramesToolState&) = delete;

    // Viewing and selection gestures.
    bool bScroll = false, bLevelWindow = false, bFrameBrowser = false, bZoomWindow = false, bZoomDynamic = false;
    bool bSelRectangle = false, bSelPolygon = false, bSelCircle = false, bSelEllipse = false, bSelFreeHand = false;
    bool bLColorProbe = false;
    // Drawings that stay open across clicks, and the move and edit gestures.
    bool bArrow = false, bMeasureDistance = false, bMeasureAngle = false, bMeasureCobbAngle = false, bPolyline = false;
    bool bEraser = false, bMoveAnnotation = false, bMoveArrowPoint = false, bMoveDistancePoint = false;
    bool bMoveAnglePoint = false, bMoveCobbAnglePoint = false, bMoveCobbAngleText = false;
    bool bMovePolylinePoint = false, bMovePolylineText = false, bMoveROIText = false;
    bool bROITool = false, bRectROITool = false, bChangeROITool = false, bMoveROITool = false;
    bool bCreateCrop = false, bMoveCrop = false, bChangeCrop = false;
    // The header's two buttons while pressed.
    bool m_bImgTilesChecked = false, m_bImgCloseChecked = false;
    // Mouse movements between clicks are wanted (a multi-click drawing, or hover feedback).
    bool trackingArea = false;
    bool timerIsOn = false;
    int nStartPos = 0;

    uint8_t nStep = 0;
    // 0 no modifier, 1 Control, 2 Shift, 3 both.
    uint8_t nKeyState = 0;
    int nRectPos = 0;
    int nChangedPoint = -1;
    int nAnnoOffsetX = 0, nAnnoOffsetY = 0;
    int nKeepWinCenter = 0, nKeepWinWidth = 0;

    // View coordinates, except ptFirst, ptSecond and ptThird, which mostly hold image points.
    QPointF ptStart, ptEnd, ptFirst, ptSecond, ptThird, ptGlobal, ptMenu;
    // Where the last left press was: a release far from it ends a drag.
    QPointF ptPress;
    // The series an open arrow, distance or angle is drawn on (compared, never followed: the
    // series may have gone), with its ID.
    const CDicomSeries* pDrawingSeries = nullptr;
    unsigned long nDrawingSeriesID = 0;
    CRect rectWindow, rcSel;
    CRect rcPrevRect{-1, -1, -1, -1}, rcROITool, rcPrevROITool;

    MCRegion clRegion;
    CCobbAngle clCobbAngle;
    CPolyline clPolyline;
    // The annotation being drawn (the view's own while an arrow, distance or angle is open) or
    // being moved (its frame's).
    CAnnotation* pAnnotation = nullptr;
    CCobbAngle* pCobbAngle = nullptr;
    CPolyline* pPolyline = nullptr;
    CLine* pSelectedLine = nullptr;
    CRoi* pActiveRoi = nullptr;

protected:
    // Frees the annotation of an open drawing.
    void DropOpenDrawing();
};

class FramesMouse
{
public:
    explicit FramesMouse(NSViewFrames& view);
    ~FramesMouse();
    FramesMouse(const FramesMouse&) = delete;
    FramesMouse& operator=(const FramesMouse&) = delete;

    // --- events (the point is in view coordinates) -------------------------------------------
    void mouseDown(const QMouseEvent& event);
    void mouseDragged(const QMouseEvent& event);
    void mouseUp(const QMouseEvent& event);
    void mouseMoved(const QPointF& p);
    void rightMouseDown(const QMouseEvent& event);
    // The series view's right click: ends a polyline or polygon in progress, or shows the
    // element menu of the mark under the pointer; false when there is neither (the tile menu's turn).
    bool seriesRightMouseDown(const QMouseEvent& event);
    void rightMouseDragged(const QMouseEvent& event);
    void rightMouseUp(const QMouseEvent& event);
    void otherMouseDown(const QMouseEvent& event);
    void otherMouseDragged(const QMouseEvent& event);
    void otherMouseUp(const QMouseEvent& event);
    void scrollWheel(const QWheelEvent& event);
    // Control and Shift as they are now.
    void flagsChanged(bool bControl, bool bShift);
    // A key press: leaves the temporary tool.
    void keyDown();

    // --- tool state ------------------------------------------------------------------------------
    void onToolChanged();
    void cancelCrop();
    void startTimer();
    void stopTimer();
    void selectionTimer();
    // What is being drawn, over the tiles.
    void drawToolFeedback(QPainter& painter) const;

    // The crop command the crop tool ends in: the delegate installs what crops a series to a
    // rectangle of image pixels. Without one a crop request is only recorded.
    using CropHandler = std::function<void(CDicomSeries*, const CRect&)>;
    static void setCropHandler(CropHandler handler);
    // Shows a contextual menu at a view point and answers the chosen action, or null; tests
    // install one that chooses by title.
    using MenuPresenter = std::function<QAction*(QMenu& menu, const QPointF& at)>;
    static void setMenuPresenter(MenuPresenter presenter);

    // --- coordinates and hit tests ----------------------------------------------------------------
    void screenToImageNoTransform(int nTile, QPointF& p, bool bAspect) const;
    bool screenToImage(int nTile, QPointF& p, bool bAspect) const;
    bool screenToImageRect(int nTile, CRect& rc, bool bAspect) const;
    void imageToScreen(int nTile, QPointF& p) const;
    bool screenToUSRegion(int nTile, QPointF& p) const;
    bool setPointInsideImage(int nTile, QPointF c, QPointF& p) const;
    void setPointInsideDestinationRect(int nTile, QPointF c, QPointF& p) const;

    int cursorInsideImage(int nTile, QPointF p) const;
    bool cursorInsideUSRegion(int nTile, QPointF p) const;
    bool cursorInsideText(int nTile, QPointF p) const { return AnnotationTypeAt(nTile, p) == _MANNOTATION::TEXT; }
    bool cursorInsideArrow(int nTile, QPointF p) const { return AnnotationTypeAt(nTile, p) == _MANNOTATION::ARROW; }
    bool cursorInsideDistance(int nTile, QPointF p) const
    {
        return AnnotationTypeAt(nTile, p) == _MANNOTATION::DISTANCE;
    }
    bool cursorInsideAngle(int nTile, QPointF p) const { return AnnotationTypeAt(nTile, p) == _MANNOTATION::ANGLE; }
    bool cursorInArrowPoint(int nTile, QPointF p) const;
    bool cursorInDistancePoint(int nTile, QPointF p) const;
    bool cursorInAnglePoint(int nTile, QPointF p) const;
    bool cursorInCobbAnglePoint(int nTile, QPointF p) const;
    bool cursorInPolylinePoint(int nTile, QPointF p) const;
    bool cursorInCobbAngleText(int nTile, QPointF p) const;
    bool cursorInsidePolylineText(int nTile, QPointF p) const;
    int cursorInsideCrop(int nTile, QPointF p) const;
    int cursorInsideROITool(int nTile, QPointF p) { return RoiHandleAt(nTile, p, true); }
    int cursorInsideROICorner(int nTile, QPointF p) { return RoiHandleAt(nTile, p, false); }
    bool cursorInsideROIText(int nTile, QPointF p);
    // 0 or 1 for the first or last point of the line within 3 pixels of q, else -1.
    static int LineEndNear(const CLine* pLine, const CPoint& q);
    long long getCobbAngleOfTile(int nTile, QPointF p) const;
    CCobbAngle* getActiveCobbAngleOfTile(int nTile) const;

    // Label sizes: the measurement font at its size for the tile's image width; the Cobb angle
    // and polyline labels are scaled to the screen, the others are in image pixels.
    QSizeF getMeasurementTextSizeOfTile(int nTile, const QString& text) const;
    QSizeF getCobbAngleTextSizeOfTile(int nTile, const QString& text) const;
    QSizeF getPolylineTextSizeOfTile(int nTile, const QString& text) const;

    // --- annotations --------------------------------------------------------------------------
    CAnnotation* createTextAnnotationOnTile(int nTile, const char* text) const;
    CAnnotation* createArrowAnnotationOnTile(int nTile, QPointF a, QPointF b) const;
    CAnnotation* createDistanceAnnotationOnTile(int nTile, QPointF a, QPointF b, unsigned nRegion) const;
    CAnnotation* createAngleAnnotationOnTile(int nTile, QPointF a, QPointF b, QPointF c) const;
    CAnnotation* getAnnotationOfTile(int nTile, QPointF p) const;
    CAnnotation* getActiveAnnotationOfTile(int nTile) const;
    CAnnotation* getSelectedAnnotationOfTile(int nTile) const;
    void selectAnnotationOfTile(int nTile, QPointF p);

    void onAnnotationTextAction(int nPhase, QPointF p);
    bool onAnnotationArrowAction(int nPhase, QPointF p);
    bool onMoveAnnotationAction(int nPhase, QPointF p);
    bool onMoveArrowPointAction(int nPhase, QPointF p) { return MoveEndPoint(nPhase, p, _MANNOTATION::ARROW); }
    void onAnnotationEraseAction(int nPhase, QPointF p);

    // --- measurements -------------------------------------------------------------------------
    bool onMeasureDistanceAction(int nPhase, QPointF p);
    bool onUSMeasurementAction(int nPhase, QPointF p);
    bool onMeasureAngleAction(int nPhase, QPointF p);
    bool onMeasureCobbAngleAction(int nPhase, QPointF p);
    bool onMoveDistancePointAction(int nPhase, QPointF p) { return MoveEndPoint(nPhase, p, _MANNOTATION::DISTANCE); }
    bool onMoveAnglePointAction(int nPhase, QPointF p);
    bool onMoveCobbAnglePointAction(int nPhase, QPointF p);
    bool onMoveCobbAngleTextAction(int nPhase, QPointF p);

    // --- regions of interest and crop -----------------------------------------------------------
    void onROIToolAction(int nPhase, QPointF p);
    void onRectROIToolAction(int nPhase, QPointF p);
    bool onMoveROIToolAction(int nPhase, QPointF p);
    bool onMoveROITextAction(int nPhase, QPointF p);
    bool onEraseROIToolAction(int nPhase, QPointF p);
    void createROIOfSeries(CDicomSeries* pSeries, const CRect& rc, int nTile);
    CPoint getROITextPosOfFrame(int nFrame, int nTile, const CRect& rc) const;
    void onCropAction(int nPhase, QPointF p);
    void onCropRightAction(int nPhase, QPointF p);

    // --- polylines ------------------------------------------------------------------------------
    bool onPolylineAction(int nPhase, QPointF p);
    bool onPolylineRightAction(int nPhase, QPointF p);
    bool onMovePolylinePointAction(int nPhase, QPointF p);
    bool onMovePolylineTextAction(int nPhase, QPointF p);
    long long getPolylineOfTile(int nTile, QPointF p) const;
    CPolyline* getActivePolylineOfTile(int nTile) const;

    // --- contextual menus -----------------------------------------------------------------------
    // True when it showed an element menu.
    bool onRClickAnnotationOnPoint(QPointF p);
    void onMenuTextProperties() { EditProperties(_MANNOTATION::TEXT); }
    void onMenuTextDelete();
    void onMenuTextAddToFrameRange() { AddToFrameRange(_MANNOTATION::TEXT); }
    void onMenuArrowColor() { ShowColorPanel(false); }
    void onMenuArrowDelete() { DeleteSelected(false); }
    void onMenuArrowAddToFrameRange() { AddToFrameRange(_MANNOTATION::ARROW); }
    void onMenuMeasurementProperties() { EditProperties(_MANNOTATION::DISTANCE); }
    void onMenuMeasurementColor() { ShowColorPanel(true); }
    void onMenuMeasurementDelete() { DeleteSelected(true); }
    void onMenuMeasurementAddToFrameRange() { AddToFrameRange(_MANNOTATION::DISTANCE); }
    // The colour panel's actions; the colour packs red << 16 | green << 8 | blue.
    void changeAnnotationColor(double r, double g, double b) { ChangeColor(false, r, g, b); }
    void changeMeasurementColor(double r, double g, double b) { ChangeColor(true, r, g, b); }
    // The ultrasound region commands go to the delegate.
    void onMenuUSRegionEnableFirstRegion() { onMenuUSRegion("onMenuRegionFirstRegion:"); }
    void onMenuUSRegionEnablePreviousRegion() { onMenuUSRegion("onMenuRegionPreviousRegion:"); }
    void onMenuUSRegionEnableNextRegion() { onMenuUSRegion("onMenuRegionNextRegion:"); }
    void onMenuUSRegionEnableLastRegion() { onMenuUSRegion("onMenuRegionLastRegion:"); }
    void onMenuUSRegionSetActiveUSRegion() { onMenuUSRegion("onMenuRegionViewUSRegionDetails:"); }
    // Whether an item of these menus is enabled: the tile at ptMenu must show a series with an
    // image; the annotation commands need the selected annotation of their kind (copies on
    // other frames a series of more than one frame), the region commands an ultrasound file
    // with a region to go to.
    bool validateMenuItem(void (FramesMouse::*action)()) const;

private:
    NSViewFrames& m_view() const { return m_rView; }
    // The series shown by the tile under a point and the tile's index; the series is null when
    // there is none or it has no current image.
    int TileOf(QPointF p) const;
    CDicomSeries* SeriesOf(int nTile) const;
    // What a tool handler starts from: the tile under the point and the series it shows.
    struct TileSeries
    {
        int nTile;
        CDicomSeries* pSeries;
    };
    TileSeries SeriesAt(QPointF p) const;
    CDicomSeries* SeriesWithImage(int nTile) const;
    CDicomFrame* FrameOfTile(int nTile) const;
    CDicomFrame* ActiveFrame(CDicomSeries* pSeries) const;
    // The active frame whose shapes the drawing tool or the move tool edits; null under any
    // other tool.
    CDicomFrame* ShapeFrame(int nTile, int nDrawingTool) const;
    CTile* Tile(int nTile) const;
    void Redraw() const;
    void InstallTracking() const;
    void RemoveTracking() const;
    // Rounded image point of a view point (aspect on), false when the tile does not convert.
    bool ImagePoint(int nTile, QPointF p, CPoint& q) const;
    int AnnotationTypeAt(int nTile, QPointF p) const;
    int RoiHandleAt(int nTile, QPointF p, bool bInside);
    bool MoveEndPoint(int nPhase, QPointF p, _MANNOTATION::TYPE type);

    // Gesture starts shared by the buttons and by the tools.
    void StartLevelWindow(CDicomSeries* pSeries, QPointF p);
    void ZoomClick(int nTile, QPointF p, bool bControl);
    void StartZoomWindow(int nTile, QPointF p);
    void StartDynamicZoom(int nTile, QPointF p);
    void StartButtonGesture(int nCode, int nTile, CDicomSeries* pSeries, QPointF p, bool bControl, bool bRight);
    // The drag and release of the gestures every button shares; false when none runs.
    bool DragViewingGesture(int nTile, CDicomSeries* pSeries, QPointF p);
    bool EndViewingGesture(int nTile, CDicomSeries* pSeries, QPointF p);
    void ZoomWindow();
    void LevelWindowAt(CDicomSeries* pSeries, QPointF p, int& nCenter, int& nWidth) const;
    bool MoveChain(int nPhase, QPointF p);
    void LeftToolPress(int nTool, int nTile, CDicomSeries* pSeries, QPointF p, const QMouseEvent& event);
    bool DoubleClick(int nTool, CDicomSeries* pSeries, int nTile, QPointF p);
    void ToolDrag(int nTool, QPointF p);
    void ToolRelease(int nTool, CDicomSeries* pSeries, QPointF p);
    void EndSelection(int nTile, CDicomSeries* pSeries, QPointF p);
    void ClosePolygon(int nTile, CDicomSeries* pSeries);
    void AppendOutlinePoint(QPointF p);
    // The mouse option record of the current tool; null for tools without one.
    const NSMouseOption* MouseOption() const;

    void PlaceAngleLabel(int nTile, QPointF c, double dTheta1, double dTheta2, QPointF e2);
    void PlaceCobbLabel(int nTile, CCobbAngle& angle, bool bMoved) const;
    void PlacePolylineLabel(int nTile, const QString& text);
    QString PolylineText(CDicomSeries* pSeries, CPolyline* pPolyline) const;
    void RequestCrop(CDicomSeries* pSeries, const CRect& rc) const;
    // Phases 1 and 2 of a label drag: the label follows the mouse in image pixels until the
    // release, which clears the flag.
    bool DragLabel(int nPhase, int nTile, QPointF p, bool& bFlag, const std::function<void(int, int)>& offsetBy);
    // The click that ends a distance: inserted when its two points differ.
    void FinishDistance(CDicomSeries* pSeries, int nTile);
    // An arrow, distance, angle or Cobb angle being drawn with this tool, past its first point.
    bool ShapeOpen(int nTool) const;
    // A drawing broken off by a tool, tab or series change keeps the shape it shows (a line
    // with its length, an angle with its value); one that shows nothing yet is dropped.
    void FinishOpenDrawing();
    // The series of the open drawing when it is still shown or open; else null.
    CDicomSeries* DrawingSeries() const;
    // The rubber band of the region tools' press and drag; false for a release.
    bool RoiBand(int nPhase, QPointF p, bool& bFlag);
    void onMenuUSRegion(const char* action);
    void ReplaceRoi(CDicomSeries* pSeries, unsigned long nFrame, const CRect& rc, int nTile);

    // Menus.
    void EditProperties(_MANNOTATION::TYPE type);
    void DeleteSelected(bool bMeasurement);
    void AddToFrameRange(_MANNOTATION::TYPE type);
    void ShowColorPanel(bool bMeasurement);
    void ChangeColor(bool bMeasurement, double r, double g, double b);
    // The selected annotation of the active tile when it is of the kind (distance stands for
    // both measurements).
    CAnnotation* SelectedOfKind(_MANNOTATION::TYPE type) const;
    CDicomSeries* MenuSeries() const;
    void ShowMenu(const std::vector<std::pair<const char*, void (FramesMouse::*)()>>& items, QPointF p);

    NSViewFrames& m_rView;
    std::unique_ptr<PlatformTimer> m_pTimer;
};
