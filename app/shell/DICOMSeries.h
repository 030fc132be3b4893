#pragma once

// The application's handle on one open series: it owns one framework series and a 160 x 160
// thumbnail, and it decodes frames on the dispatch pool so that the main thread never waits.
//
// Decoding and the main thread: while a decode task runs over some frames, the main thread
// reads only frames whose decode has finished (their cached display images) and defers window
// changes until the task has ended. A task keeps the framework series alive, so closing a
// series while its frames decode is safe; the series is deleted on the main thread.

#include "PlatformImage.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "series/CDicomSeries.h"

class CDicomDir;
class CDicomDirSeries;
class CDicomFile;
class CStringA;

class DICOMSeries : public std::enable_shared_from_this<DICOMSeries>
{
public:
    static constexpr int kThumbnailSize = 160;

    DICOMSeries();
    // Takes the framework series over (may be null) and makes the thumbnail.
    explicit DICOMSeries(CDicomSeries* pSeries);
    ~DICOMSeries();
    DICOMSeries(const DICOMSeries&) = delete;
    DICOMSeries& operator=(const DICOMSeries&) = delete;

    void clear();
    bool openFile(const std::string& path);
    bool openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s, unsigned long se);
    // Reads the series again from its own file set and replaces the framework series, keeping
    // its ID; false (the old series in place) when it cannot be read. step, when given, is asked
    // before each file is read (files read, their count); false there ends the reading without a
    // word and leaves the old series as it is.
    bool reOpenSeries(unsigned long p, unsigned long s, unsigned long se,
                      const std::function<bool(unsigned long nDone, unsigned long nCount)>& step = {});
    bool createThumbnail();
    const QImage& getThumbnail() const { return m_thumbnail; }
    void deleteTumbnail() { m_thumbnail = QImage(); }

    CDicomSeries* getDICOMSeries() const { return m_pSeries.get(); }
    unsigned long long getSeriesID() const;
    unsigned long getFrameCount() const;
    // Every frame, hidden ones included.
    unsigned long getActualFrameCount() const;
    // The distinct DICOM files behind the visible frames.
    unsigned long getFileCount() const;
    int getActiveFrame() const;
    void setActiveFrame(int nFrame);
    CDicomFile* getActiveDicomFile() const;

    QString getPatientName() const;
    QString getPatientID() const;
    // Not trimmed; empty when the first file has none.
    QString getPatientSex() const;
    QString getSeriesDescription() const;
    QString getSeriesDate() const;
    // The name and ID fit for a file or folder name: the characters a path cannot hold become
    // blanks before the text is decoded and trimmed.
    QString getPatientNameForPath() const;
    QString getPatientIDForPath() const;
    // The series' folder with a trailing "/"; empty without a series or a file.
    QString getPath() const;

    // Display images: the frame's image when its decode has finished, else null. Frames not
    // decoded yet are queued for decoding; whenReady runs on the main thread after each
    // decode task.
    QImage imageOfFrame(unsigned long nFrame);
    bool isFrameReady(unsigned long nFrame) const;
    // Decoded without an image: the frame cannot be shown.
    bool isFrameFailed(unsigned long nFrame) const;
    // Queues the decode of frames from..to (clamped); nothing for frames already done.
    void requestFrames(unsigned long nFrom, unsigned long nTo);
    bool isDecoding() const { return m_bDecoding; }
    // The active frame's display image (imageOfFrame), and a new copy of it that is not cached.
    QImage getImage();
    PlatformImage getImageCopy();
    // A platform image of the frame's size with nothing drawn in it; null without the frame.
    PlatformImage getEmptyImageOfFrame(uint64_t nFrame);
    // Drops the cached display images of every frame that has its image (the overlay switch and
    // the VOI LUT change what they show); frames a task decodes now drop theirs when it ends.
    void discardUIImages();
    void setReadyHandler(std::function<void()> handler) { m_onReady = std::move(handler); }
    // After a command reordered, hid or replaced frames (no task running): what is decoded is
    // taken again from the frames.
    void framesChanged();
    // The file set loader hands over files it has read: their frames come after the ones there
    // (a decode task may run meanwhile). keepFirstImages: the first file is the series' first.
    void appendFiles(std::vector<CDicomSeries::PreparedFile>& files, bool keepFirstImages);
    // The loader has handed over every file (no task running): the series is sorted and
    // completed, and its thumbnail made.
    void finishLoading(CDicomDirSeries* pDicomDirSeries);

    // Window changes through the framework series' UpdateWindow; deferred while a decode
    // task runs.
    void updateWindow(int nCenter, int nWidth, bool bRange);
    // The active frame's window shown while a drag runs; nothing while that frame decodes.
    void previewWindow(int nCenter, int nWidth);

    // Overlay burn-in (BurnIn.cpp): each draws one layer of frame nFrame into the image, which
    // is that frame's image at its natural size.
    PlatformImage getImageCopyOfFrame(uint64_t nFrame);
    void drawDefaultAnnotationsOfFrame(uint64_t nFrame, PlatformImage& image, int nFrameNumber);
    void drawRulersOfFrame(uint64_t nFrame, PlatformImage& image);
    void drawAnnotationTextsOfFrame(uint64_t nFrame, PlatformImage& image);
    void drawAnnotationArrowsOfFrame(uint64_t nFrame, PlatformImage& image);
    void drawDistancesOfFrame(uint64_t nFrame, PlatformImage& image);
    void drawAnglesOfFrame(uint64_t nFrame, PlatformImage& image);
    void drawROIsOfFrame(uint64_t nFrame, PlatformImage& image);
    void drawKeptSelectionsOfFrame(uint64_t nFrame, PlatformImage& image);
    void drawOverlaysOfFrame(uint64_t nFrame, PlatformImage& image);

private:
    // A JPEG, PNG, TIFF or BMP file as a one-frame series of the bitmap road.
    bool openImageFile(CStringA& strPath);
    // Takes the series of a file and makes its thumbnail; false (and told) when that fails.
    bool takeFileSeries(CDicomSeries* pSeries);
    void take(CDicomSeries* pSeries);
    // Frames of a running decode that are ready to show (the decode goes on with the rest).
    void framesDecoded(unsigned long nFrom, unsigned long nTo);
    void decodeDone(const std::vector<std::pair<unsigned long, unsigned long>>& runs);
    void startDecode();

    std::shared_ptr<CDicomSeries> m_pSeries;
    QImage m_thumbnail;
    // Per frame: the decode of that frame has finished (whatever its outcome).
    std::vector<char> m_vDone;
    std::vector<char> m_vWanted;
    bool m_bDecoding = false;
    bool m_bDiscardAfterDecode = false;
    std::optional<std::pair<int, int>> m_pendingWindow;
    bool m_bPendingRange = false;
    std::function<void()> m_onReady;
};
