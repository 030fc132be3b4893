#pragma once

// Which pixels of one image a command works on. The mask has one byte per pixel (0 out, 255
// in, 128 for an inside pixel on the edge); beside it we keep the edge as a point list, its
// bounding box, the count of pixels in, the seed of a wand click, the outline colour and an
// undo stack of whole copies. No outline, or a mask that is all in, means "the whole image",
// and callers then behave as if nothing were selected.
//
// All memory of a region (points, mask, undo array) comes from the malloc family; regions
// themselves are made with new and deleted with delete. One thread at a time.

#include <cstddef>
#include <cstdint>

#include "core/Geometry.h"

// Mask values.
enum : unsigned char
{
    REGION_MASK_OFF = 0,
    REGION_MASK_FILL = 64, // transient mark of the fills, never left in a finished mask
    REGION_MASK_BORDER = 128,
    REGION_MASK_ON = 255,
};

struct _MREGION
{
    int32_t m_nPointsNum; // number of outline points
    _POINT* m_lpPoint;    // outline points (malloc block, callers grow it with realloc)
    int32_t m_nColor;     // display colour, stored and returned only
};

class MCRegion : public _MREGION
{
public:
    int32_t m_nXDim;          // mask width (the scaled width after ScaleRegion)
    int32_t m_nYDim;          // mask height
    int32_t m_nPixels;        // selected pixels (128 or 255) inside m_rcOuter
    CRect m_rcOuter;          // bounding rectangle of the border pixels, inclusive on all edges
    unsigned char* m_lpImage; // the mask, m_nXDim x m_nYDim bytes, null when there is none
    double m_dScale;          // factor of the last ScaleRegion
    MCRegion** m_lpRegion;    // undo stack: full copies of recorded states
    int32_t m_nUndoLevels;    // entries in the undo stack (32-bit: long histories do not wrap)
    int32_t m_nUndoIndex;     // entry equal to the current state, -1 when none
    CPoint m_ptClick;         // wand seed or centre of the last shape, (-1, -1) when none

    // Construction and lifetime
    MCRegion();
    MCRegion(int nXDim, int nYDim);
    explicit MCRegion(MCRegion* pSource); // copy without undo stack and click point
    MCRegion(const MCRegion&) = delete;
    MCRegion& operator=(const MCRegion&) = delete;
    virtual ~MCRegion();

    void Create(int nXDim, int nYDim);
    void Delete();
    void DeleteRegion() { Delete(); }
    // A new copy without the undo stack; the caller deletes it.
    MCRegion* CopyRegion();

    // Accessors
    unsigned char* GetImage() const { return m_lpImage; }
    int GetXDim() const { return m_nXDim; }
    int GetYDim() const { return m_nYDim; }
    double GetScaleFactor() const { return m_dScale; }
    int GetPixels() const { return m_nPixels; }
    int GetPixelNumber() const { return m_nPixels; }
    int GetColor() const { return m_nColor; }
    void SetColor(int nColor) { m_nColor = nColor; }
    CPoint GetClickPoint() const { return m_ptClick; }
    CRect GetRegionRect() const { return m_rcOuter; }
    void GetRegionRect(CRect& rect) const { rect = m_rcOuter; }
    bool Exists() const { return m_nPointsNum != 0; }

    // Queries
    bool IsAllSelected() const;
    bool IsInsideRegion(int x, int y) const;
    bool IsInsideRegion(unsigned char* data, int x, int y) const;
    int GetRegionPointCount(unsigned char* data, CRect rect) const;
    bool GetRegionPoint(unsigned char* data, CRect rect, CPoint& point) const;
    bool GetRegionPoint(unsigned char* data, CPoint& point);
    bool CanInvertSelection() const;

    // Mask maintenance; rectangles are inclusive on all edges, a null mask does nothing.
    void ClearBorder(unsigned char* mask, CRect& rect);
    void DeleteBorder(unsigned char* mask, CRect& rect);
    void DeleteSelectionExceptBorder(unsigned char* mask, CRect& rect);
    void RefindBorder(unsigned char* mask, MCRegion* target, CRect& rect);
    bool FindOuterRect(unsigned char* mask);
    bool SetPixelNumber();

    // Zoom
    void ScaleRegion(double factor);
    // New scaled copies the caller deletes. GetRegion answers false (and *out null) when nothing or
    // everything is selected.
    static MCRegion* ZoomRegion(MCRegion* source, double factor, int* unused = nullptr);
    MCRegion* ZoomRegion(double factor, int* unused = nullptr);
    bool GetRegion(MCRegion** out, double factor);

    void InvertSelection();

    // Undo
    void AddToUndoBuffer();
    bool CanUndo() const { return m_nUndoIndex >= 0; }
    bool Undo();
    bool CanRedo() const { return m_nUndoLevels > 0 && m_nUndoIndex < m_nUndoLevels - 1; }
    bool Redo();
    void FreeExtraUndo();
    void RemovePreviousUndo();
    void ClearUndoBuffer();
    void DeleteRegionWithUndo();

