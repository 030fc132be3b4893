#pragma once

// A sampled straight line (or circle outline) of integer image points, with its own
// annotation list. Used by the polylines, the Cobb angles and the panoramic curves.

#include "core/Geometry.h"
#include "series/CAnnotations.h"

class CLine
{
public:
    CLine();
    explicit CLine(const CLine* source);
    CLine(const CLine& source) : CLine(&source) {}
    CLine& operator=(const CLine& source);
    CLine(_POINT p1, _POINT p2, double sx, double sy);
    CLine(_POINT centre, unsigned radius, unsigned maxX, unsigned maxY);
    ~CLine();

    int Delete();
    void ModifyPoints(_POINT first, _POINT last);
    void ConnectPoints();

    CPoint GetFirstPoint() const { return CPoint(m_ptFirst); }
    CPoint GetLastPoint() const { return CPoint(m_ptLast); }
    void GetFirstPoint(_POINT& p) const { p = m_ptFirst; }
    void GetLastPoint(_POINT& p) const { p = m_ptLast; }
    void GetSecondPoint(_POINT& p) const;
    unsigned GetPointCount() const { return m_nPointCount; }
    _POINT* GetPoints() const { return m_lpPoints; }
    _POINT* GetPoint(unsigned i) const;
    void GetPoint(unsigned i, _POINT& p) const;
    bool IsCircular() const { return m_bCircular; }
    unsigned GetRadius() const { return m_nRadius; }
    void SetImageDims(int width, int height) { m_nImageWidth = width, m_nImageHeight = height; }
    void GetImageDims(int& width, int& height) const { width = m_nImageWidth, height = m_nImageHeight; }
    void SetCountScale(double scale) { m_dCountScale = scale; }
    double GetCountScale() const { return m_dCountScale; }
    unsigned GetActualPointNum(unsigned i) const;
    void SetParentLine(long long line) { m_nParentLine = line; }
    long long GetParentLine() const { return m_nParentLine; }

    static double CalculateAngle(CPoint a, CPoint b);
    static double CalculateAngle(int x1, int y1, int x2, int y2);
    static double CalculateAngle(CPoint a, CPoint b, CPoint c);
    static double CalculateDistance(CPoint a, CPoint b);
    static double CalculateDistance(int x1, int y1, int x2, int y2);

    // The line's annotations, forwarded to its list.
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
    void ModifyAnnotation(CAnnotation const* a, int width, int height)
    {
        m_clAnnotations.ModifyAnnotation(a, width, height);
    }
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
    void CopyFrom(const CLine* source);
    void FreePoints();
    bool AppendPoint(_POINT p);

    bool m_bCircular = false;
    double m_dCountScale = 1.0;
    CAnnotations m_clAnnotations;
    long long m_nParentLine = -1;
    _POINT m_ptFirst = {-1, -1};
    _POINT m_ptLast = {-1, -1};
    _POINT* m_lpPoints = nullptr;
    unsigned m_nPointCount = 0;
    unsigned m_nRadius = 0;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
};
