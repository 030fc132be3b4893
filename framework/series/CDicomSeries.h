#pragma once

#include "core/CRect.h"
#include "core/CStringA.h"
#include "imageproc/CImageProc.h"
#include "series/CDicomAnnotation.h"
#include "series/CFrameInfo.h"
#include "series/CPanoramics.h"
#include "series/CParaxial.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class CDicomDir;
class CDicomDirSeries;
class CDicomFile;
class CDicomFrame;
class CDicomHeader;
class CDicomTag7FE0;
class CElementChanges;
class CTagArray;
class CPolyline;
class CRoi;
class MCImage;
class PlatformImage;
struct ReformatStack;
class CWaitingPlanes;

// One volume of a series: first and last visible frame, inclusive.
struct _VOLINFO
{
    uint64_t nStartFrame;
    uint64_t nEndFrame;
};

// Measurement unit of a series.
enum MC_UNIT
{
    MC_UNIT_PIXELS = 0,
    MC_UNIT_MILLIMETERS = 1,
    MC_UNIT_CENTIMETERS = 2,
    MC_UNIT_USREGION = 3
};

class MCRegion;

// A tool number of the viewer's tool set (9 magic wand, 10 colour picker).
using MC_TOOL = int32_t;

// The viewing model of one open series: its DICOM files, one header copy per file without
// pixel data, one frame per frame of each file, the frame list with display order, visibility
// and range, and the volumes.
//
// Opening decodes only the first frame of the series; the others decode when first shown
// (CDicomFrame::GetImage) or, on all cores, through DecodeFrames. An opening road answers true
// when at least one file could be read: files that are gone, unreadable or not DICOM are left
// out, and a file whose image cannot be decoded opens with its header only; GetLastMessage()
// then names what was left out or cannot be shown. False means nothing could be opened, and
// GetLastMessage() says why.
class CDicomSeries : public CDicomAnnotation
{
public:
    CDicomSeries();
    // An empty series of the file set's series record; a loader fills it (AppendPreparedFiles).
    // The indexes are those of the record, so that the series can be read again.
    CDicomSeries(CDicomDir* dir, CDicomDirSeries* series);
    CDicomSeries(CDicomDir* dir, CDicomDirSeries* series, unsigned long p, unsigned long s, unsigned long se);
    // Takes the file over; a null file gives an empty series.
    CDicomSeries(CDicomFile* file, CDicomDir* dir);
    explicit CDicomSeries(std::vector<CDicomFile*>& files);

    // --- frame accessors (the base's slots, in order) ------------------------------------------
    CDicomFrame* GetFrame() override;
    CDicomFrame* GetFrame(unsigned long n) override;
    unsigned long GetFrameCount() override;
    int GetActiveFrame() override;
    unsigned long GetFrameRangeFrom() override;
    unsigned long GetFrameRangeTo() override;
    virtual ~CDicomSeries();

    CDicomSeries(const CDicomSeries&) = delete;
    CDicomSeries& operator=(const CDicomSeries&) = delete;

    // --- series numbers -------------------------------------------------------------------------
    static void CreateSeriesID(unsigned long& id);
    unsigned long GetSeriesID() const { return static_cast<unsigned long>(m_nSeriesID); }
    void SetSeriesID(unsigned long id) { m_nSeriesID = id; }

    // --- opening --------------------------------------------------------------------------------
    bool OpenSeries(CDicomDir* dir, unsigned long p, unsigned long s, unsigned long se, bool keep);
    bool OpenSeries(unsigned long p, unsigned long s, unsigned long se);
    // Reads the record's files one after another; step, when given, is asked before each (files
    // read, their count), and false there ends the reading: nothing is built, false is answered.
    bool CreateSeries(CDicomDir* dir, unsigned long p, unsigned long s, unsigned long se,
                      const std::function<bool(unsigned long nDone, unsigned long nCount)>& step = {});
    bool CreateSeries(CDicomDir* dir, std::vector<CDicomFile*>& files);
    bool CreateFromFiles(std::vector<CDicomFile*>& files);
    bool Recreate();
    bool OpenFile(CStringA& path);
    bool CreateFromFile(CDicomFile* file, const CStringA& path);
    // Every DICOM file of a folder (and its subfolders when asked), as one series; the files
    // that are not DICOM are left out silently, those that are DICOM but cannot be read are
    // left out and named.
    bool OpenFolder(const CStringA& folder, bool includeSubfolders);
    // Why the last opening road answered false, or what an opening that succeeded left out or
    // could not decode; empty otherwise.
    CStringA GetLastMessage() const { return m_strLastMessage; }

    void CloseAllFiles();

    // --- after a build ----------------------------------------------------------------------------
    void SearchForAnnotations();
    void AdjustCreateSingleImage();
    bool GetCreateSingleImage() const { return m_bCreateSingleImage; }
    bool HadAnnotations() const { return m_bHadAnnotations; }

    // --- decoding on demand -----------------------------------------------------------------------
    // Decodes the images of the visible frames from..to (inclusive) on the dispatch pool, files
    // in parallel; frames already decoded are left alone. With displayImages their display
    // images are made too, beside the decoding. Answers how many frames have an image.
    // frameDone, when given, is called with a frame's number on the thread that finished it, as
    // soon as its image (and display image) is made; the frames of one file in turn.
    unsigned long DecodeFrames(unsigned long from, unsigned long to, bool displayImages = false,
                               const std::function<void(unsigned long)>& frameDone = {});
    unsigned long DecodeAllFrames();

