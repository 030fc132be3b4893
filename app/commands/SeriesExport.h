#pragma once

// The series exports of the File menu: HTML pages, header text files, one image file per frame
// (JPEG, TIFF, PNG, BMP with the overlays burnt in; 16-bit TIFF with the raw values) and H.264
// movies. Every file goes through a temporary file and a rename, and names made from a file's
// values go through NSUtilities::safeFileName, so a value never reaches outside the folder.
// Main thread only.

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>

class CDicomSeries;
class CommandProgress;
class DICOMSeries;

namespace SeriesExport
{
// The image of frame k as it leaves the viewer: its display image with the overlays burnt in;
// null when none can be made. The burn-in is installed by whoever draws the overlays; without
// one the display image goes out as it is.
using BurnIn = std::function<QImage(CDicomSeries* pSeries, unsigned long nFrame)>;
void setBurnIn(BurnIn burnIn);
QImage frameImage(CDicomSeries* pSeries, unsigned long nFrame);

// Waits (serving events) until no decode task runs over the series, so that its frames can be
// read here; false when it does not settle.
bool settle(DICOMSeries& series, int limitMs = 60000);

// The base of the output names of a file: its name without folder and extension, safe as one
// path component.
std::string baseNameOf(CDicomSeries* pSeries, unsigned long nFile);

// The exports of a series into a folder. Each answers how many of the outputs it should have
// written could not be (a frame without an image, a file that could not be written); outputs
// whose names would meet (two files of the series with one base name) get distinct names.
// With a progress window each output is one step of it, counted when written; once Cancel is
// pressed the export stops before its next output.
size_t exportSeriesDICOMToHTMLFile(DICOMSeries* series, const std::string& folder, CommandProgress* progress = nullptr);
size_t exportSeriesToHTMLFile(DICOMSeries* series, const std::string& folder, CommandProgress* progress = nullptr);
size_t exportSeriesHeadersToTextFile(DICOMSeries* series, const std::string& folder,
                                     CommandProgress* progress = nullptr);
size_t exportSeriesFramesToJPEGFile(DICOMSeries* series, const std::string& folder,
                                    CommandProgress* progress = nullptr);
size_t exportSeriesFramesToTIFFFile(DICOMSeries* series, const std::string& folder,
                                    CommandProgress* progress = nullptr);
size_t exportSeriesFramesToPNGFile(DICOMSeries* series, const std::string& folder, CommandProgress* progress = nullptr);
size_t exportSeriesFramesToBitmapFile(DICOMSeries* series, const std::string& folder,
                                      CommandProgress* progress = nullptr);
size_t exportSeriesFramesToTIFF16File(DICOMSeries* series, const std::string& folder,
                                      CommandProgress* progress = nullptr);
// How many steps the export of the series takes: one per frame, per file, or one.
enum class ExportUnit
{
    Frame,
    File,
    Series,
};
uint64_t stepsOf(DICOMSeries* series, ExportUnit unit);

// The folder below folder that Export All gives the series at index nIndex (counted from 0):
// its number in the document and its description, so that no two series' outputs meet.
std::string folderOfSeries(DICOMSeries* series, unsigned long nIndex, const std::string& folder);

// The time base of a movie whose frames last dFrameTime milliseconds each (0 or less: 33 ms),
// as a duration of num / den seconds per frame: whole frames per second (1 / fps, the rate
// rounded), and above 1.5 s a frame, where one frame per second would shorten the movie, the
// frame time itself.
struct MovieTimeBase
{
    int num = 1;
    int den = 30;
};
MovieTimeBase movieTimeBase(double dFrameTime);
// The movie of every frame, each frame one step of progress; false when nothing was written
// (cancelled, or the writer failed, which is reported). A cancelled movie leaves no file and an
// older file of the name as it was.
bool exportSeriesDICOMToMovieFile(DICOMSeries* series, const std::string& path, CommandProgress& progress);
} // namespace SeriesExport
