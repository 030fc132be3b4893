#pragma once

// The frames view's geometry over one tile: fit factors, zoom steps, scrolling, the transforms
// between view points and image pixels, and the handle hit tests. Free of any window so that
// it can be checked case by case; the view supplies the series' values (pixel ratio, image
// size, crop and region rectangles).

#include "CWinLayout.h"

namespace TileGeometry
{
constexpr double kMinScale = 0.05;
constexpr double kMaxScale = 8.0;
constexpr double kZoomStep = 0.2;

// The factor that fits the whole image (width, height) into the image area less 2 pixels on
// every side; may enlarge. 1.0 without a tile, without an image size or when not above 0.
double FitFactor(const CTile* pTile);
double FitWidthFactor(const CTile* pTile);
double FitHeightFactor(const CTile* pTile);

double ZoomIn(double dScale);
double ZoomOut(double dScale);
// Scale that zooms the image area onto the dragged window, rounded down to two decimals and
// kept within the limits; the current scale when the window has no extent.
double ZoomWindowScale(double dScale, const CRect& rcArea, const CRect& rcWindow);

// Shifts the visible part of a zoomed image by (dx, dy) image pixels, limited so that it stays
// inside the image. False (nothing changed) when the whole image is visible.
bool Scroll(CTile& tile, int dx, int dy);
// The shift that brings the image point into the middle of a centred image.
void CenterShift(const CTile& tile, double px, double py, int& dx, int& dy);

// The image column (row) drawn at view pixel column (row) d, that is on [d, d + 1): the pixel
// under that view pixel's centre, where image pixel k of the visible part covers
// [dest + k * s, dest + (k + 1) * s). Not limited to the image. The view draws its images
// through these two, so that a pick and the drawing never disagree.
int ImageColumnAtView(const CTile& tile, int d);
int ImageRowAtView(const CTile& tile, int d);

// View point to the image pixel drawn under it. dRatio is the pixel aspect ratio (vertical
// over horizontal) of the series' current file, applied with bAspect; 0 or less for none.
void ScreenToImageNoTransform(const CTile& tile, double& x, double& y, bool bAspect, double dRatio);
// The same, clamped to the image.
void ScreenToImage(const CTile& tile, double& x, double& y, bool bAspect, double dRatio);
// Image point to view point: a whole pixel index lands on the centre of the drawn pixel. The
// aspect correction is removed when bHasFile (the series has a current file), else x is only
// rounded.
void ImageToScreen(const CTile& tile, double& x, double& y, bool bHasFile, double dRatio);

// Slides the moving point (px, py) along the line from (cx, cy) until it lies within the
// rectangle [left, right] x [top, bottom]. bFixedSlope takes every slope from the point as it
// was given (destination clipping) instead of from the previous step (image clipping).
void SetPointInside(double cx, double cy, double& px, double& py, double left, double top, double right, double bottom,
                    bool bFixedSlope);

// Handle code of a crop rectangle at an image point: 0 outside, 1 inside, 2 to 9 the handles
// (corners and edge middles, top row first).
int CropHandle(int x, int y, const CRect& rcCrop);
// Handle code of a region of interest: 1 inside away from the border (only with bInside), 2 to
// 9 the handles within 3 pixels of the border, 0 none.
int RoiHandle(int x, int y, const CRect& rcRoi, bool bInside);

// Index of the first tile whose image area strictly contains the point; -1 when none.
int TileOfPoint(const CMode& mode, double x, double y);
// 1 + the index of the first tile whose destination contains the point (edges included).
int TileOfDestPoint(const CMode& mode, double x, double y);
} // namespace TileGeometry
