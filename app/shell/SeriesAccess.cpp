#include "SeriesAccess.h"

// The series model is not part of the build yet: no series exists, so every answer is the
// one for a missing series.

namespace SeriesAccess
{
unsigned long frameCountOf(CDicomSeries*)
{
    return 0;
}

int activeFrameOf(CDicomSeries*)
{
    return -1;
}

unsigned long long seriesIDOf(CDicomSeries*)
{
    return 0;
}

bool imageSizeOf(CDicomSeries*, int, unsigned int& nWidth, unsigned int& nHeight)
{
    nWidth = nHeight = 0;
    return false;
}

double pixelRatioOf(CDicomSeries*, bool& bHasFile)
{
    bHasFile = false;
    return 1.0;
}

ObjectKind objectKindOf(CDicomSeries*)
{
    return ObjectKind::Image;
}

QImage frameImageOf(CDicomSeries*, int)
{
    return QImage();
}

QString patientNameOf(CDicomSeries*)
{
    return "No patient name";
}

void windowOf(CDicomSeries*, int& nCenter, int& nWidth)
{
    nCenter = nWidth = 0;
}

int maxWidthOf(CDicomSeries*)
{
    return 0;
}

void previewWindow(CDicomSeries*, int, int) {}
} // namespace SeriesAccess
