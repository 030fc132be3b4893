#pragma once

// One panoramic curve drawn on a frame: a chain of sampled segments (owned), the paraxial
// lines across it (each knows the index of its segment as parent), the annotations placed
// on its panoramic image, and the offset that tilts the cut through a volume.

#include "series/CAnnotations.h"
#include "series/CLine.h"
#include "series/CParaxial.h"

#include <cstddef>
#include <vector>

class CPanoramic
{
public:
    CPanoramic() = default;
    // Rebuilt from the source's vertices, paraxial lines and offsets; annotations stay behind.
    explicit CPanoramic(CPanoramic* source);
    CPanoramic(const CPanoramic&) = delete;
    CPanoramic& operator=(CPanoramic& source);
    ~CPanoramic();

    bool CreatePanoramic(const CLine* line);
    bool CreatePanoramic(_POINT start, _POINT end);
    bool CreatePanoramic(_POINT centre, unsigned radius, int width, int height);
    bool AddPoint(_POINT point);
    void AddLine(CLine* line);
    void DeleteLine();
    void DeleteLastLine();
    unsigned long GetLineCount() const { return static_cast<unsigned long>(m_vpLines.size()); }
    CLine* GetLine(unsigned long index) const { return index < m_vpLines.size() ? m_vpLines[index] : nullptr; }
    unsigned long GetPointCount() const;
    bool GetPoint(unsigned n, _POINT& point) const;
    bool GetFirstPoint(_POINT& point) const;
    void ModifyLastPoint(_POINT point);
    void ModifyPoint(CLine* segment, int end, CPoint point);
    void InsertPoint(const CLine* segment);
    unsigned long DeletePoint(const CLine* segment, int end);
    // The column of the panoramic image where the line crosses the curve, -1 when it does not.
    int CommonPoint(const CLine* line, _POINT& point) const;

    void CreateVerticalParaxialLines(const CLine* segment, int width, int height, int step, int halfLength);
    void CreateVerticalParaxialLines(int width, int height, int step, int halfLength);
    void DeleteVerticalParaxialLines(const CLine* segment);
    void DeleteCurrentVerticalParaxialLines();
    bool HasParaxials(const CLine* segment) const;

    bool AddParaxialLine(CLine* line) { return m_clParaxial.AddLine(line); }
    unsigned long GetParaxialCount() const { return m_clParaxial.GetLineCount(); }
    CLine* GetParaxialLine(long long index) const { return m_clParaxial.GetLine(index); }
    long long GetCurrentParaxial() const { return m_clParaxial.GetCurrentLine(); }
    unsigned long DeleteCurrentParaxial() { return m_clParaxial.DeleteCurrentLine(); }
    void DeleteAllParaxials() { m_clParaxial.DeleteAllLines(); }
    long long FirstParaxial() { return m_clParaxial.First(); }
    long long PreviousParaxial() { return m_clParaxial.Previous(); }
    long long NextParaxial() { return m_clParaxial.Next(); }
    long long LastParaxial() { return m_clParaxial.Last(); }

    void SetOffsets(int x, int y) { m_nOffsetX = x, m_nOffsetY = y; }
    int GetOffsetX() const { return m_nOffsetX; }
    int GetOffsetY() const { return m_nOffsetY; }

    // The annotations of the panoramic image, forwarded to their list.
    CAnnotations& GetAnnotations() { return m_clAnnotations; }
    CAnnotation* CreateTextAnnotation(char const* text) { return m_clAnnotations.CreateTextAnnotation(text); }
    CAnnotation* CreateArrowAnnotation(CPoint a, CPoint b) { return m_clAnnotations.CreateArrowAnnotation(a, b); }
    CAnnotation* CreateDistanceAnnotation(CPoint a, CPoint b) { return m_clAnnotations.CreateDistanceAnnotation(a, b); }
    CAnnotation* CreateAngleAnnotation(CPoint a, CPoint b, CPoint c)
    {
        return m_clAnnotations.CreateAngleAnnotation(a, b, c);
    }
    CAnnotation* InsertAnnotation(CAnnotation* a) { return m_clAnnotations.InsertAnnotation(a); }
    CAnnotation* InsertTextAnnotation(CAnnotation& a, CStringA charset)
    {
        return m_clAnnotations.InsertTextAnnotation(a, charset);
    }
    CAnnotation* InsertArrowAnnotation(CAnnotation& a) { return m_clAnnotations.InsertArrowAnnotation(a); }
    CAnnotation* InsertDistanceAnnotation(CAnnotation& a) { return m_clAnnotations.InsertDistanceAnnotation(a); }
    CAnnotation* InsertAngleAnnotation(CAnnotation& a) { return m_clAnnotations.InsertAngleAnnotation(a); }
    unsigned long GetAnnotationCount() const { return m_clAnnotations.GetAnnotationCount(); }
    CAnnotation* GetAnnotationByID(unsigned id) const { return m_clAnnotations.GetAnnotationByID(id); }
    CAnnotation* GetAnnotation(unsigned long index) const { return m_clAnnotations.GetAnnotation(index); }
    CAnnotation* GetAnnotation(CPoint p) const { return m_clAnnotations.GetAnnotation(p); }
    CAnnotation* GetAnnotation(CDicomTag const* tag) const { return m_clAnnotations.GetAnnotation(tag); }
    CAnnotation* GetAnnotation(unsigned short group, unsigned short element) const
    {
        return m_clAnnotations.GetAnnotation(group, element);
    }
    int IsInsideAnnotation(CPoint p) const { return m_clAnnotations.IsInsideAnnotation(p); }
    void DeleteAnnotation(unsigned id) { m_clAnnotations.DeleteAnnotation(id); }
    void DeleteAllAnnotations() { m_clAnnotations.DeleteAllAnnotations(); }
    void ModifyAnnotation(CAnnotation const* a) { m_clAnnotations.ModifyAnnotation(a); }
    void OffsetAnnotation(int x, int y) { m_clAnnotations.OffsetAnnotation(x, y); }
    void ChangeAnnotationPoints(CPoint a, CPoint b) { m_clAnnotations.ChangeAnnotationPoints(a, b); }
    void ChangeAnnotationPoints(CPoint a, CPoint b, CPoint c) { m_clAnnotations.ChangeAnnotationPoints(a, b, c); }
    void ChangeAnnotationFontName(char const* name, int width, int height)
    {
        m_clAnnotations.ChangeAnnotationFontName(name, width, height);
    }
    void ChangeAnnotationFontSize(int size, int width, int height)
    {
        m_clAnnotations.ChangeAnnotationFontSize(size, width, height);
    }
    void ChangeAnnotationColor(_MRGBQUAD colour) { m_clAnnotations.ChangeAnnotationColor(colour); }
    void SelectAnnotation(CAnnotation const* a) { m_clAnnotations.SelectAnnotation(a); }

private:
    long long IndexOf(const CLine* segment) const;
    void ReplaceBy(CLine* first);
    void CopyVerticesFrom(CPanoramic* source);
    void DeleteParaxialsOf(long long index);

    std::vector<CLine*> m_vpLines;
    CParaxial m_clParaxial;
    CAnnotations m_clAnnotations;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
};