    // Shape tools: replace, union, intersection, difference. Intersection and difference
    // act only on a region with outline points that is not all selected.
    void NewRegion(MCRegion* source); // polygon from the source's outline points
    void AddRegion(MCRegion* source);
    bool IntersectRegion(MCRegion* source);
    bool SubRegion(MCRegion* source);
    void NewRegion(CRect& rect); // rectangle, inclusive edges, normalised in place
    void AddRegion(CRect& rect);
    bool IntersectRegion(CRect& rect);
    bool SubRegion(CRect& rect);
    void NewRegion(int x, int y, int r); // circle
    void AddRegion(int x, int y, int r);
    bool IntersectRegion(int x, int y, int r);
    bool SubRegion(int x, int y, int r);
    void NewRegion(int x, int y, int rx, int ry); // ellipse
    void AddRegion(int x, int y, int rx, int ry);
    bool IntersectRegion(int x, int y, int rx, int ry);
    bool SubRegion(int x, int y, int rx, int ry);

    // Mask combination over an inclusive rectangle.
    void AddArrays(unsigned char* mask, unsigned char* shape, CRect& rect);
    void IntersectArrays(unsigned char* mask, unsigned char* shape, CRect& rect);
    void SubArrays(unsigned char* mask, unsigned char* shape, CRect& rect);

    void NormalizeRect(CRect& rect);

    // Outline fill of the polygon shape, on the padded mask while the dimensions are raised
    // by 4; m_rcOuter holds the fill's bounding rectangle meanwhile.
    void FindBorderInv(unsigned char* mask);
    void RotateInv(unsigned char* mask, int x, int y);
    void NextPointInv(unsigned char* mask, int value, int x0, int y0, int x1, int y1);

    // Outline editing
    void ClearRegionPoints();
    void RemoveRegionPoint(int n);
    static void ConnectPoints(MCRegion* region, int i0, int i1);
    void ConnectLastPoints() { ConnectLastPoints(this); }
    static void ConnectLastPoints(MCRegion* region);
    void ConnectStartEndPoints() { ConnectStartEndPoints(this); }
    static void ConnectStartEndPoints(MCRegion* region);
    void ConnectRegionPoints() { ConnectRegionPoints(this); }
    static void ConnectRegionPoints(MCRegion* region);

    // Magic wand and colour picker over thresholded data (255 selectable, 0 not), which is
    // only read.
    void NewMagicWand(unsigned char* data, int x, int y);
    void AddMagicWand(unsigned char* data, int x, int y);
    bool IntersectMagicWand(unsigned char* data, int x, int y);
    bool SubMagicWand(unsigned char* data, int x, int y);
    void NewColorPicker(unsigned char* data);
    void AddColorPicker(unsigned char* data);
    bool IntersectColorPicker(unsigned char* data);
    bool SubColorPicker(unsigned char* data);

    // Wand fill
    void FindBorder(unsigned char* mask, int x, int y);
    bool Rotate(unsigned char* mask, int x, int y);
    void NextPoint(unsigned char* mask, int x0, int y0, int x1, int y1);

    // Morphology
    void FindExpandedBorder(unsigned char* mask, MCRegion* region, CRect& rect);
    void Expand(int n);
    void Contract(int n);
    void TraceContour(int width);
    void Surround(int width);
    void Feather(int radius);
    void AddInterior();

    // Separation into connected areas
    void StartRegionSeperation();
    // The next connected area after previous, new, for the caller to delete; null when none is left.
    MCRegion* SeparateAreas(MCRegion* previous);

    static void DeleteRegion(MCRegion** region);

private:
    enum class SetOp
    {
        Replace,
        Union,
        Intersect,
        Subtract
    };

    static size_t MaskBytes(int nXDim, int nYDim);

    // Calls visit(offset) for every pixel of the inclusive rectangle that lies on the mask.
    template <class Visit> void ForEachInRect(const CRect& rect, Visit visit) const
    {
        const int left = rect.left > 0 ? rect.left : 0, top = rect.top > 0 ? rect.top : 0;
        const int right = rect.right < m_nXDim - 1 ? rect.right : m_nXDim - 1;
        const int bottom = rect.bottom < m_nYDim - 1 ? rect.bottom : m_nYDim - 1;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                visit(static_cast<size_t>(y) * static_cast<size_t>(m_nXDim) + static_cast<size_t>(x));
    }

    CRect WholeRect() const { return CRect(0, 0, m_nXDim - 1, m_nYDim - 1); }
    bool HasArea() const { return m_nXDim > 0 && m_nYDim > 0; }
    bool CanCombineInto() const { return m_nPointsNum != 0 && !IsAllSelected(); }
    void SetOutline(_POINT* points, int count);
    void RestoreFrom(const MCRegion* entry);
    void Combine(SetOp op, unsigned char* working, const _POINT* outline, int count, bool resetColor = true);
    void FinishTool();
    void RectShape(SetOp op, CRect& rect);
    void RoundShape(SetOp op, int cx, int cy, int rx, int ry, bool circle);
    void PolygonShape(SetOp op, MCRegion* source);
    void WandTool(SetOp op, unsigned char* data, int x, int y);
    void PickerTool(SetOp op, unsigned char* data);
};
