#include "SeriesExport.h"

#include "CommandProgress.h"
#include "SaveFrameCommands.h"

#include "shell/DICOMSeries.h"
#include "shell/ShellServices.h"

#include "PlatformImageQt.h"
#include "PlatformMovieWriter.h"
#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace
{
SeriesExport::BurnIn g_burnIn;

CDicomSeries* FrameworkSeriesOf(DICOMSeries* series)
{
    return series != nullptr ? series->getDICOMSeries() : nullptr;
}

// The series ready to be read here, or null.
CDicomSeries* Ready(DICOMSeries* series, const std::string& folder)
{
    CDicomSeries* pSeries = FrameworkSeriesOf(series);
    if (pSeries == nullptr || folder.empty() || !SeriesExport::settle(*series))
        return nullptr;
    return pSeries;
}

// The next step of the export's progress; false once Cancel was pressed.
bool Step(CommandProgress* progress)
{
    return progress == nullptr || progress->step();
}

void Written(CommandProgress* progress)
{
    if (progress != nullptr)
        progress->written();
}

std::string FramePath(const std::string& folder, unsigned long nFrame, const std::string& base, const char* ext)
{
    char number[32];
    std::snprintf(number, sizeof number, "%04lu-", nFrame + 1);
    return NSDicomString::addPathSymbol(folder) + number + base + "." + ext;
}

std::string BaseNameOfFile(CDicomFile* pFile)
{
    if (pFile == nullptr)
        return {};
    const CStringA name = pFile->GetFileName();
    return NSUtilities::safeFileName(NSUtilities::removePathAndExtension(&name));
}

// The base name of the file that frame k comes from; "" when there is none.
std::string BaseNameOfFrame(CDicomSeries* pSeries, unsigned long nFrame)
{
    return BaseNameOfFile(pSeries->GetDicomFileFromFrame(nFrame));
}

// The names one export gives in one folder: a base name met again gets "-2", "-3", ...
class NamesInFolder
{
public:
    std::string Take(const std::string& base)
    {
        std::string name = base;
        for (int n = 2; !m_used.insert(name).second; ++n)
            name = base + "-" + std::to_string(n);
        return name;
    }

private:
    std::set<std::string> m_used;
};

// One image file per frame, in the platform encoder's format with its default settings; the
// number of frames that could not be written.
size_t ExportFrames(DICOMSeries* series, const std::string& folder, const char* format, const char* ext,
                    CommandProgress* progress)
{
    CDicomSeries* pSeries = Ready(series, folder);
    if (pSeries == nullptr)
        return 1;
    size_t nFailed = 0;
    for (unsigned long k = 0; k < pSeries->GetFrameCount() && Step(progress); ++k)
    {
        const std::string base = BaseNameOfFrame(pSeries, k);
        const QImage image = base.empty() ? QImage() : SeriesExport::frameImage(pSeries, k);
        // The platform image writes beside the target and renames.
        if (image.isNull() || !FromQImage(image).WriteToFile(FramePath(folder, k, base, ext), format))
            ++nFailed;
        else
            Written(progress);
    }
    return nFailed;
}

// The frames of the series whose file is pFile (every frame for null), with overlays.
std::vector<PlatformImage> ImagesOfFile(CDicomSeries* pSeries, CDicomFile* pFile)
{
    std::vector<PlatformImage> images;
    for (unsigned long k = 0; k < pSeries->GetFrameCount(); ++k)
    {
        if (pFile != nullptr && pSeries->GetDicomFileFromFrame(k) != pFile)
            continue;
        const QImage image = SeriesExport::frameImage(pSeries, k);
        if (!image.isNull())
            images.push_back(FromQImage(image));
    }
    return images;
}

// A temporary name beside the target, so that the rename stays on one file system.
std::string TemporaryBeside(const std::string& path)
{
    std::string pattern = path + ".partXXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}
} // namespace

void SeriesExport::setBurnIn(BurnIn burnIn)
{
    g_burnIn = std::move(burnIn);
}

QImage SeriesExport::frameImage(CDicomSeries* pSeries, unsigned long nFrame)
{
    if (pSeries == nullptr || nFrame >= pSeries->GetFrameCount())
        return QImage();
    if (g_burnIn)
    {
        // The plain frame when the burn-in has nothing for it.
        QImage burnt = g_burnIn(pSeries, nFrame);
        if (!burnt.isNull())
            return burnt;
    }
    CDicomFrame* pFrame = pSeries->GetFrame(nFrame);
    PlatformImage* image = pFrame != nullptr ? pFrame->GetUIImage() : nullptr;
    // A copy: the frame's cached image may be replaced while the export still holds this one.
    return image != nullptr ? ToQImage(*image).copy() : QImage();
}

bool SeriesExport::settle(DICOMSeries& series, int limitMs)
{
    // Bounded by the clock, not by a count of turns: a turn with no event pending returns at
    // once, so on a busy machine a count runs out long before the decoding ends. A decode task
    // that never ends must still not hang the caller.
    QElapsedTimer clock;
    clock.start();
    while (series.isDecoding() && clock.elapsed() < limitMs)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (series.isDecoding())
            QThread::msleep(2);
    }
    return !series.isDecoding();
}

