#pragma once

// What the views read of a framework series, in one place: the frames view, the pane and the
// shell ask here instead of reaching into the series classes each on its own.

#include <QImage>
#include <QString>

#include <memory>

class CDicomSeries;
class DICOMSeries;

namespace SeriesAccess
{
enum class ObjectKind
{
    Image,
    StructuredReport,
    Pdf
};

// The document's application series over a framework series; null when none.
DICOMSeries* applicationSeriesOf(CDicomSeries* pSeries);
unsigned long frameCountOf(CDicomSeries* pSeries);
// -1 without a series.
int activeFrameOf(CDicomSeries* pSeries);
unsigned long long seriesIDOf(CDicomSeries* pSeries);
// The size of a frame's image (-1: the active frame); false when there is no image yet.
bool imageSizeOf(CDicomSeries* pSeries, int nFrame, unsigned int& nWidth, unsigned int& nHeight);
// Pixel aspect ratio of the series' current file; bHasFile tells whether there is one.
double pixelRatioOf(CDicomSeries* pSeries, bool& bHasFile);
ObjectKind objectKindOf(CDicomSeries* pSeries);
// The frame's display image (window, palette, overlays) when it is ready; null until then
// (its decode is then queued and the views repaint when it has finished).
QImage frameImageOf(CDicomSeries* pSeries, int nFrame);
// True when the frame's decode has finished without an image.
bool frameFailedOf(CDicomSeries* pSeries, int nFrame);
QString patientNameOf(CDicomSeries* pSeries);
// Current window of the active frame.
void windowOf(CDicomSeries* pSeries, int& nCenter, int& nWidth);
int maxWidthOf(CDicomSeries* pSeries);
// Shows a window on the active frame while a drag runs (no undo, no range).
void previewWindow(CDicomSeries* pSeries, int nCenter, int nWidth);

// A series of the document, or one of its reformatted planes or its scout, named without
// keeping its pointer: Revert replaces a series, a rebuild its planes, and a window that keeps
// one for a while asks for the one there now. Null once the series has left the document.
class SeriesHandle
{
public:
    SeriesHandle() = default;
    // Null, or a series that is neither in the document nor one of its planes: no series.
    explicit SeriesHandle(CDicomSeries* pSeries);
    CDicomSeries* get() const;

private:
    enum class Part
    {
        Series,
        XZPlane,
        YZPlane,
        Scout
    };
    std::weak_ptr<DICOMSeries> m_owner;
    Part m_part = Part::Series;
};
} // namespace SeriesAccess