    // --- files ------------------------------------------------------------------------------------
    CDicomFile* GetDicomFile(unsigned long i);
    unsigned long GetDicomFileCount();
    CDicomFile* GetDicomFile();
    CDicomFile* GetDicomFileFromFrame(unsigned long n);
    unsigned long GetDicomFrameFromFrame(unsigned long n);
    // The DICOMDIR image record (index in the series record) the file was opened from; -1 when
    // the file did not come from a DICOMDIR record.
    long GetDicomDirRecord(const CDicomFile* file) const;
    CStringA GetPath();
    CStringA GetSeriesInstanceUID();
    bool HasPixelSpacing();
    bool HasUSRegions();
    uint64_t GetCurrentPatient() const { return m_nCurrentPatient; }
    uint64_t GetCurrentStudy() const { return m_nCurrentStudy; }
    uint64_t GetCurrentSeries() const { return m_nCurrentSeries; }
    CDicomDir* GetDicomDir() const { return m_pDicomDir; }
    CDicomDirSeries* GetDicomDirSeries() const { return m_pDicomDirSeries; }
    bool IsDicomFile() const { return m_bDicomFile; }
    bool IsDicomSeries() const { return m_bDicomSeries; }
    bool IsMultiFrame() const { return m_bMultiFrame; }
    CDicomSeries* GetParentSeries() const { return m_pParentSeries; }
    CDicomSeries* GetScoutSeries() const { return m_pScoutSeries; }
    MC_UNIT GetUnit() const { return m_nUnit; }
    bool GetFromDatabase() const { return m_bFromDatabase; }
    const CStringA* GetOrientationLabels() const { return m_strOrientation; }
    void RefreshThumbnail() {}

    // --- frame list -------------------------------------------------------------------------------
    CDicomFrame* GetActualFrame(unsigned long p);
    unsigned long GetActualFrameCount();
    void SetFrameVisibility(unsigned long p, bool visible);
    bool IsVisibleFrame(unsigned long p);
    uint64_t GetFrameName(unsigned long p);
    void SetFrameRangeFrom(unsigned long n);
    void SetFrameRangeTo(unsigned long n);
    MCImage* GetImage();
    MCImage* GetImage(unsigned long n);
    MCImage* Get24BitImage(unsigned long n);
    // The platform image of the active frame (cached by the frame), null when none.
    PlatformImage* GetUIImage();

    void SetActiveFrame(unsigned long n);
    void FirstFrame();
    void PreviousFrame();
    void NextFrame();
    void LastFrame();
    bool ExistPreviousFrame();
    bool ExistNextFrame();
    void DiscardAllImages();

    void InvertFrameOrder();
    // Removes the frame and its record; false when the series does not hold it.
    bool RemoveFrame(CDicomFrame* frame);
    // Indexes of the build order; indexes out of range are ignored.
    void RemoveFrames(std::vector<unsigned long> indexes);

    // --- sorting, scout, volumes, geometry -----------------------------------------------------
    void SortSeries();
    // The Instance Number by which SortSeries orders a file; false when it has none.
    static bool ReadInstanceNumber(CDicomFile* file, int& number);
    bool IsCTModality();
    void SearchForScoutLocalizer(CDicomDirSeries* series);
    void SearchForScoutLocalizer();
    bool SelectScoutLocalizer(CDicomDirSeries* candidate);
    bool SelectScoutLocalizer(CDicomSeries* other);
    bool SelectScoutLocalizer(unsigned long p, unsigned long s, unsigned long se);

    void FillVolumeInfo();
    unsigned long GetVolumeCount() const { return static_cast<unsigned long>(m_vVolumes.size()); }
    unsigned long GetCurrentVolume() const { return static_cast<unsigned long>(m_nCurrentVolume); }
    void SetCurrentVolume(unsigned long v);
    unsigned long GetVolumeStartFrame();
    unsigned long GetVolumeEndFrame();
    unsigned long GetVolumeFrameCount();
    double GetVolumeDepth();

    bool GetSliceLocation(unsigned long n, double& x, double& y, double& z);
    bool GetSliceThickness(unsigned long n, double& t);
    bool GetOrgSliceThickness(unsigned long n, double& t);
    bool GetPixelSpacing(unsigned long n, double& x, double& y);
    // GetPixelSpacing for the image of frame n as held: what every length on it measures with.
    bool GetHeldPixelSpacing(unsigned long n, double& x, double& y);
    bool GetOrgPixelSpacing(unsigned long n, double& x, double& y);
    bool GetEstimThickness(double& t);
    int GetSeriesOrientation();
    bool IsInverted();
    bool IsXZInverted() { return IsInverted(); }
    bool IsYZInverted() { return IsInverted(); }

    // --- adding files, VOI LUT, pixel-data builders ------------------------------------------------
    // A file set loader reads on a worker and appends on the series' own thread: the reading
    // (ReadSeriesFile, PrepareFile) touches no series, the appending (AppendPreparedFiles) no
    // file on disk.
    struct PreparedFile
    {
        CDicomFile* file = nullptr;
        CDicomHeader* header = nullptr; // the file's header copy without pixel data
    };
    // The path of file i of a DICOMDIR series; empty when its name would leave the file set.
    static CStringA SeriesFilePath(CDicomDirSeries* series, unsigned long i);
    // The whole file read (and decrypted with the password when it is a protected container),
    // without decoding; null when nothing that looks like a DICOM data set comes out.
    static CDicomFile* ReadSeriesFile(const CStringA& path, const CStringA& password);
    // Makes the file's header copy and decodes its frames for their window values; the file
    // keeps the single-image mode its read gave it. Any thread; the file is not shared yet.
    static PreparedFile PrepareFile(CDicomFile* file);
    // Appends the files and their frames in order (the series takes them over); the frame list
    // is built once for all of them. Frames outside single-image mode keep the images decoded
    // so far; in single-image mode only those of the first file do (keepFirstImages), the others
    // decode again when they are shown.
    void AppendPreparedFiles(std::vector<PreparedFile>& files, bool keepFirstImages);
    bool AddDicomFile(CDicomFile* file, bool keepImages);
    unsigned long FinishAddFiles();
    bool InsertFile(CDicomFile* file);
    bool HasVOILUT();
    void SetVOILUT(int index);
    void EnableVOILUT(bool on);
    bool IsVOILUTEnabled() const { return m_bVOILUTEnabled; }

    bool CreateRGBImageData(CDicomTag7FE0* element);
    bool CreateARGBImageData(CDicomTag7FE0* element);
    bool CreateRGBAImageData(CDicomTag7FE0* element);
    bool CreateCMYKImageData(CDicomTag7FE0* element);
    bool CreateYBRFullImageData(CDicomTag7FE0* element);
    bool CreateYBRFull422ImageData(CDicomTag7FE0* element);
    bool CreateYBRPartial422ImageData(CDicomTag7FE0* element);
    bool CreateMonochromeImageData(CDicomTag7FE0* element);
    bool CreatePaletteImageData(CDicomTag7FE0* element);
    void ConvertHeadersToRGB();
    void ConvertHeadersToMono2();