std::string SeriesExport::baseNameOf(CDicomSeries* pSeries, unsigned long nFile)
{
    return BaseNameOfFile(pSeries != nullptr ? pSeries->GetDicomFile(nFile) : nullptr);
}

uint64_t SeriesExport::stepsOf(DICOMSeries* series, ExportUnit unit)
{
    CDicomSeries* pSeries = FrameworkSeriesOf(series);
    if (pSeries == nullptr)
        return 0;
    switch (unit)
    {
        case ExportUnit::Frame: return pSeries->GetFrameCount();
        case ExportUnit::File: return pSeries->GetDicomFileCount();
        case ExportUnit::Series: break;
    }
    return 1;
}

size_t SeriesExport::exportSeriesDICOMToHTMLFile(DICOMSeries* series, const std::string& folder,
                                                 CommandProgress* progress)
{
    CDicomSeries* pSeries = Ready(series, folder);
    if (pSeries == nullptr)
        return 1;
    NamesInFolder names;
    size_t nFailed = 0;
    for (unsigned long i = 0; i < pSeries->GetDicomFileCount() && Step(progress); ++i)
    {
        CDicomFile* pFile = pSeries->GetDicomFile(i);
        // The page writer escapes every value it prints.
        if (pFile == nullptr || !NSUtilities::exportAsHtmlInFolder(folder, names.Take(baseNameOf(pSeries, i)), pFile,
                                                                   ImagesOfFile(pSeries, pFile), 0.96))
            ++nFailed;
        else
            Written(progress);
    }
    return nFailed;
}

size_t SeriesExport::exportSeriesToHTMLFile(DICOMSeries* series, const std::string& folder, CommandProgress* progress)
{
    CDicomSeries* pSeries = Ready(series, folder);
    CDicomFile* pFirst = pSeries != nullptr ? pSeries->GetDicomFile(0) : nullptr;
    if (pFirst == nullptr)
        return 1;
    if (!Step(progress))
        return 0;
    // The header common to every file: the first file's elements that all others hold equal.
    auto common = std::make_unique<CDicomFile>(pFirst, false);
    for (unsigned long i = 1; i < pSeries->GetDicomFileCount(); ++i)
    {
        CDicomFile* pOther = pSeries->GetDicomFile(i);
        if (pOther == nullptr)
            continue;
        for (unsigned long t = common->GetTagCount(); t-- > 0;)
        {
            CDicomTag* pTag = common->GetTag(t);
            if (pTag == nullptr)
                continue;
            CDicomTag* pOtherTag = pOther->GetTag(pTag->GetGroup(), pTag->GetElement());
            if (pOtherTag == nullptr || !CDicomTag::IsEqualTags(pTag, pOtherTag))
                common->RemoveTag(t);
        }
    }
    if (!NSUtilities::exportAsHtmlInFolder(folder, baseNameOf(pSeries, 0), common.get(), ImagesOfFile(pSeries, nullptr),
                                           0.96))
        return 1;
    Written(progress);
    return 0;
}

size_t SeriesExport::exportSeriesHeadersToTextFile(DICOMSeries* series, const std::string& folder,
                                                   CommandProgress* progress)
{
    CDicomSeries* pSeries = Ready(series, folder);
    if (pSeries == nullptr)
        return 1;
    NamesInFolder names;
    size_t nFailed = 0;
    for (unsigned long i = 0; i < pSeries->GetDicomFileCount() && Step(progress); ++i)
    {
        CDicomFile* pFile = pSeries->GetDicomFile(i);
        if (pFile == nullptr)
        {
            ++nFailed;
            continue;
        }
        const std::string path = NSDicomString::addPathSymbol(folder) + names.Take(baseNameOf(pSeries, i)) + ".txt";
        // The dump goes to a temporary file first: a failed dump never replaces an older one.
        const std::string temporary = TemporaryBeside(path);
        if (temporary.empty())
        {
            ++nFailed;
            continue;
        }
        NSDicomString::saveAsText(pFile, temporary);
        if (std::rename(temporary.c_str(), path.c_str()) != 0)
        {
            std::remove(temporary.c_str());
            ++nFailed;
        }
        else
            Written(progress);
    }
    return nFailed;
}

size_t SeriesExport::exportSeriesFramesToJPEGFile(DICOMSeries* series, const std::string& folder,
                                                  CommandProgress* progress)
{
    return ExportFrames(series, folder, "jpg", "jpg", progress);
}

size_t SeriesExport::exportSeriesFramesToTIFFFile(DICOMSeries* series, const std::string& folder,
                                                  CommandProgress* progress)
{
    return ExportFrames(series, folder, "tif", "tif", progress);
}

size_t SeriesExport::exportSeriesFramesToPNGFile(DICOMSeries* series, const std::string& folder,
                                                 CommandProgress* progress)
{
    return ExportFrames(series, folder, "png", "png", progress);
}

