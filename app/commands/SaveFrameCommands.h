#pragma once

// Saving the active frame: as an image file with the chosen overlays, as a 16-bit TIFF of the
// stored values, or as a ZIP archive of a one-frame DICOM copy.

#include <QImage>

#include <string>

class AppDelegate;
class CDicomFile;
class CDicomSeries;
class MCImage;

class SaveFrameCommands
{
public:
    // The value that marks a number of the 16-bit TIFF as not given.
    static constexpr int kNotGiven = 65535;

    // Writes a little-endian grey TIFF of a 16-bit image with the rescale pair (tags 65000 and
    // 65001) and the window pair (65002 and 65003) as SLONG entries, each pair only when neither
    // value is kNotGiven. Nothing for another depth; false when nothing was written.
    static bool SaveTiff16(const std::string& path, MCImage& image, int nCenter, int nWidth, int nSlope,
                           int nIntercept);
    // The image encoded by the path's extension (jpg, jpeg, jpe, png, tif, tiff, bmp; any case);
    // false for another extension or a failed write.
    static bool writeImageFile(const QImage& image, const std::string& path);
    // The samples of a 16-bit copy of a frame of file as both 16-bit TIFF writers store them:
    // padding pixels take the file's minimum; without padding, negative data move up so that
    // the minimum becomes 0.
    static void prepareTiff16Samples(MCImage& image, CDicomFile& file);
    // The active frame's stored values as a 16-bit TIFF (padding and negative values moved as
    // the viewer shows them); false when nothing was written.
    static bool saveFrameAsTiff16(CDicomSeries& series, const std::string& path);
    // The active frame's file reduced to that frame, with a new SOP Instance UID, written into
    // folder under the source file's name; the written path or "".
    static std::string writeFrameCopy(CDicomSeries& series, const std::string& folder);
    // The contents of folder (not the folder itself) as a ZIP archive at path.
    static bool zipFolder(const std::string& folder, const std::string& path);
};

void RegisterSaveFrameCommands(AppDelegate& delegate);
