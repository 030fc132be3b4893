#pragma once

// The framework's toolbox: message boxes, the data folder with its staging and temporary
// folders, DICOMDIR creation for a folder, name, path, date and time helpers, removable
// volumes, the machine identifier, image conversions and exports, corner-annotation font
// sizing, and the corner annotations and rulers burned into exported frames. Static members
// only; the application's NSDBUtilities derives from it.

#include "PlatformImage.h"
#include "core/CPoint.h"
#include "core/CStringA.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDicomFile;
class CTagArray;
class MCImage;
class NSDefaultAnnotation;

extern "C"
{
    // Running number of temporary DICOM files; each file takes the value, then it advances.
    extern int64_t g_nCurrentFile;
}

// A point in view coordinates.
struct PointF
{
    double x = 0.0;
    double y = 0.0;
};

// The attributes a text is measured with: the font family (through the substitution table)
// and its size in points.
struct TextAttributes
{
    std::string fontName;
    double fontSize = 12.0;
};

// A movie frame: 32-bit pixels stored X, R, G, B (the first byte unused), rows top first.
struct PixelBuffer
{
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> bytes;
};

class NSUtilities
{
public:
    NSUtilities() = delete;

    // --- message boxes: modal alerts titled with the application's name ---------------------
    // Button codes: 1000 for "OK"; for the overwrite question 1000 "Yes", 1001 "Yes To All",
    // 1002 "No", 1003 "No To All".
    static int showInformationMessage(const std::string& message);
    static int showWarningMessage(const std::string& message);
    static int showOverwriteMessage(const std::string& detail);

    // --- the data folder: Documents/"Merid Data" --------------------------------------------
    // A new numbered staging folder "Merid Data/Temp/CDRnnnn" with its "Data" folder and the
    // CD/DVD template files (autorun 0 or 1 picks the variant that becomes "Autorun.inf", 2
    // keeps the template's own); "" after a warning.
    static std::string createTemporaryCDRFolder(int64_t autorun);
    // "Merid Data/Temp/Zipnnnn"; "" after a warning.
    static std::string createTemporaryZipFolder();
    // A new empty folder named by a UUID in the caches folder; nothing when it cannot be made.
    static std::optional<std::string> getTemporaryFolder();
    static std::optional<std::string> getTemporaryUnzipFolder();
    static std::string getDictionaryFolder();
    // Loads the external dictionary file into the toolkit; when it is not one, says so (the
    // built-in dictionary is in force then) and answers false.
    static bool loadExternalDictionary(const std::string& path);
    static std::string getTemplateFolder();
    // A new, empty, uniquely named folder only this user can enter; nothing when none can be made.
    static std::optional<std::string> getTemporaryFileName();
    // Writes the file as "~merid-<counter>-<SOP Class UID>-<number>.tmp" in the process's
    // private temporary folder: the path, "" when writing failed, nothing without a file.
    static std::optional<std::string> writeTempFile(CDicomFile* file, uint64_t fileNumber);

    // Writes a DICOMDIR for the DICOM files of the folder; false when it holds none.
    static bool createDICOMDIRAtPath(const std::string& folder, bool inUpperLevel, bool useSubfolders);
    static bool createDICOMDIRAtPath(const std::string& folder, bool inUpperLevel, bool useSubfolders, bool showDialog);
    // The same for a folder that copies went into: files whose names no File ID can hold (left
    // there before) are not referenced, and their names are added to leftOut.
    static bool createDICOMDIRAtPath(const std::string& folder, bool inUpperLevel, bool useSubfolders,
                                     std::vector<CStringA>& leftOut);

    // --- names, dates and times ------------------------------------------------------------
    // "20000101" and "2000.01.01" give "2000/01/01"; anything else stays as it is.
    static CStringA formatDate(const CStringA& date);
    // "123456" gives "12:34:56", "123456.5" gives "12:34:56.5"; anything else stays.
    static CStringA formatTime(const CStringA& time);
    // The path without an extension of 2 or 3 characters that is not a non-zero number.
    static std::string removeExtension(const CStringA* path);
    static std::string removePathAndExtension(const CStringA* path);
    // True when the file name has no extension or a numeric one.
    static bool hasArithmeticExtension(const std::string& path);
    static PointF CPointToNSPoint(const CPoint& point);
    // One path component made from any text (a file or peer value): no '/', no NUL or other
    // control characters, no leading '.', never "" or "..", at most 255 bytes of whole UTF-8
    // characters. Empty input gives "_".
    static std::string safeFileName(const std::string& text);

    // --- the machine ------------------------------------------------------------------------
    // The folder the open and save panels last showed, when stored.
    static std::optional<std::string> getWorkingDirectory();
    static void setWorkingDirectory(const std::string& folder);
    // Physical memory in megabytes.
    static double getAvailableMemory();
    // The mount points of mounted removable block devices.
    static std::vector<std::string> getListOfEjectableMedia();
    // Unmounts and ejects the removable device mounted there; false when it is none or fails.
    static bool ejectMedia(const std::string& mountPoint);
    // The machine identifier as an upper-case UUID text followed by a line feed; "" when the
    // system has none.
    static std::string getMachineUID();

    // --- image conversions and exports ------------------------------------------------------
    static std::unique_ptr<PixelBuffer> pixelBufferFromNSImage(const PlatformImage& image);
    // A new 24-bit image the caller owns, or null.
    static MCImage* createMCImageFromNSImage(const PlatformImage& image);
    // Reads BMP file bytes of 8, 24 or 32 bits a pixel; null for anything else or short data.
    static MCImage* createMCImageFromBitmap(const uint8_t* bytes, size_t length);
    // The page <folder>/<name>.html with the patient line, a table of every element and the
    // images as JPEG files in <name>_files; quality 0 to 1. False when the page or one of its
    // images could not be written.
    static bool exportAsHtmlInFolder(const std::string& folder, const std::string& fileName, CDicomFile* file,
                                     const std::vector<PlatformImage>& images, double quality);
    // An uncompressed little-endian 16-bit greyscale TIFF; false (no file) for other images.
    static bool write16BitTiffToFile(const std::string& path, MCImage* image);

    // --- corner-annotation font sizing ------------------------------------------------------
    // The largest size from 36 down at which every corner text of the frame fits the annotation
    // font factor's share of the tile width (0: the image's width); 12 for tiny tiles, 1 when
    // nothing fits, 0 without a data set. Frame -1 leaves out the modality's items.
    static int getFontSize(CTagArray* header, int frame, unsigned int tileWidth);
    // The text, or a copy shortened before a trailing "..." until it is narrower than width.
    static std::string adjustString(const std::string& text, int64_t width, const TextAttributes& attributes);

    // --- corner annotations and rulers burned into a frame's image --------------------------
    // Frame -1 (all bits set) prints only the orientation letters and the patient and series lines.
    // A window that words the patient line or the frame line its own way hands them in.
    struct CornerLines
    {
        std::optional<std::string> patient;
        std::optional<std::string> frame;
    };
    static void drawDefaultAnnotations(CDicomFile* file, uint64_t frame, PlatformImage& image, int frameNumber,
                                       const CornerLines& lines = CornerLines());
    static void drawRulers(CDicomFile* file, uint64_t frame, PlatformImage& image);

    // The corner texts, as UTF-8: the patient line, the series line and one item's text.
    static std::string patientLine(CTagArray* header);
    static std::string seriesLine(CTagArray* header);
    static std::string defaultAnnotationText(CTagArray* header, const NSDefaultAnnotation& item, uint64_t frame);
};
