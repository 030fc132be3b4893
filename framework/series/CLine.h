/*
 * Holds two end points together with an owned array of samples derived from them. Changing the
 * ends through ModifyPoints rebuilds the array, while the setters for image size, count scale and
 * parent only store values. Copies get their own array, so two lines never share samples.
 */
#pragma once

// A sampled straight line (or circle outline) of integer image points, with its own
// annotation list (CAnnotationOwner). Used by the polylines, the Cobb angles and the panoramic curves.

#include "core/Geometry.h"
#include "series/CAnnotationOwner.h"

class CLine : public CAnnotationOwner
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
    // The array stays with the line; ModifyPoints, ConnectPoints, Delete and assignment free it,
    // so a kept pointer goes stale.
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

private:
    void CopyFrom(const CLine* source);
    void FreePoints();
    bool AppendPoint(_POINT p);

    bool m_bCircular = false;
    double m_dCountScale = 1.0;
    // Index of the curve segment a paraxial line belongs to, -1 for none. CPanoramic renumbers it
    // when segments are inserted or removed.
    long long m_nParentLine = -1;
    // For a circle this is the centre, and m_ptLast is the top of the outline.
    _POINT m_ptFirst = {-1, -1};
    _POINT m_ptLast = {-1, -1};
    // Comes from malloc or realloc and is released with free; null exactly when m_nPointCount is
    // 0.
    _POINT* m_lpPoints = nullptr;
    unsigned m_nPointCount = 0;
    unsigned m_nRadius = 0;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
};