    // --- window (values in rescaled units of the frame's file) ----------------------------------------
    int GetCurrentCenter(unsigned long n);
    int GetCurrentWidth(unsigned long n);
    int GetCurrentCenter() { return GetCurrentCenter(m_nActiveFrame); }
    int GetCurrentWidth() { return GetCurrentWidth(m_nActiveFrame); }
    int GetDefaultCenter();
    int GetDefaultWidth();
    // Sets the window of every frame of the range (range true and more than one frame) or of the
    // active frame; with undo each changed frame records the new window.
    void UpdateWindow(int center, int width, bool range, bool undo);

    // --- reformatted series -------------------------------------------------------------------
    // Image builders: one row (XZ) or column (YZ) of every frame of a volume, the frames stacked
    // along the other axis and stretched by the ratio along it. Null on a bad volume, row or
    // column, a frame without an image or of another size or depth, or a failed allocation.
    MCImage* CreateXZImage(unsigned long volume, int row, double ratio, int maximum, int minimum, bool reverse);
    MCImage* CreateXZImageRotated(unsigned long volume, int row, double ratio, int maximum, int minimum, bool reverse);
    MCImage* CreateXZImageFlipped(unsigned long volume, int row, double ratio, int maximum, int minimum, bool reverse);
    MCImage* CreateXZImageRotatedAndFlipped(unsigned long volume, int row, double ratio, int maximum, int minimum,
                                            bool reverse);
    MCImage* CreateYZImage(unsigned long volume, int column, double ratio, int maximum, int minimum, bool forward);
    MCImage* CreateYZImageRotated(unsigned long volume, int column, double ratio, int maximum, int minimum,
                                  bool forward);
    MCImage* CreateYZImageFlipped(unsigned long volume, int column, double ratio, int maximum, int minimum,
                                  bool forward);
    MCImage* CreateYZImageRotatedAndFlipped(unsigned long volume, int column, double ratio, int maximum, int minimum,
                                            bool forward);
    // Per volume one series of XZ planes and one of YZ planes; without force only when missing.
    void CreateCoronalAndSagittalSeries(bool force);
    // The same series with every plane's data set, but of the images only that of each series'
    // active plane in the current volume: the others are made when their frame first asks for
    // its image, or a round at a time by MakeWaitingPlanes.
    void PrepareCoronalAndSagittalSeries(bool force);
    // Makes a round of the derived series' waiting planes, the current volume's first, nearest
    // their active planes first; answers how many planes still wait. A round is a few planes
    // (at most kBusyRoundPlanes), short enough to run between two events of a window in use;
    // whole, it is a block of planes on every core, for a window nobody works in.
    static constexpr unsigned long kBusyRoundPlanes = 16;
    unsigned long MakeWaitingPlanes(bool whole = false);
    // Makes every waiting plane (before the plane files are written as they are held).
    void FinishWaitingPlanes();
    // Of the source: how many planes of its derived series still wait.
    unsigned long GetAllWaitingPlaneCount();
    // Of a derived series: the planes whose images have been made, and those still waiting.
    unsigned long GetPlanesMade();
    unsigned long GetWaitingPlaneCount();
    // Of a derived series: the most planes one round made.
    unsigned long GetLargestRound();
    // Of a derived series: makes every waiting plane, a round of blocks after another (before
    // every frame's image is used).
    void TakeAllWaitingPlanes();
    // The modalities whose series are reformatted (CT, MR, PT, enhanced US, MG, OT).
    bool IsReformattableModality();
    void CreateMPRVolume(unsigned long volume, const char* studyUID, unsigned long planes, bool xz);
    // Why the last planes left slices out or could not be made; empty when every slice went in.
    const CStringA& GetReformatNotice() const { return m_strReformatNotice; }
    // The orientation code of the slices the last planes were made of (3 before any).
    int GetReformatOrientation() const { return m_nReformatOrientation; }
    void CreateMPRFile(MCImage* image, CDicomFile* file, int plane, const char* studyUID, const char* seriesUID,
                       const char* planeName, const char* position, const char* orientation);
    int GetFrameOrientation(unsigned long i);
    bool IsMRModality();
    bool IsPTModality();
    bool IsMGModality();
    bool IsOTModality();
    bool IsUSModality();
    bool IsRTDOSEModality();
    bool IsEnhancedUSModality();
    unsigned long GetVolumeFrameCount(unsigned long volume);
    bool IsXZRotated() const { return m_bXZRotated; }
    bool IsYZRotated() const { return m_bYZRotated; }
    // The derived series of the current volume; null when not built.
    CDicomSeries* GetXZSeries();
    CDicomSeries* GetYZSeries();

    // --- comparisons and volume ranges --------------------------------------------------------------
    bool IsTheSamePatient(CDicomSeries& other);
    bool IsTheSameStudy(CDicomSeries& other);
    bool HasTheSameOrientation(CDicomSeries& other);
    unsigned long GetVolumeStartFrame(unsigned long v);
    unsigned long GetVolumeEndFrame(unsigned long v);
    void SetVolumeStartFrame(unsigned long f);
    void SetVolumeEndFrame(unsigned long f);
    unsigned long RemoveAspectRatio();

