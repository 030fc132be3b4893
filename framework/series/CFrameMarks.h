#pragma once
// Copies of one frame's marks, as an undo step keeps them.

#include "series/CAnnotation.h"
#include "series/CCobbAngle.h"
#include "series/CPolyline.h"
#include "series/CRoi.h"

#include <memory>
#include <vector>

struct CFrameMarks
{
    std::vector<std::unique_ptr<CAnnotation>> annotations;
    std::vector<CRoi> rois;
    std::vector<std::unique_ptr<CCobbAngle>> cobbAngles;
    std::vector<std::unique_ptr<CPolyline>> polylines;
};
