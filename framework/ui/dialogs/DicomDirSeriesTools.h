#pragma once

// What the series pickers over a file set share: the small picture of a series' first file,
// the two placeholder pictures, and the copy of chosen series into another folder with a new
// DICOMDIR there. Main thread only (the copy asks its questions through alerts and panels).

#include "PlatformImage.h"

#include <string>
#include <vector>

class CDicomDir;
class CDicomDirSeries;
class QLabel;

// The first frame of the series' first file; a null image when it cannot be read. Files of a
// protected file set are read whole and opened in memory with its password.
PlatformImage SeriesPreviewPicture(CDicomDir& dir, CDicomDirSeries& series);

// "stop" (no preview) and "denied" (previews off): the resource picture when installed, else a
// drawn one, so a picker never shows an empty frame.
PlatformImage PickerPlaceholder(const std::string& name);

// Shows the picture scaled into the view; a null picture empties it.
void ShowPicture(QLabel& view, const PlatformImage& picture);
// True when the picture shown is the placeholder itself (the same pixels, not a copy).
bool ShowsPlaceholder(const PlatformImage& shown, const PlatformImage& placeholder);

// Copies the files of each series from the file set's folder into a folder the person chooses,
// keeping each file's path below the file set's folder, and writes a DICOMDIR there when every
// file was copied. bStopAtFirstFailure: once a copy fails the remaining files are left alone.
// A name that climbs out of the file set's folder ("..") is never copied and counts as failed.
void CopySeriesToChosenFolder(CDicomDir& dir, const std::vector<CDicomDirSeries*>& series, bool bStopAtFirstFailure);

// One file of such a copy: an empty name is said and skipped; an existing destination is
// replaced only when the person says YES (NO keeps it, CANCEL ends the whole copy), and then
// through a temporary file renamed over it. A destination that is the source itself is skipped.
enum class FileCopy
{
    Copied,
    Failed,
    Skipped,
    Cancelled,
};
FileCopy CopyFileAsking(const std::string& from, const std::string& to, const std::string& name);

// A file name recorded in a file set that stays below its folder (no ".." component, not
// absolute).
bool StaysInsideFolder(const std::string& name);