    // --- panoramic curves, paraxial and panoramic images -----------------------------------------------
    // New images the caller deletes; null for a volume or curve that gives no image.
    MCImage* CreateParaxialImage(unsigned long volume, CLine* line, int offsetX, int offsetY, bool keepSize);
    MCImage* CreateParaxialImage(unsigned long volume, int index, bool firstList, bool keepSize);
    MCImage* CreatePanoramicImage(unsigned long volume, CPanoramic* curve);
    static void CalculateLinePoints(int width, int height, int x, int y, double angle, CPoint* points);
    bool AddPanoramic(CPanoramic* curve) { return m_clPanoramics.AddPanoramic(curve); }
    unsigned long GetPanoramicCount() const { return m_clPanoramics.GetPanoramicCount(); }
    CPanoramic* GetPanoramic(long long i) const { return m_clPanoramics.GetPanoramic(i); }
    long long GetCurrentPanoramic() const { return m_clPanoramics.GetCurrentPanoramic(); }
    unsigned long DeleteCurrentPanoramic() { return m_clPanoramics.DeleteCurrentPanoramic(); }
    void DeleteAllPanoramics() { m_clPanoramics.DeleteAllPanoramics(); }
    long long FirstPanoramic() { return m_clPanoramics.First(); }
    long long PreviousPanoramic() { return m_clPanoramics.Previous(); }
    long long NextPanoramic() { return m_clPanoramics.Next(); }
    long long LastPanoramic() { return m_clPanoramics.Last(); }
    // The first or second paraxial line list, read by CreateParaxialImage by index.
    CParaxial& GetParaxialLines(bool firstList) { return firstList ? m_clParaxial : m_clParaxial2; }

private:
    bool TestModality(bool (CTagArray::*test)(), const char* word);
    bool CollectVolumeImages(unsigned long volume, std::vector<MCImage*>& images);
    void FinishReformattedImage(MCImage* image, unsigned long frames, double ratio, int maximum, int minimum,
                                bool alongRows);
    static bool GatherPlanes(const std::vector<MCImage*>& images, bool xz, size_t first, size_t count, bool reverse,
                             MCImage** planes);
    MCImage* CreatePlaneImage(unsigned long volume, int plane, double ratio, int maximum, int minimum, bool xz,
                              bool reverse);
    bool CheckReformatSource();
    double StretchRatio();
    // The cut of a volume along a line; ratio: the stretch that gives its rows the pixels' spacing.
    MCImage* CutAlongLine(unsigned long volume, const CLine* line, int offsetX, int offsetY, bool fillMinimum,
                          double& ratio);
    static MCImage* NewReformattedImage(MCImage* source, unsigned width, unsigned height, int fill);
    static bool StretchReformattedImage(MCImage* image, unsigned width, unsigned height);
    // The slices of a volume that make its planes: one orientation, in order along their normal,
    // on one grid and one scale; false (with the notice saying why) when there are none.
    bool PrepareReformatStack(unsigned long volume, ReformatStack& stack);
    // With waiting, only the data sets and no image: the planes are made when needed.
    CDicomSeries* BuildMPRSeries(const std::shared_ptr<ReformatStack>& stack, const char* studyUID,
                                 unsigned long planes, bool xz, bool waiting = false);
    void BuildCoronalAndSagittalSeries(bool force, bool waiting);
    // The plane series of files whose images wait: as CreateFromFiles, their frames to take the
    // images from planes; none is decoded.
    void CreateFromWaitingPlanes(std::vector<CDicomFile*>& files, const std::shared_ptr<CWaitingPlanes>& planes);
    // Of a derived series: the frames take the planes made for them; true while some still wait.
    bool TakeMadePlanes();
    void AddMPRSeries(CDicomSeries* series, int orientation, bool xz);

    CPanoramics m_clPanoramics;
    CParaxial m_clParaxial, m_clParaxial2;
    // --- end of reformatted series ---

public:
    // --- series-wide image operations ---------------------------------------------------------
    // The undo record of one frame: its image after the operation, the header that the step
    // restores, and (header edits only) the frame's file. The frame's undo list owns image and
    // header once the record is handed to it.
    struct tagFRAMEUNDODATA
    {
        MCImage* pImage;
        CDicomHeader* pHeader;
        CDicomFile* pDicomFile;
    };

    // Rescale written by ReplaceImage; without bHasRescale the file gets none.
    struct tagIMAGERESCALE
    {
        bool bHasRescale;
        double dSlope;
        double dIntercept;
    };

    // A new image of one frame from its image and selection; index is the frame's place among the
    // frames worked on, in ascending frame order.
    using FrameFilter = std::function<MCImage*(MCImage* image, MCRegion* region, size_t index)>;

    // Every member works on all frames or on none: each answers false, with the series as it
    // was, when there is nothing to work on, an argument does not fit the frames, or a frame's
    // new image cannot be made. Filters and point operations work on the frame range when the
    // apply-processing-to-range option is on (and the series has two frames or more), else on
    // the active frame; each success adds one undo step to every frame.
    bool FilterBlur();
    bool FilterBlurMore();
    bool FilterGaussianBlur();
    bool FilterSmoothing(int radius);
    bool FilterLocalAveraging(int radius, int threshold);
    bool FilterSharpen();
    bool FilterSharpenMore();
    bool FilterEnhanceFocus();
    bool FilterUnsharpMask(int radius, int amount, int threshold);
    bool FilterLaplacian();
    bool FilterLaplacianOfGaussian();
    bool FilterPrewitt();
    bool FilterSobel();
    bool FilterKirsch();
    bool FilterEdgeEnhancementLaplacian();
    bool FilterEdgeEnhancementPrewitt();
    bool FilterEdgeEnhancementSobel();
    bool FilterEdgeEnhancementKirsch();
    bool FilterAdjustEdgeEnhancement(int amount);
    bool FilterMinMask(int radius);
    bool FilterMedianMask(int radius);
    bool FilterMaxMask(int radius);
    bool FilterDustAndScratches(int radius, int threshold);
    // The mask is the image the mask frame holds when the call starts.
    bool FilterSubtraction(int maskFrame, int columnOffset, int rowOffset, bool invert);
    bool FilterMask(tagMASKLIST& list);
    bool InvertIntensity();
    // Without a region each frame's own selection, with one that region for every frame.
    bool ClearImage();
    bool ClearImage(MCRegion* region);
    bool FillImage();
    bool FillImage(MCRegion* region);
    bool BrightnessContrast(short brightness, short contrast, int* table);
    bool HueSaturationValue(int hue, int saturation, int value);
    bool Equalize();
    bool EqualizePerChannel();
    bool AutoLevels();
    bool AutoContrast();
    bool GammaCorrection(double gamma);
    // Colour frames take the three channel curves, grey frames the grey curve.
    bool Curves(double* grey, double* red, double* green, double* blue);
    bool Threshold(int low, int high, CImageProc::THRESHOLDTYPE type);

