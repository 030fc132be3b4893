#pragma once

#include "core/CStringA.h"
#include "core/Geometry.h"
#include "image/MCRegion.h"
#include "series/CAnnotations.h"
#include "series/CCobbAngles.h"
#include "series/CPolylines.h"
#include "series/CRoi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDicomFile;
class CElementChanges;
struct CFrameMarks;
class CDicomHeader;
class CDicomTag;
class CUSRegion;
class MCImage;
class PlatformImage;
struct DisplayWindow;

// Images a frame gets made when it first needs one, instead of decoding them from its file
// (the planes of a reformatted series). MakeImage answers image number index, which the caller
// then owns, or null when it cannot be made.
class CDeferredImages
{
public:
    virtual ~CDeferredImages() = default;
    virtual MCImage* MakeImage(size_t index) = 0;
};

// One displayable frame of an open series, bound to one frame of one DICOM file (found by the
// pair file and frame number in the file) and to the series' header copy of that file. It
// keeps the decoded image with its undo steps, the window with its undo records, the palette
// and VOI LUT choice and the cached platform image. Window values are in stored-pixel units,
// the current and default window also in modality units as doubles (what the display uses).
//
// A frame built without an image decodes it on first GetImage(); when the header gave no
// window, the window values are then taken from the decoded image.
// The points of a line profile: nPoints points whose coordinates are in two heap blocks
// (malloc), owned by whoever holds the record.
struct tagSTRUCT_PROFILE
{
    int32_t nPoints = 0;
    int32_t* pX = nullptr;
    int32_t* pY = nullptr;
};

class CDicomFrame
{
public:
    // One image undo step: the image and the whole header of that state, or null for
    // "unchanged", and the marks as they were when the state was last left (null: the marks
    // carry over). A step whose operation changed the header keeps only the elements it
    // changed, one side of them: while the step is in effect their values before it (the file
    // holds those after it), and once it is undone their values after it. Stepping over it
    // swaps them with the file's.
    struct tagIMAGEUNDODATA
    {
        MCImage* pImage;
        CDicomHeader* pHeader;
        std::shared_ptr<const CFrameMarks> pMarks;
        std::shared_ptr<CElementChanges> pChanges;
    };

    // A window record: current, default, minimum and maximum centre, then the same for width.
    struct tagWINDOWUNDODATA
    {
        int32_t nCurrentCenter, nDefaultCenter, nMinCenter, nMaxCenter;
        int32_t nCurrentWidth, nDefaultWidth, nMinWidth, nMaxWidth;
        // The current window in modality units, as the frame keeps it for the display.
        double dCurrentCenter, dCurrentWidth;
    };

    CDicomFrame(CDicomFile* file, CDicomHeader* header, int fileNumber, MCImage* image, int frameNumber,
                bool keepImage);
    explicit CDicomFrame(MCImage* image);
    ~CDicomFrame();
    CDicomFrame(const CDicomFrame&) = delete;
    CDicomFrame& operator=(const CDicomFrame&) = delete;

    // Start state of every scalar member; releases nothing (only for a frame that owns nothing).
    void InitializeFrame();