size_t SeriesExport::exportSeriesFramesToBitmapFile(DICOMSeries* series, const std::string& folder,
                                                    CommandProgress* progress)
{
    return ExportFrames(series, folder, "bmp", "bmp", progress);
}

size_t SeriesExport::exportSeriesFramesToTIFF16File(DICOMSeries* series, const std::string& folder,
                                                    CommandProgress* progress)
{
    CDicomSeries* pSeries = Ready(series, folder);
    if (pSeries == nullptr)
        return 1;
    size_t nFailed = 0;
    for (unsigned long k = 0; k < pSeries->GetFrameCount() && Step(progress); ++k)
    {
        CDicomFile* pFile = pSeries->GetDicomFileFromFrame(k);
        CDicomFrame* pFrame = pSeries->GetFrame(k);
        // Frames that are not 16-bit grey have no such form: they are not outputs of this export.
        if (pFile == nullptr || pFrame == nullptr || pFile->m_nBitsAllocated != 16 || pFile->IsPaletteColor())
            continue;
        MCImage* pSource = pFrame->GetImage();
        std::unique_ptr<MCImage> copy;
        if (pSource != nullptr && pSource->GetImageBitCount() == 16)
            copy = std::make_unique<MCImage>(pSource);
        if (copy == nullptr || copy->GetImageBits() == nullptr)
        {
            ++nFailed;
            continue;
        }
        // The same samples as Save as 16-bit TIFF writes.
        SaveFrameCommands::prepareTiff16Samples(*copy, *pFile);
        if (!NSUtilities::write16BitTiffToFile(FramePath(folder, k, BaseNameOfFrame(pSeries, k), "tif"), copy.get()))
            ++nFailed;
        else
            Written(progress);
    }
    return nFailed;
}

std::string SeriesExport::folderOfSeries(DICOMSeries* series, unsigned long nIndex, const std::string& folder)
{
    char number[16];
    std::snprintf(number, sizeof number, "%03lu", nIndex + 1);
    std::string name = number;
    CDicomSeries* pSeries = FrameworkSeriesOf(series);
    CDicomFile* pFirst = pSeries != nullptr ? pSeries->GetDicomFile(0) : nullptr;
    std::string description =
        pFirst != nullptr ? std::string(static_cast<const char*>(pFirst->GetSeriesDescription())) : "";
    while (!description.empty() && (description.back() == ' ' || description.back() == '\0'))
        description.pop_back();
    const std::string safe = description.empty() ? std::string() : NSUtilities::safeFileName(description);
    if (!safe.empty())
        name += " " + safe;
    return NSDicomString::addPathSymbol(folder) + name;
}

SeriesExport::MovieTimeBase SeriesExport::movieTimeBase(double dFrameTime)
{
    if (!(dFrameTime > 0.0))
        dFrameTime = 33.0;
    if (dFrameTime > 1500.0)
        return {static_cast<int>(std::lround(std::min(dFrameTime, 3600.0 * 1000.0))), 1000};
    return {1, std::min(static_cast<int>(1000.0 / dFrameTime + 0.5), 1000)};
}

bool SeriesExport::exportSeriesDICOMToMovieFile(DICOMSeries* series, const std::string& path, CommandProgress& progress)
{
    CDicomSeries* pSeries = Ready(series, path);
    if (pSeries == nullptr || pSeries->GetFrameCount() == 0)
        return false;
    const QImage first = frameImage(pSeries, 0);
    if (first.isNull())
        return false;
    double dFrameTime = 0.0;
    if (CDicomFile* pFile = series->getActiveDicomFile())
        dFrameTime = pFile->m_dFrameTime;
    const MovieTimeBase timeBase = movieTimeBase(dFrameTime);

    PlatformMovieWriter writer;
    if (!writer.Open(path, first.width(), first.height(), timeBase.num, timeBase.den))
    {
        ShellServices::ShowWarningMessage("The movie file could not be created.\n" + writer.LastError());
        return false;
    }
    const unsigned long nFrames = pSeries->GetFrameCount();
    bool bFailed = false;
    int64_t nVideoFrame = 0;
    for (unsigned long k = 0; k < nFrames && progress.step(); ++k)
    {
        const QImage image = frameImage(pSeries, k);
        if (image.isNull())
            continue; // no gap in time for a frame without an image
        const std::unique_ptr<PixelBuffer> buffer = NSUtilities::pixelBufferFromNSImage(FromQImage(image));
        if (!buffer)
            continue;
        // The encoder's error ends the movie: a movie with holes is no record of the series.
        if (!writer.AppendFrame(buffer->bytes.data(), buffer->width, buffer->height, buffer->bytesPerRow, nVideoFrame))
        {
            bFailed = true;
            break;
        }
        ++nVideoFrame;
    }
    if (progress.cancelled())
    {
        writer.Abort();
        return false;
    }
    if (bFailed || !writer.Finish())
    {
        ShellServices::ShowWarningMessage("The movie file could not be written.\n" + writer.LastError());
        return false;
    }
    progress.written();
    return true;
}
