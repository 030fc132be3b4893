/*
 * Each geometry change is packed into one GeometryArgs record tagged with its operation, and
 * ApplyGeometry does the work and supplies the result that goes back to the caller.
 */
#include "series/CDicomSeries.h"

bool CDicomSeries::CropToSelection(CRect rect)
{
    return ApplyGeometry({GeometryOp::Crop, rect});
}

bool CDicomSeries::ResizeImage(int width, int height, int method)
{
    GeometryArgs args{GeometryOp::Resize, CRect()};
    args.width = width;
    args.height = height;
    args.method = method;
    return ApplyGeometry(args);
}

bool CDicomSeries::ResizeCanvas(int width, int height, int anchor)
{
    GeometryArgs args{GeometryOp::Canvas, CRect()};
    args.width = width;
    args.height = height;
    args.anchor = anchor;
    return ApplyGeometry(args);
}
