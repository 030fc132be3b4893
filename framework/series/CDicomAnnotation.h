#pragma once

#include "core/CStringA.h"
#include "core/Geometry.h"
#include "series/CAnnotation.h"

class CDicomFrame;
class CDicomTag;

// Base class of CDicomSeries. The derived series provides frame access through the six virtual
// slots below (keep their order); this class adds the annotation commands and remembers the
// selected annotation.
//
// A command changes the active frame, or each frame of the frame range when the "apply
// annotations to range" option is set. The copies one command makes share the original's ID,
// so selecting or deleting one takes them all. When a frame is missing the accessor gives 0
// or null and the command quietly does nothing.
class CDicomAnnotation
{
public:
    CDicomAnnotation() = default;
    CDicomAnnotation(const CDicomAnnotation&) = delete;
    CDicomAnnotation& operator=(const CDicomAnnotation&) = delete;

    virtual CDicomFrame* GetFrame() = 0;
    virtual CDicomFrame* GetFrame(unsigned long index) = 0;
    virtual unsigned long GetFrameCount() = 0;
    virtual int GetActiveFrame() = 0;
    virtual unsigned long GetFrameRangeFrom() = 0;
    virtual unsigned long GetFrameRangeTo() = 0;

    CAnnotation* GetSelectedAnnotation() const { return m_pSelectedAnnotation; }

    // --- queries: active frame, frame at a position, given frame --------------------------------
    unsigned long GetAnnotationCount();
    unsigned long GetAnnotationCount(unsigned long frame);
    unsigned long GetAnnotationCount(CDicomFrame* frame);
    CAnnotation* GetAnnotationByID(int id);
    CAnnotation* GetAnnotationByID(unsigned long frame, int id);
    CAnnotation* GetAnnotationByID(CDicomFrame* frame, int id);
    CAnnotation* GetAnnotation(int index);
    CAnnotation* GetAnnotation(unsigned long frame, int index);
    CAnnotation* GetAnnotation(CDicomFrame* frame, int index);
    CAnnotation* GetAnnotation(CPoint p);
    CAnnotation* GetAnnotation(unsigned long frame, CPoint p);
    CAnnotation* GetAnnotation(CDicomFrame* frame, CPoint p);
    CAnnotation* GetAnnotation(CDicomTag* tag);
    CAnnotation* GetAnnotation(unsigned long frame, CDicomTag* tag);
    CAnnotation* GetAnnotation(CDicomFrame* frame, CDicomTag* tag);
    int IsInsideAnnotation(CPoint p);
    int IsInsideAnnotation(CDicomFrame* frame, CPoint p);

    // --- inserts: the caller keeps a; every frame gets its own copy ------------------------------
    void InsertTextAnnotation(CAnnotation& a);
    void InsertTextAnnotation(CAnnotation& a, bool toRange);
    void InsertTextAnnotation(CDicomFrame* frame, CAnnotation& a);
    void InsertArrowAnnotation(CAnnotation& a);
    void InsertArrowAnnotation(CDicomFrame* frame, CAnnotation& a);
    void InsertDistanceAnnotation(CAnnotation& a);
    void InsertDistanceAnnotation(CDicomFrame* frame, CAnnotation& a);
    void InsertAngleAnnotation(CAnnotation& a);
    void InsertAngleAnnotation(CDicomFrame* frame, CAnnotation& a);

    // --- edits of the selected annotations --------------------------------------------------------
    void ModifyAnnotation(CAnnotation* a);
    void ModifyAnnotation(CDicomFrame* frame, CAnnotation* a);
    void DeleteAnnotation(unsigned id);
    void DeleteAnnotation(CDicomFrame* frame, unsigned id);
    void ChangeAnnotationFontName(CStringA name);
    void ChangeAnnotationFontName(CDicomFrame* frame, CStringA name);
    void MoveAnnotation(int x, int y);
    void MoveAnnotation(CDicomFrame* frame, int x, int y);
    void ChangeAnnotationPoints(CPoint a, CPoint b);
    void ChangeAnnotationPoints(CDicomFrame* frame, CPoint a, CPoint b);
    void ChangeAnnotationPoints(CPoint a, CPoint b, CPoint c);
    void ChangeAnnotationPoints(CDicomFrame* frame, CPoint a, CPoint b, CPoint c);

    // --- selection ----------------------------------------------------------------------------------
    // Selects a on the frame and mirrors the selection over the range: with the option on, the
    // copies (same element, or same ID when not tied to an element) are selected there.
    void SelectAnnotation(CDicomFrame* frame, CAnnotation* a);
    // Selects on every frame of the range the first annotation of the type.
    void SetAnnotationType(_MANNOTATION::TYPE type);

protected:
    // Not virtual: the series declares the virtual destructor after the accessors.
    ~CDicomAnnotation() = default;

    CAnnotation* m_pSelectedAnnotation = nullptr;

private:
    // The active frame, or every frame of the range when toRange.
    template <typename Apply> void ForScope(bool toRange, Apply apply);
};