    CDicomFile* GetDicomFile() const { return m_pDicomFile; }
    // The file's header as read (without pixel data), its elements made when first asked for.
    CDicomHeader* GetOriginalDicomHeader() const;
    int GetDicomFileNumber() const { return m_nDicomFileNumber; }
    int GetFrameNumber() const { return m_nFrameNumber; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

    // --- image --------------------------------------------------------------------------
    MCImage* GetImage();
    // True when the frame holds its image now (nothing left to decode).
    bool HasImage() const { return m_pImage != nullptr; }
    // The frame's image is image index of images, made on the first GetImage(); the frame and
    // its file then hold it as a frame built with it and its file would.
    void DeferImage(std::shared_ptr<CDeferredImages> images, size_t index);
    bool HasDeferredImage() const { return m_pDeferredImages != nullptr; }
    size_t GetDeferredIndex() const { return m_nDeferredIndex; }
    bool SetNewImage(MCImage* image);
    void DiscardImage();
    MCImage* Get24BitImage(unsigned frame);
    void SetCreateSingleImage(bool single);
    bool GetCreateSingleImage() const { return m_bCreateSingleImage; }

    // --- image undo -----------------------------------------------------------------------
    void AddToUndoBuffer(MCImage* image, CDicomHeader* header, std::shared_ptr<CElementChanges> changes = nullptr);
    void FreeExtraUndo();
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();
    void ClearUndoBuffer();
    int GetUndoCount() const { return m_nUndoCount; }
    int GetUndoPosition() const { return m_nUndoPosition; }
    // --- undo depth and header in effect ---------------------------------------------------------
    // Drops the oldest steps after the first until at most maxSteps follow it; the first (the
    // image as decoded) stays, so undoing every kept step leads back to it.
    void TrimUndoBuffer(unsigned long maxSteps);
    // The header of the nearest step at or before position that has one, its elements made;
    // null when none.
    CDicomHeader* HeaderInEffect(int position) const;
    // What the steps after the first keep of the file's header (whole headers and the changed
    // elements of header edits): elements, nested ones included, and the bytes they take (of a
    // whole header at least its element objects and their values).
    struct UndoHeaderHeld
    {
        size_t nElements = 0;
        size_t nBytes = 0;
    };
    UndoHeaderHeld GetUndoHeaderHeld() const;
    // --- end of undo depth ---

    // --- window ---------------------------------------------------------------------------
    void SetWindow(int centre, int width);
    // A window in modality units (after the file's rescale): kept as given for the display, its
    // stored-unit values truncated; each part within the frame's limits or refused as SetWindow.
    void SetModalityWindow(double centre, double width);
    double GetModalityCenter() const { return m_dCurrentCenter; }
    double GetModalityWidth() const { return m_dCurrentWidth; }
    double GetDefaultModalityCenter() const { return m_dDefaultCenter; }
    double GetDefaultModalityWidth() const { return m_dDefaultWidth; }
    void SetWindow(MCImage* image);
    void SetWindow(CDicomFile* file);
    void SetImageWindow(CDicomFile* file);
    void GetWindow(int& centre, int& width) const;
    int GetWindowCenter() const { return m_nCurrentCenter; }
    int GetWindowWidth() const { return m_nCurrentWidth; }
    int GetCurrentCenter() const { return m_nCurrentCenter; }
    int GetCurrentWidth() const { return m_nCurrentWidth; }
    int GetDefaultCenter() const { return m_nDefaultCenter; }
    int GetDefaultWidth() const { return m_nDefaultWidth; }
    int GetMinCenter() const { return m_nMinCenter; }
    int GetMaxCenter() const { return m_nMaxCenter; }
    int GetMinWidth() const { return m_nMinWidth; }
    int GetMaxWidth() const { return m_nMaxWidth; }
    void SetMinCenter(int value) { m_nMinCenter = value; }
    void SetMaxCenter(int value) { m_nMaxCenter = value; }
    void SetMinWidth(int value) { m_nMinWidth = value; }
    void SetMaxWidth(int value) { m_nMaxWidth = value; }

    long long AddToUndoWindowBuffer();
    void FreeExtraUndoWindow();
    bool CanUndoWindow() const;
    bool UndoWindow();
    bool CanRedoWindow() const;
    bool RedoWindow();
    void ClearWindowBuffer();
    size_t GetWindowRecordCount() const { return m_vpWindowUndo.size(); }

    // --- palette and VOI LUT ----------------------------------------------------------------
    void SetPalette(int palette) { m_nPalette = palette; }
    int GetPalette() const { return m_nPalette; }
    void EnableVOILUT(bool enable) { m_bEnableVOILUT = enable; }
    bool GetEnableVOILUT() const { return m_bEnableVOILUT; }
    void SetVOILUT(int index) { m_nVOILUT = index; }
    int GetVOILUT() const { return m_nVOILUT; }
    bool HasVOILUT();
    unsigned long GetVOILUTCount();
    bool IsMonochrome1() const { return m_bMonochrome1; }

    // --- platform image -----------------------------------------------------------------------
    // The cached image (made on first call, owned by the frame); null when none can be made.
    PlatformImage* GetUIImage(bool unused = false);
    // New images the caller owns (release with DiscardUIImage of the display conversion).
    PlatformImage* GetUIImageCopy(bool unused = false);
    PlatformImage* GetEmptyUIImage(bool unused = false);
    bool CreateUIImage(bool unused = false);
    bool HasUIImage() const { return m_pUIImage != nullptr; }
    void DiscardUIImage();
    void DiscardBitmap() { DiscardUIImage(); }

    // --- selection mask ---------------------------------------------------------------------
    MCRegion* GetRegion() { return &m_clRegion; }

    // --- spacing ------------------------------------------------------------------------------
    // The file's pixel spacing of this frame; a value that comes out 0 becomes 1.
    bool GetOrigSpacing(double& x, double& y);
    // The file's spacing (x, y) made that of the image as held, which the decoder may have
    // stretched to square pixels.
    void SpacingToHeldImage(double& x, double& y);

    // --- selections ---------------------------------------------------------------------------
    // The frame's selection and its kept copies. Every change drops the zoomed copy; starting a
    // new selection in single-image mode first forgets the selection and its history. Masks the
    // frame asks the image for are freed here; masks handed in stay the caller's.
    void NewRegion(MCRegion* region);
    void AddRegion(MCRegion* region);
    void IntersectRegion(MCRegion* region);
    void SubRegion(MCRegion* region);
    void NewRegion(CRect& rect);
    void AddRegion(CRect& rect);
    void IntersectRegion(CRect& rect);
    void SubRegion(CRect& rect);
    void NewRegion(int x, int y, int radius);
    void AddRegion(int x, int y, int radius);
    void IntersectRegion(int x, int y, int radius);
    void SubRegion(int x, int y, int radius);
    void NewRegion(int x, int y, int rx, int ry);
    void AddRegion(int x, int y, int rx, int ry);
    void IntersectRegion(int x, int y, int rx, int ry);
    void SubRegion(int x, int y, int rx, int ry);

    void NewMagicWand(int x, int y, int tolerance);
    void AddMagicWand(int x, int y, int tolerance);
    void IntersectMagicWand(int x, int y, int tolerance);
    void SubMagicWand(int x, int y, int tolerance);
    // True when the selection then has at least 5 pixels.
    bool NewMagicWand(MCRegion* seed, int value, unsigned char red, unsigned char green, unsigned char blue,
                      int tolerance);
    bool AddMagicWand(MCRegion* seed, int value, unsigned char red, unsigned char green, unsigned char blue,
                      int tolerance);
    bool IntersectMagicWand(MCRegion* seed, int value, unsigned char red, unsigned char green, unsigned char blue,
                            int tolerance);
    bool SubMagicWand(MCRegion* seed, int value, unsigned char red, unsigned char green, unsigned char blue,
                      int tolerance);
    void NewColorPicker(int x, int y, int tolerance);
    void AddColorPicker(int x, int y, int tolerance);
    void IntersectColorPicker(int x, int y, int tolerance);
    void SubColorPicker(int x, int y, int tolerance);
    void NewColorPicker(int value, unsigned char red, unsigned char green, unsigned char blue, int tolerance);
    void AddColorPicker(int value, unsigned char red, unsigned char green, unsigned char blue, int tolerance);
    void IntersectColorPicker(int value, unsigned char red, unsigned char green, unsigned char blue, int tolerance);
    void SubColorPicker(int value, unsigned char red, unsigned char green, unsigned char blue, int tolerance);
    void NewMagicWand(unsigned char* mask, int x, int y);
    void NewColorPicker(unsigned char* mask);

    void FeatherRegion(int radius);
    void ExpandRegion(int pixels);
    void ContractRegion(int pixels);
    void TraceContourRegion(int width);
    void SurroundRegion(int width);
    void AddInteriorRegion();
    void ModifySelectionSimilar();
    void ModifySelectionSimilar(int low, int high);
    void ModifySelectionSmartSimilar(double& sd);
    void ModifySelectionSmartSimilar(int low, int high, double sd);
    void ModifySelectionGrow();
    bool ModifySelectionGrow(MCRegion* seed, int low, int high);
    void ModifySelectionSmartGrow(double& sd);
    bool ModifySelectionSmartGrow(MCRegion* seed, int low, int high, double sd);

    bool RegionCanUndo() const { return m_clRegion.CanUndo(); }
    bool RegionCanRedo() const { return m_clRegion.CanRedo(); }
    bool UndoRegion();
    bool RedoRegion();
    bool CanInvertSelection() const { return m_clRegion.CanInvertSelection(); }
    void InvertSelection();
    void RemovePreviousRegion() { m_clRegion.RemovePreviousUndo(); }
    void RemovePreviousSelections() { m_clRegion.ClearUndoBuffer(); }
    // An empty selection, as one more step of the selection history.
    void RemoveRegion();
    CRect GetRegionRect() const { return m_clRegion.GetRegionRect(); }
    // The selection scaled by the factor, cached until the selection or the factor changes;
    // the frame keeps it.
    MCRegion* GetZoomedRegion(double scale);

    // Kept selections, in the order kept; the frame owns them.
    bool KeepSelection(unsigned* colour);
    void InsertSelection(MCRegion* region, unsigned* colour);
    void SeparateAndKeepSelection(int minPixels);
    void SetSelectionColor(unsigned long index, unsigned colour);
    // mode 1 add, 2 subtract, 3 intersect, anything else replace; the kept entry is removed.
    void RestoreKeptSelection(unsigned long index, unsigned char mode);
    bool GetSelection(unsigned long index, MCRegion** region);
    void DeleteSelection(unsigned long index);
    unsigned long GetSelectionCount() const { return static_cast<unsigned long>(m_vpKeptSelections.size()); }
    int GetSelectionPixelNum(unsigned long index);
    static int GetSelectionPixelNum(MCRegion* region);
    void DeleteAllSelections();
    void RemoveROIs() { DeleteAllSelections(); }

private:
    enum class SelectionOp
    {
        New,
        Add,
        Intersect,
        Sub
    };
    void DropZoomedRegion();
    void BeginSelection(SelectionOp op);
    void CombineRegion(SelectionOp op, MCRegion* region);
    void CombineRect(SelectionOp op, CRect& rect);
    void CombineRound(SelectionOp op, int x, int y, int rx, int ry, bool circle);
    void CombineWand(SelectionOp op, unsigned char* mask, int x, int y);
    void CombinePicker(SelectionOp op, unsigned char* mask);
    void WandAt(SelectionOp op, int x, int y, int tolerance);
    bool WandFromSeed(SelectionOp op, MCRegion* seed, int value, unsigned char red, unsigned char green,
                      unsigned char blue, int tolerance);
    void PickerAt(SelectionOp op, int x, int y, int tolerance);
    void PickerOfValue(SelectionOp op, int value, unsigned char red, unsigned char green, unsigned char blue,
                       int tolerance);
    // --- end of selections ---

public:
    // --- annotations ----------------------------------------------------------------------------
    // Annotations created or inserted here belong to the frame's list (see CAnnotations).
    CAnnotations* GetAnnotations() { return &m_clAnnotations; }
    CAnnotation* CreateTextAnnotation(const char* text) { return m_clAnnotations.CreateTextAnnotation(text); }
    CAnnotation* CreateArrowAnnotation(CPoint a, CPoint b) { return m_clAnnotations.CreateArrowAnnotation(a, b); }
    CAnnotation* CreateDistanceAnnotation(CPoint a, CPoint b) { return m_clAnnotations.CreateDistanceAnnotation(a, b); }
    CAnnotation* CreateAngleAnnotation(CPoint a, CPoint b, CPoint c)
    {
        return m_clAnnotations.CreateAngleAnnotation(a, b, c);
    }
    CAnnotation* InsertAnnotation(CAnnotation* a) { return m_clAnnotations.InsertAnnotation(a); }
    unsigned long GetAnnotationCount() const { return m_clAnnotations.GetAnnotationCount(); }
    CAnnotation* GetAnnotationByID(int id) const
    {
        return m_clAnnotations.GetAnnotationByID(static_cast<unsigned>(id));
    }
    CAnnotation* GetAnnotation(unsigned long index) const { return m_clAnnotations.GetAnnotation(index); }
    CAnnotation* GetAnnotation(CPoint p) const { return m_clAnnotations.GetAnnotation(p); }
    CAnnotation* GetAnnotation(CDicomTag* tag) const { return m_clAnnotations.GetAnnotation(tag); }
    CAnnotation* GetAnnotation(unsigned short group, unsigned short element) const
    {
        return m_clAnnotations.GetAnnotation(group, element);
    }
    int IsInsideAnnotation(CPoint p) const { return m_clAnnotations.IsInsideAnnotation(p); }
    void DeleteAnnotation(unsigned int id) { m_clAnnotations.DeleteAnnotation(id); }
    void DeleteAllAnnotations() { m_clAnnotations.DeleteAllAnnotations(); }
    void ModifyAnnotation(CAnnotation* a) { m_clAnnotations.ModifyAnnotation(a); }
    void ModifyAnnotation(CAnnotation* a, int width, int height) { m_clAnnotations.ModifyAnnotation(a, width, height); }
    void OffsetAnnotation(int x, int y) { m_clAnnotations.OffsetAnnotation(x, y); }
    void ChangeAnnotationPoints(CPoint a, CPoint b) { m_clAnnotations.ChangeAnnotationPoints(a, b); }
    void ChangeAnnotationPoints(CPoint a, CPoint b, CPoint c) { m_clAnnotations.ChangeAnnotationPoints(a, b, c); }
    void ChangeAnnotationFontName(const char* name, int width, int height)
    {
        m_clAnnotations.ChangeAnnotationFontName(name, width, height);
    }
    void ChangeAnnotationFontSize(int size, int width, int height)
    {
        m_clAnnotations.ChangeAnnotationFontSize(size, width, height);
    }
    void ChangeAnnotationColor(_MRGBQUAD colour) { m_clAnnotations.ChangeAnnotationColor(colour); }

    // --- regions of interest --------------------------------------------------------------------
    void AddRoi(CRoi& roi) { m_vRois.push_back(roi); }
    void DeleteRoi(CRoi& roi);
    void DeleteRoi(unsigned long index);
    void DeleteAllRois() { m_vRois.clear(); }
    CRoi* GetRoi(unsigned long index) { return index < m_vRois.size() ? &m_vRois[index] : nullptr; }
    unsigned long GetRoiCount() const { return static_cast<unsigned long>(m_vRois.size()); }
    // A ROI given by its bounding rectangle (as stored in files); the area only from the
    // pixel spacing.
    void CreateRoi(CRect rect, CPoint offset, bool rectangle);
    // A ROI drawn by the user: a rectangle at (x, y) of size a x b, or an ellipse centred at
    // (x, y) with radii a and b. Without pixel spacing the area comes from the region, if any.
    void CreateRoi(int x, int y, int a, int b, CPoint offset, CUSRegion* region, bool rectangle);

    // Statistics of the current image inside a region, rescaled when the file has a rescale.
    int GetMinValue(MCRegion* region);
    int GetMaxValue(MCRegion* region);
    double GetMeanValue(MCRegion* region);
    double GetStdDeviation(MCRegion* region);
    // The same over the whole image (the image's stored minimum and maximum).
    int GetMinValue();
    int GetMaxValue();
    double GetMeanValue();
    double GetStdDeviation();
    // A stored pixel value in the units the statistics report: slope x value + intercept,
    // truncated and kept whole (clamped to int, never narrowed to 16 bits), when the file has a
    // rescale for this frame; else the value itself.
    int RescaledValue(int value);

    // The gap between the last two points of a profile's point list filled with the pixels of
    // the straight line between them; nothing when they touch. A failed allocation changes
    // nothing.
    static void ConnectPoints(tagSTRUCT_PROFILE* profile);

    // --- Cobb angles and polylines ---------------------------------------------------------------
    bool AddCobbAngle(CCobbAngle* angle) { return m_clCobbAngles.AddCobbAngle(angle); }
    unsigned long GetCobbAngleCount() const { return m_clCobbAngles.GetCobbAngleCount(); }
    CCobbAngle* GetCobbAngle(long long i) const { return m_clCobbAngles.GetCobbAngle(i); }
    void DeleteCobbAngle(long long i) { m_clCobbAngles.DeleteCobbAngle(i); }
    bool AddPolyline(CPolyline* polyline) { return m_clPolylines.AddPolyline(polyline); }
    unsigned long GetPolylineCount() const { return m_clPolylines.GetPolylineCount(); }
    CPolyline* GetPolyline(long long i) const { return m_clPolylines.GetPolyline(i); }
    void DeletePolyline(long long i) { m_clPolylines.DeletePolyline(i); }
    void DeleteAllPolylines() { m_clPolylines.DeleteAllPolylines(); }

    // --- annotation storage ------------------------------------------------------------------------
    // Restores what the file stores for this frame; false when it stores nothing for it.
    bool CreateAnnotationsFromFile();
    // New sequences the caller owns, in the character set of the frame's file.
    CDicomTag* GetTextSequence();
    CDicomTag* GetArrowSequence();
    CDicomTag* GetDistanceSequence();
    CDicomTag* GetAngleSequence();
    CDicomTag* GetROISequence();
    CDicomTag* GetCobbAngleSequence();
    CDicomTag* GetPolylineSequence();
    // Specific Character Set of the frame's file, "ISO_IR 100" without a file.
    CStringA GetCharacterSet();

    // --- file writing ----------------------------------------------------------------------------
    // The frame's item of the annotation storage under the given frame number; the caller owns it.
    CDicomTag* CreateAnnotationItem(unsigned index);
    // --- end of file writing ---

    // --- header edits ----------------------------------------------------------------------------
    // Gives the current undo step (not the first) the header of its state when it has none, so
    // that undoing a later header edit restores it; the frame then owns the header. False, with
    // the header still the caller's, otherwise.
    bool SetStepHeader(CDicomHeader* header);
    // Whether SetStepHeader would take a header now.
    bool NeedsStepHeader() const;
    // Before an operation changes the file's header: its elements noted, so that the step
    // after it keeps only what it changed. Null when they cannot be noted: the current step
    // then learns the whole header before it (as SetStepHeader).
    std::shared_ptr<CElementChanges> NoteHeaderBefore();
    // After the operation: null with changes holding what it changed, or (when they could not
    // be noted) changes null and the whole header for the step, owned by the caller.
    CDicomHeader* NoteHeaderAfter(std::shared_ptr<CElementChanges>& changes);
    // --- end of header edits ---

    // --- marks that follow the image ----------------------------------------------------------
    // Every mark (annotations, ROIs, Cobb angles, polylines) moved by map, a pixel of the
    // current image to its pixel in an image of width x height; a mark that leaves that image
    // is dropped. The marks as they were go with the current undo step first.
    void MapMarks(const std::function<CPoint(CPoint)>& map, int width, int height);
    // ROI statistics and Cobb angles worked out again from the current image.
    void RemeasureMarks();
    std::shared_ptr<CFrameMarks> CopyMarks() const;
    void RestoreMarks(const CFrameMarks& marks);

private:
    void KeepMarksInStep();
    // Drops the marks that do not fit the current image size.
    void DropMarksOutside();
    // Fills the ROI's statistics over the mask and appends a copy; the area from the pixel
    // spacing, else from the calibration region when given.
    void MeasureRoi(CRoi& roi, MCRegion& mask, CPoint offset, const CUSRegion* region);
    // The file's rescale of this frame; false when it has none.
    bool GetRescale(double& slope, double& intercept);
    // A statistic of the current image over the region: values and integers move with slope
    // and intercept, spreads with the slope only. 0 without an image.
    enum class RescaleKind
    {
        Integer,
        Value,
        Spread
    };
    double Statistic(MCRegion* region, RescaleKind kind, double (*statistic)(MCImage&, MCRegion*));

    void ClearStepsNaming(MCImage* image);
    void FreeImage(MCImage* image, MCImage* successor);
    void ApplyWindowRecord(const tagWINDOWUNDODATA& record);
    // Sets the parts of a window within the limits: stored units and their modality values.
    void ApplyWindow(int centre, int width, double modalityCentre, double modalityWidth);
    // The modality window to show the image with; null when the image's own window is not the
    // frame's (an image whose window was set apart from the frame shows its own).
    const DisplayWindow* ShownWindow(MCImage* image, DisplayWindow& window) const;
    // The file's rescale of the frame (1 and 0 without one).
    double RescaleSlope() const;
    double RescaleIntercept() const;
    // The modality window of the present stored one; the header's own values when the stored
    // window is the header's.
    void ModalityFromStored(bool defaults);
    void RestoreStep(bool redo);
    // Gives the file the header of step position, whose later steps are undone: the whole
    // header of the nearest step at or before it that has one, then the changes of the steps
    // after that up to position (their values after them first taken back from the file).
    void RestoreHeaderOf(int position);
    // Gives the file the elements of a whole step header.
    void RestoreWholeHeader(CDicomHeader* header, bool redo);
    void ResetSelectionsToSize();
    MCImage* TakeDeferredImage();
    // The frame takes the size of the image it now holds, which takes the frame's palette and
    // window; answers it.
    MCImage* FitToTakenImage();

    int32_t m_nDicomFileNumber;
    int32_t m_nFrameNumber;
    CDicomFile* m_pDicomFile;
    CDicomHeader* m_pOriginalDicomHeader;
    MCRegion m_clRegion;
    MCRegion* m_pZoomedRegion;
    CAnnotations m_clAnnotations;
    std::vector<tagIMAGEUNDODATA> m_vUndoBuffer;
    int32_t m_nUndoCount;
    int32_t m_nUndoPosition;
    bool m_bUndoStep0FromConstructor;
    MCImage* m_pImage;
    PlatformImage* m_pUIImage;
    bool m_bMonochrome1;
    int32_t m_nWidth, m_nHeight;
    int32_t m_nPalette;
    int32_t m_nCurrentCenter, m_nDefaultCenter, m_nMinCenter, m_nMaxCenter;
    int32_t m_nCurrentWidth, m_nDefaultWidth, m_nMinWidth, m_nMaxWidth;
    double m_dCurrentCenter, m_dDefaultCenter, m_dCurrentWidth, m_dDefaultWidth;
    int64_t m_nWindowUndoPosition;
    bool m_bEnableVOILUT;
    int32_t m_nVOILUT;
    std::vector<MCRegion*> m_vpKeptSelections;
    std::vector<tagWINDOWUNDODATA*> m_vpWindowUndo;
    std::vector<CRoi> m_vRois;
    CCobbAngles m_clCobbAngles;
    CPolylines m_clPolylines;
    bool m_bCreateSingleImage;
    // The window still has to come from the image decoded on first use.
    bool m_bWindowFromImage;
    // The window came from the header before decoding; the limits come with the image.
    bool m_bLimitsFromImage;
    // The current step already holds the marks of the state being left (an edit mapped them).
    bool m_bMarksKept = false;
    bool m_bRestoringStep = false;
    std::shared_ptr<CDeferredImages> m_pDeferredImages;
    size_t m_nDeferredIndex = 0;
};