    // Geometry: every frame of the series (hidden ones too, so that they stay in step with the
    // headers they share) and every file. Orientation, position, spacing, overlays and
    // ultrasound regions are rewritten to match; one undo step per frame carries the header.
    bool Rotate90Left();
    bool Rotate90Right();
    bool Rotate180();
    bool FlipHorizontal();
    bool FlipVertical();
    // Right and bottom inclusive; the rectangle must lie inside every frame.
    bool CropToSelection(CRect rect);
    // Method 0 nearest neighbour, 1 bilinear, 2 bicubic; the physical extent stays the same.
    bool ResizeImage(int width, int height, int method);
    // Anchor 0..8, row-major over a 3 x 3 grid: where the old image sits on the new canvas.
    bool ResizeCanvas(int width, int height, int anchor);
    // Rows and Columns of every file from a frame image size (square display pixels), each file
    // with its own aspect and spacing ratios; false without files or for a size of 0.
    bool UpdateImageSizes(unsigned short width, unsigned short height, bool rescaleSpacing);

    // The frame takes the image over only on success; otherwise the caller keeps it.
    bool ReplaceImage(unsigned long frame, MCImage* image, const tagIMAGERESCALE& rescale, bool updateHeader);
    // The header is the caller's edited copy of the active frame's file; it is taken over in any
    // case (kept as the active frame's undo header, or deleted).
    bool ConvertToMono(CDicomHeader* header);
    bool ConvertToRGB(CDicomHeader* header);

    // --- series undo and redo -------------------------------------------------------------------
    // Every frame moves one step together; false when no frame could move.
    bool Undo();
    bool Redo();
    bool CanUndo();
    bool CanRedo();
    // Steps kept per frame beyond its first image (the oldest go first); at least 1.
    static void SetMaxUndoLevels(unsigned long levels);
    static unsigned long GetMaxUndoLevels();

private:
    enum class GeometryOp
    {
        RotateLeft,
        RotateRight,
        Rotate180,
        FlipHorizontal,
        FlipVertical,
        Crop,
        Resize,
        Canvas
    };
    struct GeometryArgs
    {
        GeometryOp op;
        CRect rect;
        int width = 0, height = 0, method = 0, anchor = 0;
    };
    std::vector<CDicomFrame*> AllFrames();
    // The frames' images, decoded on this thread; false when one cannot be had.
    static bool DecodeImages(const std::vector<CDicomFrame*>& frames, std::vector<MCImage*>& images);
    bool StepAllFrames(bool redo);
    bool ApplyFrameFilter(const FrameFilter& filter, MCRegion* region = nullptr);
    // Each frame's step after an operation: its whole header (owned by the step), or what the
    // operation changed in its file's header, or neither.
    void RecordUndoSteps(const std::vector<CDicomFrame*>& frames, const std::vector<CDicomHeader*>& headers,
                         const std::vector<std::shared_ptr<CElementChanges>>& changes = {});
    bool ApplyGeometry(const GeometryArgs& args);
    static std::function<CPoint(CPoint)> PixelMap(const GeometryArgs& args, int w, int h, int nw, int nh);
    void RewriteFileGeometry(CDicomFile* file, const GeometryArgs& args, unsigned oldWidth, unsigned oldHeight,
                             unsigned newWidth, unsigned newHeight);
    bool ConvertColorModel(CDicomHeader* header, bool toMono);
    void UpdateFileSizesFromFrames();
    // The stored matrix of a file for a frame image held with square display pixels; false when
    // it does not fit in Rows and Columns.
    static bool StoredImageSize(CDicomFile* file, uint64_t width, uint64_t height, uint16_t& columns, uint16_t& rows);

    static unsigned long m_nMaxUndoLevels;
    // --- end of series-wide image operations ---

public:
    // --- series from images ---------------------------------------------------------------------
    // One-file series over new secondary-capture files (explicit VR little endian, fresh UIDs).
    // Each road first empties the series and answers false, leaving it empty, when it fails.
    // The series takes the file over; false only for a null file.
    bool CreateFile(CDicomFile* file, bool buildFrames);
    // An RGB file over pixels (copied), then CreateFile(file, true).
    bool CreateFile(const char* path, const char* transferSyntax, const char* sopInstanceUID, const char* studyUID,
                    const char* seriesUID, int columns, int rows, unsigned char* pixels);
    bool CreateFile(const char* path, const char* transferSyntax, const char* sopInstanceUID, const char* studyUID,
                    const char* seriesUID, int columns, int rows, int32_t mode, unsigned char* pixels);
    // A multi-frame RGB file that takes the images over.
    bool CreateFile(const char* path, const char* transferSyntax, const char* sopInstanceUID, const char* studyUID,
                    const char* seriesUID, int columns, int rows, double frameTime, std::vector<MCImage*>& images);
    // One frame over a bare image (taken over), without a file.
    bool CreateFile(MCImage* image);
    // The image's pixels are copied; the caller keeps the image.
    bool CreateFromImage(MCImage* image, CStringA& path);
    // One multi-frame file over the images, which the series takes over.
    bool CreateFromImages(std::vector<MCImage*> images, CStringA& path);
    // A Windows bitmap file image of length bytes (8, 24 or 32 bits per pixel); false for a
    // 16-bit bitmap and for a bitmap whose header or rows do not fit in length.
    bool CreateFromBitmap(const unsigned char* bitmap, size_t length, CStringA& path);

private:
    bool BeginCreate();
    bool FinishCreate(CDicomFile* file);
    // --- end of series from images ---

public:
    // --- regions of interest and measurement shapes (active frame, or visible frame i) ------------
    // A rectangle takes a, b, c, d as left, top, width, height; an ellipse as centre and radii.
    void CreateRoi(int a, int b, int c, int d, CPoint offsets, bool rectangle);
    void CreateRoi(unsigned long i, int a, int b, int c, int d, CPoint offsets, bool rectangle);
    void AddRoi(CRoi& roi);
    void AddRoi(unsigned long i, CRoi& roi);
    void DeleteRoi(CRoi& roi);
    void DeleteRoi(unsigned long i, CRoi& roi);
    void DeleteRoi(unsigned long n);
    void DeleteAllRois();
    void DeleteAllRois(unsigned long i);
    CRoi* GetRoi(unsigned long n);
    CRoi* GetRoi(unsigned long i, unsigned long n);
    unsigned long GetRoiCount();
    unsigned long GetRoiCount(unsigned long i);
    unsigned long GetCobbAngleCount();
    unsigned long GetCobbAngleCount(unsigned long i);
    unsigned long GetPolylineCount();
    unsigned long GetPolylineCount(unsigned long i);
    void DeleteAllPolylines();
    void DeleteAllPolylines(unsigned long i);
    // --- value queries (active frame, or visible frame i) --------------------------------------
    // The probe: the image's pixel (x, y) with its colour (MCImage::GetPixelValue, true for a
    // colour pixel); a grey value of a series of DICOM files in rescaled units (truncated, kept
    // whole). False with the outputs untouched without frame or image. The w x h forms take
    // (x, y) on the image drawn at that size.
    bool GetPixelValue(int x, int y, int& value, unsigned char& red, unsigned char& green, unsigned char& blue);
    bool GetPixelValue(unsigned long i, int x, int y, int& value, unsigned char& red, unsigned char& green,
                       unsigned char& blue);
    bool GetPixelValue(int x, int y, int w, int h, int& value, unsigned char& red, unsigned char& green,
                       unsigned char& blue);
    bool GetPixelValue(unsigned long i, int x, int y, int w, int h, int& value, unsigned char& red,
                       unsigned char& green, unsigned char& blue);
    // Statistics of the whole image or of the pixels inside a region, in rescaled units (the
    // frame's); 0 without frame or image.
    int GetMinValue();
    int GetMinValue(unsigned long i);
    int GetMinValue(MCRegion* region);
    int GetMinValue(unsigned long i, MCRegion* region);
    int GetMaxValue();
    int GetMaxValue(unsigned long i);
    int GetMaxValue(MCRegion* region);
    int GetMaxValue(unsigned long i, MCRegion* region);
    double GetMeanValue();
    double GetMeanValue(unsigned long i);
    double GetMeanValue(MCRegion* region);
    double GetMeanValue(unsigned long i, MCRegion* region);
    double GetStdDeviation();
    double GetStdDeviation(unsigned long i);
    double GetStdDeviation(MCRegion* region);
    double GetStdDeviation(unsigned long i, MCRegion* region);
    // The pixels inside the region (0 for none) when the frame exists.
    int GetSelectionPixelNum(MCRegion* region);
    int GetSelectionPixelNum(unsigned long i, MCRegion* region);

