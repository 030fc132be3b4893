#pragma once

// The selection shapes of the frames view's tools applied to a series: the active frame, or
// every frame of the frame range when selections apply to the range. The operation follows the
// modifier state of the press: new, subtract, add or intersect.

#include "core/Geometry.h"

class CDicomSeries;
class MCRegion;

namespace FramesSelection
{
enum class Op
{
    New = 0,
    Sub = 1,
    Add = 2,
    Intersect = 3
};

// Rectangles are inclusive image pixels; the region's outline is applied unchanged to every
// frame and stays the caller's.
void Rect(Op op, CDicomSeries* pSeries, CRect rect);
void Circle(Op op, CDicomSeries* pSeries, int x, int y, int radius);
void Ellipse(Op op, CDicomSeries* pSeries, int x, int y, int rx, int ry);
void Region(Op op, CDicomSeries* pSeries, MCRegion* region);
void MagicWand(Op op, CDicomSeries* pSeries, int x, int y);
void ColorPicker(Op op, CDicomSeries* pSeries, int x, int y);
} // namespace FramesSelection
