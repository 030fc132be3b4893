#pragma once

// What the image views draw over a frame: corner annotations and the centimetre ruler, the
// annotations and measurements the user placed, the selections, regions of interest and tool
// shapes. Every drawer takes a painter, the frame and a mapping from the frame's image pixels
// to the painter's coordinates, so the frames, series and MPR views share them and the burn-in
// into exported images uses them with the identity mapping.

#include "core/CRect.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <string>
#include <vector>

class CAnnotation;
class CCobbAngle;
class CDicomSeries;
class CPolyline;
class CRoi;
class CTile;
class QPainter;

// What the mouse tools of a view keep that the overlays show. The view owns it; the drawers
// only read it.
struct OverlayToolState
{
    CAnnotation* pAnnotation = nullptr; // the annotation being created
    int nStep = 0;
    bool bMeasureCobbAngle = false;
    CCobbAngle* pCobbAngle = nullptr; // the Cobb angle being created
    bool bPolyline = false;
    CPolyline* pPolyline = nullptr; // the polyline being created
    // Stored items under the mouse while the move or erase tool is active.
    const CAnnotation* pHoverAnnotation = nullptr;
    const CCobbAngle* pHoverCobbAngle = nullptr;
    const CPolyline* pHoverPolyline = nullptr;

    bool bLColorProbe = false;
    QPointF ptMouse; // view coordinates

    bool bROITool = false;     // an elliptic ROI is being dragged
    bool bRectROITool = false; // a rectangular ROI is being dragged
    bool bMoveROITool = false;
    int bChangeROITool = 0;
    CRect rcROITool; // image coordinates of the ROI being moved or resized
    const CRoi* pActiveRoi = nullptr;
    int nKeyState = 0;
    QRectF rcPrevRect; // view rectangle of the ROI being dragged

    bool bCreateCrop = false; // while creating, the crop rectangle is in view coordinates
    int bMoveCrop = 0;
    // The series' crop, as the view reads it from the series.
    bool bCropEnabled = false;
    CRect rcCrop;

    // Drags during which the selection outline is not drawn.
    bool bZoomDynamic = false;
    bool bZoomWindow = false;
    bool bScroll = false;
    bool bLevelWindow = false;
    bool bFrameBrowser = false;
    int nStartPos = 0; // phase of the animated selection outline, 0 to 11
};

// A frame's image pixels to the painter's coordinates and back.
class OverlayMapping
{
public:
    virtual ~OverlayMapping() = default;
    // The display scale: the smaller of the horizontal and vertical factors.
    virtual double scale() const = 0;
    // Image point (aspect corrected) to painter point, in place.
    virtual void imageToView(double& x, double& y) const = 0;
    // Painter point to image pixel with the aspect correction, limited to the image.
    virtual void viewToImage(double& x, double& y) const = 0;
    // Moves (x, y) along the line from (cx, cy) until it lies within the image.
    virtual void pointInsideImage(double cx, double cy, double& x, double& y) const = 0;
    // The painter's pixels the image is drawn on, and the image column (row) drawn on a column
    // (row) of them, not limited to the image: region outlines follow the drawn pixels.
    virtual QRect drawnRect() const = 0;
    virtual int imageColumnAt(int x) const = 0;
    virtual int imageRowAt(int y) const = 0;
    virtual int imageWidth() const = 0;
    virtual int imageHeight() const = 0;
    // The rectangle the corner texts use, and the ruler's before its 2-pixel inset.
    virtual QRectF cornerRect() const = 0;
    // The smaller side of the tile that sizes the corner font (0: the image's column count).
    virtual unsigned int fontWidth() const = 0;
    // True when the painter point lies over the image this mapping shows.
    virtual bool containsViewPoint(const QPointF& p) const = 0;

    void imageToView(const CRect& image, CRect& view) const;
    void viewToImage(const CRect& view, CRect& image) const;
};