    // Millimetres and centimetres need a pixel spacing, region units ultrasound regions; a unit
    // the series cannot measure in is refused and the old one kept.
    void SetUnit(MC_UNIT unit);
    // The length text printed beside a polyline, in the series' unit.
    CStringA CalculatePolylineLength(int frame, CPolyline* polyline);

    // --- file writing (every write goes through a temporary file renamed over the target) -----
    // A file is written with the current images of its frames, found by file and frame number;
    // a missing frame or image refuses the write. The series' own file objects never change.
    bool WriteFile(CDicomFile* file, CStringA path, unsigned long first);
    bool WriteFile(unsigned long i);
    bool WriteFile(unsigned long i, CStringA path);
    // False when some file could not be written; the others are still written.
    bool WriteFiles();
    // The visible frames as one multi-frame file with a new SOP Instance UID.
    bool WriteFile(CStringA& path);
    bool HasAnnotations();
    // New file objects the caller owns; null when a frame or image is missing or the pixels
    // cannot be encoded.
    CDicomFile* CreateTempFile(unsigned long i, bool toRGB);
    CDicomFile* CreateTempFile(CDicomFile* file, bool toRGB);
    CDicomFile* CreateNema2TempFile(unsigned long i);
    // codec 0 JPEG 2000 lossless, 1 JPEG lossless, 2 unchanged, other explicit VR little endian.
    CDicomFile* CreateCompressedTempFile(unsigned long i, int codec, bool toRGB);
    CDicomFile* CreateCompressedTempFile(CDicomFile* file, int codec, bool toRGB);
    // folder ends with "/"; the file is named "File%04d.dcm" of i + 1.
    bool WriteTempFile(CStringA& folder, int i, bool nema2);
    bool WriteCompressedTempFile(CStringA& folder, int i, int codec);
    // False when the folder is missing or some file could not be written.
    bool CopySeriesToFolder(CStringA folder, CStringA transferSyntax);

private:
    enum class TempForm
    {
        Plain,
        Nema2,
        Compressed
    };
    CDicomFile* MakeTempCopy(CDicomFile* file, TempForm form, int codec, bool toRGB);
    bool CollectFileImages(CDicomFile* file, std::vector<CDicomFrame*>& frames, std::vector<MCImage*>& images);
    // annotations: whether the series has annotations to store, -1 to find out.
    bool WriteFileCopy(CDicomFile* file, const CStringA& path, const char* transferSyntax, int annotations = -1);
    // The frames of one file (hidden ones included) in build order, from an index made once per
    // change of the frames, so that a loop over the files stays linear; FramesChanged drops it.
    const std::vector<CDicomFrame*>& FramesOfFile(const CDicomFile* file);
    void FramesChanged();
    bool WriteNumberedCopy(CDicomFile* copy, const CStringA& folder, int i);
    // A UI element of the text, normalised and put in place of the header's own.
    static void SetUIDElement(CDicomHeader& header, unsigned short group, unsigned short element, const char* uid);
    // --- end of file writing ---

public:
    // --- header edits of the series' files -------------------------------------------------------
    // Every edit checks its values first and answers false, changing nothing, when one is
    // unusable (a UID that is not a valid UI value of at most 64 characters, no file). Except
    // ModifyFiles, each leaves one undo state on every frame; the file's first frame (the
    // active frame for the current-file forms) carries the changed header.
    void AnonymizeTag(CDicomTag* element);
    // Null UIDs and an empty name or ID are not applied.
    bool AnonymizeFile(CDicomFile& file, CStringA name, CStringA id, const char* studyUID, const char* seriesUID,
                       const char* sopUID);
    // Every file gets a new SOP Instance UID; null study and series UIDs are replaced by one new
    // UID each for the whole series.
    bool Anonymize(CStringA name, CStringA id, const char* studyUID, const char* seriesUID);
    bool AnonymizeCurrentFile(CStringA name, CStringA id, const char* studyUID, const char* seriesUID,
                              const char* sopUID);
    bool Modify(CDicomFile* old, CDicomFile* edited);
    bool ModifyCurrentFile(CDicomFile* edited);
    // SOP Instance UIDs are sopBase.N (N the file's position + 1), or new UIDs when no base is given.
    bool ChangeUIDs(const char* sopBase, const char* seriesUID, const char* studyUID, bool changeSOP, bool changeSeries,
                    bool changeStudy);
    bool ChangeUIDs(unsigned long index, const char* sopBase, const char* seriesUID, const char* studyUID,
                    bool changeSOP, bool changeSeries, bool changeStudy);
    bool ChangeSOPInstanceUID(const char* sopBase);
    bool ChangeSeriesInstanceUID(const char* uid);
    bool ChangeStudyInstanceUID(const char* uid);
    bool ConvertToPart10();
    // Adds (replacing) or removes one element in every file, without undo.
    bool ModifyFiles(CDicomTag* element, bool add);

private:
    // The edit runs on each file (only the one at position only when it is 0 or more), then
    // every frame records its undo state.
    bool EditFiles(const std::function<void(unsigned long, CDicomFile&)>& edit, long only, bool headerOnActive,
                   bool toGrey);
    bool ChangeFileUIDs(long only, const char* sopBase, const char* seriesUID, const char* studyUID, bool changeSOP,
                        bool changeSeries, bool changeStudy);
    long CurrentFileIndex();
    // --- end of header edits ---

public:
    // --- series window, VOI LUT and palette (rescaled units) ----------------------------------------
    void SetDefaultWindow(bool range, bool addUndo);
    // Every frame back to the window its file's header stores (frames whose file stores none
    // keep theirs).
    void ResetWindow(bool addUndo);
    // The active frame's window while dragging; no undo entry.
    void SetTemporaryWindow(int centre, int width);
    int GetMinCenter();
    int GetMaxCenter();
    int GetMinWidth();
    int GetMaxWidth();
    // The smallest VOI LUT count over the frames; 0 unless every frame has one.
    unsigned long GetVOILUTCount();
    int GetVOILUT();
    // The palette goes to every frame (the active one alone below two frames), decoded or not.
    void SetPalette(int palette);
    int GetPalette() const { return m_nPalette; }

private:
    // The active frame's value through its file's rescale; 0 without an active frame.
    int ReportActive(int (CDicomFrame::*value)() const, bool centre);
    // --- end of series window ---

public:
    // --- series selections ------------------------------------------------------------------------
    // Per-frame tools on visible frame i; the T forms take the series' tolerance.
    void NewRegion(unsigned long i, MCRegion* region);
    void NewRegion(unsigned long i, CRect& rect);
    void NewRegion(unsigned long i, int x, int y, int radius);
    void NewRegion(unsigned long i, int x, int y, int rx, int ry);
    void AddRegion(unsigned long i, MCRegion* region);
    void AddRegion(unsigned long i, CRect& rect);
    void AddRegion(unsigned long i, int x, int y, int radius);
    void AddRegion(unsigned long i, int x, int y, int rx, int ry);
    void IntersectRegion(unsigned long i, MCRegion* region);
    void IntersectRegion(unsigned long i, CRect& rect);
    void IntersectRegion(unsigned long i, int x, int y, int radius);
    void IntersectRegion(unsigned long i, int x, int y, int rx, int ry);
    void SubRegion(unsigned long i, MCRegion* region);
    void SubRegion(unsigned long i, CRect& rect);
    void SubRegion(unsigned long i, int x, int y, int radius);
    void SubRegion(unsigned long i, int x, int y, int rx, int ry);
    void NewMagicWand(unsigned long i, int x, int y);
    bool NewMagicWand(unsigned long i, MCRegion* seed, int value, unsigned char red, unsigned char green,
                      unsigned char blue);
    void AddMagicWand(unsigned long i, int x, int y);
    bool AddMagicWand(unsigned long i, MCRegion* seed, int value, unsigned char red, unsigned char green,
                      unsigned char blue);
    void IntersectMagicWand(unsigned long i, int x, int y);
    bool IntersectMagicWand(unsigned long i, MCRegion* seed, int value, unsigned char red, unsigned char green,
                            unsigned char blue);
    void SubMagicWand(unsigned long i, int x, int y);
    bool SubMagicWand(unsigned long i, MCRegion* seed, int value, unsigned char red, unsigned char green,
                      unsigned char blue);
    void NewColorPicker(unsigned long i, int x, int y);
    void NewColorPicker(unsigned long i, int value, unsigned char red, unsigned char green, unsigned char blue);
    void AddColorPicker(unsigned long i, int x, int y);
    void AddColorPicker(unsigned long i, int value, unsigned char red, unsigned char green, unsigned char blue);
    void IntersectColorPicker(unsigned long i, int x, int y);
    void IntersectColorPicker(unsigned long i, int value, unsigned char red, unsigned char green, unsigned char blue);
    void SubColorPicker(unsigned long i, int x, int y);
    void SubColorPicker(unsigned long i, int value, unsigned char red, unsigned char green, unsigned char blue);
    // A radius of 0 changes nothing.
    void ModifySelectionFeather(unsigned long i, unsigned radius);
    void ModifySelectionExpand(unsigned long i, unsigned radius);
    void ModifySelectionContract(unsigned long i, unsigned radius);
    void ModifySelectionTraceContour(unsigned long i, unsigned radius);
    void ModifySelectionSurround(unsigned long i, unsigned radius);
    void ModifySelectionAddInterior(unsigned long i);
    void ModifySelectionSimilar(unsigned long i);
    void ModifySelectionSimilar(unsigned long i, int low, int high);
    void ModifySelectionSmartSimilar(unsigned long i, double& sd);
    void ModifySelectionSmartSimilar(unsigned long i, int low, int high, double sd);
    void ModifySelectionGrow(unsigned long i);
    bool ModifySelectionGrow(unsigned long i, MCRegion* seed, int low, int high);
    void ModifySelectionSmartGrow(unsigned long i, double& sd);
    bool ModifySelectionSmartGrow(unsigned long i, MCRegion* seed, int low, int high, double& sd);

