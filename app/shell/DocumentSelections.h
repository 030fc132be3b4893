#pragma once

// The document's selection operations: keeping and inverting the selection, modifying it and
// making it with regions, the magic wand and the colour picker. Each acts on the active frame,
// or, when selections apply to the frame range and the series has more frames than one, on
// every frame of the range (only while the active frame lies inside it). Range work shows the
// progress window, one step per frame. Nothing here redraws: the callers do.
//
// Keep, invert and modify work on the document's active series; the region family and
// modifySelectionSimilarOfSeries are handed their series. A null series does nothing.
// Main thread only.

#include "core/CRect.h"

#include <cstdint>
#include <functional>
#include <string>

class CDicomFrame;
class CDicomSeries;
class DICOMDocument;
class MCRegion;

class DocumentSelections
{
public:
    explicit DocumentSelections(DICOMDocument& document) : m_document(document) {}

    // Null colour: the next colour of the frame's cycle.
    void keepSelection(const unsigned* pColor);
    void invertSelection();
    // That frame only, when it exists and can invert.
    void invertSelection(uint64_t nFrame);
    bool canInvertSelection() const;

    void modifySelectionFeather(uint32_t nRadius);
    void modifySelectionSimilar();
    void modifySelectionSmartSimilar();
    void modifySelectionSimilarOfSeries(CDicomSeries* pSeries, int32_t nMinValue, int32_t nMaxValue);
    void modifySelectionGrow();
    void modifySelectionSmartGrow();
    void modifySelectionExpand(uint32_t nPixels);
    void modifySelectionContract(uint32_t nPixels);
    void modifySelectionTraceContour(uint32_t nWidth);
    void modifySelectionSurround(uint32_t nWidth);
    void modifySelectionAddInterior();

    // A free region stays the caller's and is applied unchanged to every frame.
    void newRegion(CDicomSeries* pSeries, MCRegion* pRegion);
    void addRegion(CDicomSeries* pSeries, MCRegion* pRegion);
    void intersectRegion(CDicomSeries* pSeries, MCRegion* pRegion);
    void subRegion(CDicomSeries* pSeries, MCRegion* pRegion);
    // Left, top, right, bottom in image pixels.
    void newRegion(CDicomSeries* pSeries, const CRect* pRect);
    void addRegion(CDicomSeries* pSeries, const CRect* pRect);
    void intersectRegion(CDicomSeries* pSeries, const CRect* pRect);
    void subRegion(CDicomSeries* pSeries, const CRect* pRect);
    // Circle.
    void newRegion(CDicomSeries* pSeries, int nCenterX, int nCenterY, int nRadius);
    void addRegion(CDicomSeries* pSeries, int nCenterX, int nCenterY, int nRadius);
    void intersectRegion(CDicomSeries* pSeries, int nCenterX, int nCenterY, int nRadius);
    void subRegion(CDicomSeries* pSeries, int nCenterX, int nCenterY, int nRadius);
    // Ellipse.
    void newRegion(CDicomSeries* pSeries, int nCenterX, int nCenterY, int nRadiusX, int nRadiusY);
    void addRegion(CDicomSeries* pSeries, int nCenterX, int nCenterY, int nRadiusX, int nRadiusY);
    void intersectRegion(CDicomSeries* pSeries, int nCenterX, int nCenterY, int nRadiusX, int nRadiusY);
    void subRegion(CDicomSeries* pSeries, int nCenterX, int nCenterY, int nRadiusX, int nRadiusY);
    // Seeded at (x, y) of each frame, with that frame's own pixel there.
    void newMagicWand(CDicomSeries* pSeries, int x, int y);
    void addMagicWand(CDicomSeries* pSeries, int x, int y);
    void intersectMagicWand(CDicomSeries* pSeries, int x, int y);
    void subMagicWand(CDicomSeries* pSeries, int x, int y);
    // Over a range every frame selects the value and colour the active frame has at (x, y).
    void newColorPicker(CDicomSeries* pSeries, int x, int y);
    void addColorPicker(CDicomSeries* pSeries, int x, int y);
    void intersectColorPicker(CDicomSeries* pSeries, int x, int y);
    void subColorPicker(CDicomSeries* pSeries, int x, int y);

    // The frames a selection command concerns: the active frame, or, with selections applied to
    // the range and more than one frame, every existing frame of the range (only while the
    // active frame lies inside it when bRequireInRange). No window, no message.
    static void forFramesConcerned(CDicomSeries* pSeries, bool bRequireInRange,
                                   const std::function<void(CDicomFrame&)>& operation);
    // The selection range option is on and the series has more than one frame.
    static bool appliesToRange(CDicomSeries* pSeries);
    static bool isActiveFrameInRange(CDicomSeries* pSeries);

    // Sees every message and step of the progress window (tests and logs); empty for none.
    using ProgressObserver = std::function<void(const std::string& message, uint64_t position, uint64_t maximum)>;
    static void setProgressObserver(ProgressObserver observer);

    enum class Verb
    {
        New,
        Add,
        Intersect,
        Sub
    };

private:
    using FrameOperation = std::function<void(CDicomFrame& frame, unsigned long nFrame)>;
    CDicomSeries* activeSeries() const;
    // The frame-range rule for work with a progress window.
    void applyToFrames(CDicomSeries* pSeries, const std::string& family, const FrameOperation& operation);
    void modify(const FrameOperation& operation);
    // A region, rectangle, circle or ellipse, applied with the frame's operation of the verb.
    template <typename... Shape> void shape(CDicomSeries* pSeries, Verb verb, Shape... geometry);
    void magicWand(CDicomSeries* pSeries, Verb verb, int x, int y);
    void colorPicker(CDicomSeries* pSeries, Verb verb, int x, int y);

    DICOMDocument& m_document;
};
