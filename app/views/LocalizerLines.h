#pragma once

// Localizer line geometry: where the plane of one image (the localizer, the image a line is
// drawn on) cuts another image (the slice), as a segment in the localizer's pixel coordinates.
// Plain functions over one record; no window, no platform service.

#include "core/CStringA.h"

#include <cstdint>

class CDicomFile;

struct LocalizerPlane
{
    bool bRead = false;
    float fPosition[3] = {0, 0, 0};
    float fOrientation[6] = {0, 0, 0, 0, 0, 0};
    float fColumnSpacing = 0;
    float fRowSpacing = 0;
    uint32_t nRows = 0;
    uint32_t nColumns = 0;
};

// The localizer image first, the slice image second. One record serves one line.
struct LocalizerPlanes
{
    LocalizerPlane clLocalizer;
    LocalizerPlane clSlice;
};

// The double-precision form the arithmetic works on.
struct LocalizerGeometry
{
    double dRows = 0, dColumns = 0;
    double dRowSpacing = 0, dColumnSpacing = 0;
    double dPosition[3] = {0, 0, 0};
    double dRowCosines[3] = {0, 0, 0};
    double dColumnCosines[3] = {0, 0, 0};
};

// Fills the record from the texts of both images; what cannot be read stays cleared. Always true.
bool SetLocalizerPlanes(LocalizerPlanes& planes, const CStringA& strPosition, const CStringA& strOrientation,
                        const CStringA& strSpacing, uint32_t nRows, uint32_t nColumns, const CStringA& strSlicePosition,
                        const CStringA& strSliceOrientation, const CStringA& strSliceSpacing, uint32_t nSliceRows,
                        uint32_t nSliceColumns);

// True when the localizer's plane cuts the slice image along a segment with two distinct ends:
// (x1, y1) and (x2, y2) are its ends in the localizer's pixels (column, row, rounded), repeated
// as (x3, y3) and (x4, y4). False leaves the outputs untouched; so does a localizer without a
// usable pixel spacing, whose pixels cannot be counted.
bool ProjectLocalizerLine(const LocalizerPlanes& planes, int& x1, int& y1, int& x2, int& y2, int& x3, int& y3, int& x4,
                          int& y4);

// The line is never drawn as an outline of its four points.
bool IsLocalizerOutline(const LocalizerPlanes& planes);

// 0 no point, 1 one point (in p1), 2 two points, 3 the slice lies in the localizer's plane.
int IntersectImagePlanes(const LocalizerGeometry& localizer, const LocalizerGeometry& slice, double p1[3],
                         double p2[3]);

// Plane through point with unit normal; 0 no crossing, 1 one point (in out), 2 the segment lies
// in the plane.
int IntersectPlaneSegment(const double point[3], const double normal[3], const double a[3], const double b[3],
                          double out[3]);

// Where the line through two integer points reaches a row (the default column for a horizontal
// line) or a column (the default row for a vertical line).
int LocalizerColumnAtRow(int x1, int y1, int x2, int y2, int y, int nDefault);
int LocalizerRowAtColumn(int x1, int y1, int x2, int y2, int x, int nDefault);

// One image's geometry as the views hand it over: Image Position (Patient), Image Orientation
// (Patient) and Pixel Spacing as trimmed texts, with the file's rows and columns.
struct LocalizerSource
{
    CStringA strPosition, strOrientation, strSpacing;
    uint32_t nRows = 0, nColumns = 0;
};

// From a frame of the file (the per-frame groups of a multi-frame file, else the top level),
// or with bTopLevel only from the top level; false when one of the three elements is missing.
bool ReadLocalizerSource(CDicomFile* pFile, unsigned long nFrame, bool bTopLevel, LocalizerSource& source);

// The segment where the slice cuts the localizer's plane, in the localizer's pixels.
bool LocalizerSegment(const LocalizerSource& localizer, const LocalizerSource& slice, int& x1, int& y1, int& x2,
                      int& y2);