    // Whole-series commands; the range ones follow GetApplySelectionToRange.
    void InvertSelection();
    void InvertSelection(unsigned long i);
    bool CanInvertSelection();
    void RemoveRegions();
    void RemoveRegions(MC_TOOL tool);
    void KeepSelectionInfo(MC_TOOL tool, CPoint p, bool keep);
    void SetSelectionTolerance(int tolerance);
    int GetSelectionTolerance() const { return m_nSelectionTolerance; }
    bool RegionExists();
    bool AnyRegionExists();
    MCRegion* GetRegion();
    MCRegion* GetRegion(unsigned long i);
    bool RegionCanUndo();
    bool RegionCanRedo();
    bool RegionUndo();
    bool RegionRedo();
    bool KeepSelection(unsigned long i);
    void InsertSelection(MCRegion* region, unsigned int* colour);
    void SetSelectionColor(int n, unsigned int colour);
    void RestoreKeptSelection(unsigned long n, unsigned char mode);
    void DeleteSelection(unsigned long n);
    void DeleteAllSelections();
    bool GetSelection(unsigned long n, MCRegion** out);
    bool GetSelection(unsigned long i, unsigned long n, MCRegion** out);
    unsigned long GetSelectionCount();
    unsigned long GetSelectionCount(unsigned long i);

private:
    // The frame at visible position i, or the active one; the range rule for the others.
    bool ForFrame(unsigned long i, const std::function<void(CDicomFrame&)>& act);
    void ForSelectionRange(const std::function<void(CDicomFrame&)>& act);
    // --- end of series selections ---

public:
    // --- series settings and file accessors ---------------------------------------------------------
    bool GetCropEnabled() const { return m_bCropEnabled; }
    void SetCropEnabled(bool enabled) { m_bCropEnabled = enabled; }
    CRect GetCropRectangle() const { return m_clCropRect; }
    void SetCropRectangle(CRect rect) { m_clCropRect = rect; }
    CRect GetPreviousCropRectangle() const { return m_clPreviousCropRect; }
    void SetPreviousCropRectangle(CRect rect) { m_clPreviousCropRect = rect; }
    bool GetFlippedCurvedMPR() const { return m_bFlippedCurvedMPR; }
    void SetFlippedCurvedMPR(bool flipped) { m_bFlippedCurvedMPR = flipped; }
    void SetFromDatabase(bool fromDatabase) { m_bFromDatabase = fromDatabase; }
    CStringA GetExportFolder() const { return m_strExportFolder; }
    void SetExportFolder(CStringA folder) { m_strExportFolder = folder; }
    CStringA GetVideoFile() const { return m_strVideoFile; }
    void SetVideoFile(CStringA path) { m_strVideoFile = path; }
    // The DICOMDIR's current series record; null without a DICOMDIR.
    CDicomDirSeries* GetActiveSeries();
    // The path of entry i of the series' files; empty when i is out of range.
    CStringA GetDicomFileName(unsigned long i);
    // --- end of series settings ---

private:
    void InitializeValues();
    CDicomHeader* MakeHeaderCopy(CDicomFile* file);
    // The Instance Number of each file of a build, in the files' order, read where the file
    // was read (numbered[i] == 0: the file has none).
    struct FileNumbers
    {
        std::vector<int> keys;
        std::vector<char> numbered;
    };
    // CreateFromFiles with the files' header copies made already (null: made here), one per
    // file in the same order; the series takes both over. numbers (null: read here) are the
    // files' Instance Numbers, in the same order.
    bool CreateFromFiles(std::vector<CDicomFile*>& files, std::vector<CDicomHeader*>* headers,
                         const FileNumbers* numbers = nullptr);
    void BuildFrames(CDicomFile* file, CDicomHeader* header, int position, bool keepImages);
    // BuildFrames of every file with its copy, in order. A file named by decodeFirst has its
    // first frame decoded meanwhile, beside the other files' frames, and its frames made last.
    void BuildAllFrames(CDicomFile* decodeFirst = nullptr);
    void FinishBuild(bool sort, bool labels, bool scout, const FileNumbers* numbers = nullptr);
    // SortSeries by numbers read already.
    void SortSeries(FileNumbers numbers);
    void ChooseUnit();
    void UpdateCurrentVolume(unsigned long n, bool onlyStart);
    void TakeDicomDirValues(CDicomFile* file, long record);
    unsigned long FileRelativeIndex(unsigned long n);
    bool CollectImages(std::vector<MCImage*>& images);
    void DeleteDerivedSeries();
    CDicomSeries* ReplaceScoutFromPath(const CStringA& path);
    void NoteUndecodableFirstFrame();
    void AddNote(const CStringA& note);

