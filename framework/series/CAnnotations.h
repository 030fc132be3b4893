#pragma once

// The annotation list of one image: owns its annotations and keeps at most one selected.

#include "core/CStringA.h"
#include "core/Geometry.h"
#include "series/CAnnotation.h"

#include <vector>

class CDicomTag;

class CAnnotations
{
public:
    CAnnotations() = default;
    ~CAnnotations();
    CAnnotations(CAnnotations const&) = delete;
    CAnnotations& operator=(CAnnotations const&) = delete;

    void DeleteAllAnnotations();
    void DestroyAnnotations() { DeleteAllAnnotations(); }
    void SetImageSizes(unsigned width, unsigned height);
    // The image's new size; only the annotations that no longer fit it go.
    void FitImageSizes(unsigned width, unsigned height);
    // Takes a (owned from now on) as the list's last entry, as it is.
    void Adopt(CAnnotation* a) { m_vAnnotations.push_back(a); }
    unsigned GetImageWidth() const { return m_nImageWidth; }
    unsigned GetImageHeight() const { return m_nImageHeight; }

    // New annotations appended to the list, which owns them; the pointer lives until they are deleted.
    CAnnotation* CreateTextAnnotation(char const* text);
    CAnnotation* CreateArrowAnnotation(CPoint a, CPoint b);
    CAnnotation* CreateDistanceAnnotation(CPoint a, CPoint b);
    CAnnotation* CreateAngleAnnotation(CPoint a, CPoint b, CPoint c);

    // The list keeps its own copy of a and answers it; a stays the caller's.
    CAnnotation* InsertTextAnnotation(CAnnotation& a, CStringA charset);
    CAnnotation* InsertArrowAnnotation(CAnnotation& a);
    CAnnotation* InsertDistanceAnnotation(CAnnotation& a);
    CAnnotation* InsertAngleAnnotation(CAnnotation& a);
    CAnnotation* InsertAnnotation(CAnnotation* a);

    void SelectAnnotation(CAnnotation const* a);
    unsigned long GetAnnotationCount() const { return static_cast<unsigned long>(m_vAnnotations.size()); }
    CAnnotation* GetAnnotation(unsigned long index) const;
    CAnnotation* GetAnnotationByID(unsigned id) const;
    CAnnotation* GetAnnotation(CPoint p) const;
    int IsInsideAnnotation(CPoint p) const;
    CAnnotation* GetAnnotation(CDicomTag const* tag) const;
    CAnnotation* GetAnnotation(unsigned short group, unsigned short element) const;

    void DeleteAnnotation(unsigned id);

    void ModifyAnnotation(CAnnotation const* a);
    void ModifyAnnotation(CAnnotation const* a, int width, int height);
    void OffsetAnnotation(int x, int y);
    void ChangeAnnotationPoints(CPoint a, CPoint b);
    void ChangeAnnotationPoints(CPoint a, CPoint b, CPoint c);
    void ChangeAnnotationFontName(char const* name, int width, int height);
    void ChangeAnnotationFontSize(int size, int width, int height);
    void ChangeAnnotationColor(_MRGBQUAD colour);

private:
    CRect ParentRect() const;
    // The list's own parent rectangle is kept over whatever an assignment brought in.
    CAnnotation* Append(CAnnotation* a);
    template <typename Edit> void ForSelected(Edit edit);

    std::vector<CAnnotation*> m_vAnnotations;
    unsigned m_nImageWidth = 0;
    unsigned m_nImageHeight = 0;
};