// One tile of a frames-style view.
class TileOverlayMapping : public OverlayMapping
{
public:
    // dRatio: the pixel aspect ratio of the series' current file (bHasFile: there is one).
    TileOverlayMapping(const CTile& tile, bool bHasFile, double dRatio, int nRulerDx, int nRulerDy);
    double scale() const override;
    void imageToView(double& x, double& y) const override;
    void viewToImage(double& x, double& y) const override;
    void pointInsideImage(double cx, double cy, double& x, double& y) const override;
    QRect drawnRect() const override;
    int imageColumnAt(int x) const override;
    int imageRowAt(int y) const override;
    int imageWidth() const override;
    int imageHeight() const override;
    QRectF cornerRect() const override;
    unsigned int fontWidth() const override;
    bool containsViewPoint(const QPointF& p) const override;
    using OverlayMapping::imageToView;
    using OverlayMapping::viewToImage;

private:
    const CTile& m_tile;
    bool m_bHasFile;
    double m_dRatio;
    int m_nRulerDx, m_nRulerDy;
};

// The image's own pixel grid: one unit is one pixel, origin at the top-left corner.
class ImageOverlayMapping : public OverlayMapping
{
public:
    ImageOverlayMapping(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {}
    double scale() const override { return 1.0; }
    void imageToView(double&, double&) const override {}
    void viewToImage(double& x, double& y) const override;
    void pointInsideImage(double cx, double cy, double& x, double& y) const override;
    QRect drawnRect() const override { return QRect(0, 0, m_nWidth, m_nHeight); }
    int imageColumnAt(int x) const override { return x; }
    int imageRowAt(int y) const override { return y; }
    int imageWidth() const override { return m_nWidth; }
    int imageHeight() const override { return m_nHeight; }
    QRectF cornerRect() const override { return QRectF(0, 0, m_nWidth - 1, m_nHeight - 1); }
    unsigned int fontWidth() const override { return 0; }
    bool containsViewPoint(const QPointF& p) const override;
    using OverlayMapping::imageToView;
    using OverlayMapping::viewToImage;

private:
    int m_nWidth, m_nHeight;
};

// One drawing call: the painter, the frame, its mapping and the view's tool state. A burn-in
// draws by the export's rules (fixed sizes, no view switches, no tool state).
struct FrameOverlay
{
    QPainter& painter;
    CDicomSeries* pSeries;
    int nFrame; // index in the series' frame order; -1 for none
    const OverlayMapping& map;
    const OverlayToolState& tool;
    bool bActiveTile = false;
    bool bBurnIn = false;
};

namespace FramesOverlays
{
// Corner annotations and orientation letters. dScale: the tile's scale (below -0.01 asks for
// the reduced form, from -0.01 to 0 for no zoom text); dFontScale multiplies the font size.
void drawDefaultAnnotations(const FrameOverlay& o, double dScale, double dFontScale);
// The burn-in's corner texts: the frame line shows nFrameNumber and there is no zoom text.
void burnDefaultAnnotations(const FrameOverlay& o, int nFrameNumber);
void drawImageRulers(const FrameOverlay& o);

void drawAnnotationTexts(const FrameOverlay& o);
void drawAnnotationArrows(const FrameOverlay& o);
void drawDistances(const FrameOverlay& o);
// The label lines of a distance: its length in the series' unit.
std::vector<std::string> distanceLabelTexts(const FrameOverlay& o, const CAnnotation& a);
void drawAngles(const FrameOverlay& o);
void drawCobbAngles(const FrameOverlay& o);
void drawPolylines(const FrameOverlay& o);
void drawUSRegions(const FrameOverlay& o);

void drawMovingElem(const FrameOverlay& o);
void drawKeptSelections(const FrameOverlay& o);
// The colour probe's read-out of a grey value: through the rescale of the frame's file for series
// of DICOM files, else as stored.
int rescaledProbeValue(const FrameOverlay& o, int value);
void drawColorProbe(const FrameOverlay& o);
void drawROIToolRectangle(const FrameOverlay& o);
void drawROIToolPos(const FrameOverlay& o, const QRectF& rcDrag);
void drawCropRectangle(const FrameOverlay& o);

// Everything a tile shows over its image, in the drawing pass's order. The corner texts and
// the ruler come first, then the rest inside the clip to clipRect.
void drawTileOverlays(const FrameOverlay& o, const QRect& clipRect);

// True when the frame has a current selection to animate.
bool frameHasSelection(CDicomSeries* pSeries, int nFrame);
} // namespace FramesOverlays