    CDicomDirSeries* m_pDicomDirSeries;
    CStringA m_strPath;
    bool m_bDicomFile;
    bool m_bDicomSeries;
    bool m_bMultiFrame;
    uint64_t m_nCurrentPatient, m_nCurrentStudy, m_nCurrentSeries;
    CDicomDir* m_pDicomDir;
    bool m_bVOILUTEnabled;
    int m_nSelectionTolerance;
    int32_t m_nKeptTool;
    MC_UNIT m_nUnit;
    CFrameInfo m_clFrameInfo;
    CStringA m_strOrientation[4];
    uint64_t m_nSeriesID;
    CDicomSeries* m_pParentSeries;
    CDicomSeries* m_pScoutSeries;
    std::vector<CDicomSeries*> m_vpXZSeries, m_vpYZSeries;
    // Of a derived series: its planes not made yet.
    std::shared_ptr<CWaitingPlanes> m_pWaitingPlanes;
    unsigned long m_nPlanesMade = 0;
    unsigned long m_nLargestRound = 0;
    CStringA m_strReformatNotice;
    int m_nReformatOrientation = 3;
    std::vector<CDicomFile*> m_vpFiles;
    std::vector<CDicomHeader*> m_vpHeaders;
    uint64_t m_nActiveFrame;
    std::vector<CDicomFrame*> m_vpFrames;
    bool m_bCropEnabled;
    CRect m_clCropRect, m_clPreviousCropRect;
    int m_nPalette;
    bool m_bFlippedCurvedMPR;
    std::vector<_VOLINFO> m_vVolumes;
    uint64_t m_nCurrentVolume;
    bool m_bFromDatabase, m_bXZRotated, m_bYZRotated, m_bHadAnnotations;
    CStringA m_strExportFolder, m_strVideoFile;
    bool m_bCreateSingleImage;
    std::mutex m_framesOfFileMutex;
    std::unordered_map<const CDicomFile*, std::vector<CDicomFrame*>> m_mFramesOfFile;
    bool m_bFramesOfFileValid = false;
    // DICOMDIR image record of each file read from one.
    std::map<const CDicomFile*, long> m_mDicomDirRecord;
    CStringA m_strLastMessage;

    static uint64_t m_nSeriesIDCount;
};
