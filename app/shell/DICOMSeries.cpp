#include "DICOMSeries.h"

#include "DICOMDocument.h"

#include "Dispatch.h"
#include "ForegroundWork.h"
#include "browsers/DatabaseImports.h"
#include "PlatformImageQt.h"
#include "ShellServices.h"
#include "core/Portability.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/FrameDisplay.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace
{
// Whole-series ownership that ends on the main thread: the last reference a decode task holds
// is handed back to the main queue before it drops.
std::shared_ptr<CDicomSeries> Own(CDicomSeries* pSeries)
{
    return std::shared_ptr<CDicomSeries>(pSeries);
}

void EnableVOILUTWhenEveryFrameHasOne(CDicomSeries* pSeries)
{
    if (pSeries != nullptr && pSeries->HasVOILUT())
        pSeries->EnableVOILUT(true);
}

// The tolerance of the magic wand and the colour picker a series opens with: 100 for 16-bit
// grey images, 10 for every other (8-bit, palette colour, RGB); left as it is while frame 0 has
// no image yet. No decode task may be running.
void SetOpeningTolerance(CDicomSeries* pSeries)
{
    CDicomFrame* frame = pSeries != nullptr ? pSeries->GetFrame(0UL) : nullptr;
    if (frame == nullptr || !frame->HasImage())
        return;
    MCImage* image = frame->GetImage();
    pSeries->SetSelectionTolerance(image->GetImageBitCount() == 16 && !image->IsPaletteColor() ? 100 : 10);
}

QString Decoded(CDicomFile* pFile, const CStringA& value)
{
    const CStringA charset = pFile->GetCodePageString();
    return QString::fromStdString(NSDicomString::getString(value, charset));
}

// An opening that succeeded but left files out, or opened a file without its image, says so.
void TellWhatWasLeftOut(CDicomSeries* pSeries)
{
    const std::string note = static_cast<const char*>(pSeries->GetLastMessage());
    if (!note.empty())
        ShellServices::ShowWarningMessage(note);
}

QString Trimmed(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return text.mid(b, e - b);
}
} // namespace

DICOMSeries::DICOMSeries() = default;

DICOMSeries::DICOMSeries(CDicomSeries* pSeries)
{
    take(pSeries);
    EnableVOILUTWhenEveryFrameHasOne(pSeries);
    createThumbnail();
}

DICOMSeries::~DICOMSeries() = default;

void DICOMSeries::take(CDicomSeries* pSeries)
{
    m_pSeries = pSeries != nullptr ? Own(pSeries) : nullptr;
    m_vDone.assign(pSeries != nullptr ? pSeries->GetFrameCount() : 0, 0);
    m_vWanted.assign(m_vDone.size(), 0);
    // No task runs yet: what the opening decoded is known here.
    for (size_t n = 0; n < m_vDone.size(); ++n)
        if (CDicomFrame* frame = pSeries->GetFrame(static_cast<unsigned long>(n)); frame && frame->HasImage())
            m_vDone[n] = 1;
    SetOpeningTolerance(pSeries);
}

void DICOMSeries::framesChanged()
{
    if (m_bDecoding || !m_pSeries)
        return;
    m_vDone.assign(m_pSeries->GetFrameCount(), 0);
    m_vWanted.assign(m_vDone.size(), 0);
    for (size_t n = 0; n < m_vDone.size(); ++n)
        if (CDicomFrame* frame = m_pSeries->GetFrame(static_cast<unsigned long>(n)); frame && frame->HasImage())
            m_vDone[n] = 1;
}

void DICOMSeries::appendFiles(std::vector<CDicomSeries::PreparedFile>& files, bool keepFirstImages)
{
    if (!m_pSeries || files.empty())
        return;
    std::vector<CDicomFile*> added;
    for (const CDicomSeries::PreparedFile& each : files)
        added.push_back(each.file);
    m_pSeries->AppendPreparedFiles(files, keepFirstImages);
    // One decoded image per file at most while the rest comes in: the others decode when shown.
    for (size_t i = keepFirstImages ? 1 : 0; i < added.size(); ++i)
        if (added[i] != nullptr)
            added[i]->DiscardImage(0);
    // The frames come in build order after those there, so the positions already known stay.
    const size_t count = m_pSeries->GetFrameCount();
    for (size_t n = m_vDone.size(); n < count; ++n)
    {
        CDicomFrame* frame = m_pSeries->GetFrame(static_cast<unsigned long>(n));
        m_vDone.push_back(frame != nullptr && frame->HasImage() ? 1 : 0);
        m_vWanted.push_back(0);
    }
}

void DICOMSeries::finishLoading(CDicomDirSeries* pDicomDirSeries)
{
    if (!m_pSeries || m_bDecoding)
        return;
    m_pSeries->FinishAddFiles();
    m_pSeries->SearchForScoutLocalizer(pDicomDirSeries);
    // As a series opened at once: its VOI LUT on when every frame has one, one window range.
    EnableVOILUTWhenEveryFrameHasOne(m_pSeries.get());
    DICOMDocument::unifyWindowLimits(*this);
    SetOpeningTolerance(m_pSeries.get());
    framesChanged();
    createThumbnail();
}

void DICOMSeries::clear()
{
    // A running task keeps its own reference; the series goes when the task has ended.
    m_pSeries.reset();
    m_vDone.clear();
    m_vWanted.clear();
    m_pendingWindow.reset();
}

bool DICOMSeries::openFile(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
    {
        ShellServices::ShowWarningMessage("The file " + path + " does not exist.");
        return false;
    }
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    const bool bImageFile = QStringList{"jpg", "jpeg", "jpe", "png", "bmp", "tif", "tiff"}.contains(suffix);
    CStringA strPath(path.c_str());
    if (bImageFile)
        return openImageFile(strPath);
    auto* pSeries = new CDicomSeries;
    if (!pSeries->OpenFile(strPath) || pSeries->GetFrameCount() == 0)
    {
        const std::string reason = static_cast<const char*>(pSeries->GetLastMessage());
        delete pSeries;
        const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
        ShellServices::ShowWarningMessage("Invalid DICOM file: " + name + (reason.empty() ? "" : "\n" + reason));
        return false;
    }
    EnableVOILUTWhenEveryFrameHasOne(pSeries);
    TellWhatWasLeftOut(pSeries);
    return takeFileSeries(pSeries);
}

bool DICOMSeries::openImageFile(CStringA& strPath)
{
    // The model reads bitmap rows in stored order, so it gets them top row first.
    const PlatformImage image = PlatformImage::FromFile(static_cast<const char*>(strPath));
    const std::vector<uint8_t> bitmap = image.EncodeTopDownBMP();
    auto* pSeries = new CDicomSeries;
    if (bitmap.empty() || !pSeries->CreateFromBitmap(bitmap.data(), bitmap.size(), strPath) ||
        pSeries->GetFrameCount() == 0)
    {
        delete pSeries;
        ShellServices::ShowWarningMessage("The file could not be read.");
        return false;
    }
    return takeFileSeries(pSeries);
}

bool DICOMSeries::takeFileSeries(CDicomSeries* pSeries)
{
    take(pSeries);
    if (!createThumbnail())
    {
        clear();
        ShellServices::ShowWarningMessage("The images could not be created.");
        return false;
    }
    return true;
}

bool DICOMSeries::openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s, unsigned long se)
{
    auto* pSeries = new CDicomSeries;
    if (!pSeries->OpenSeries(pDir, p, s, se, true))
    {
        const std::string reason = static_cast<const char*>(pSeries->GetLastMessage());
        delete pSeries;
        ShellServices::ShowWarningMessage("The series could not be read!" + (reason.empty() ? "" : "\n" + reason));
        return false;
    }
    EnableVOILUTWhenEveryFrameHasOne(pSeries);
    TellWhatWasLeftOut(pSeries);
    take(pSeries);
    if (!createThumbnail())
    {
        clear();
        return false;
    }
    return true;
}

bool DICOMSeries::reOpenSeries(unsigned long p, unsigned long s, unsigned long se,
                               const std::function<bool(unsigned long, unsigned long)>& step)
{
    if (!m_pSeries || m_pSeries->GetDicomDir() == nullptr)
        return false;
    bool bStopped = false;
    const auto ask = [&step, &bStopped](unsigned long nDone, unsigned long nCount)
    {
        bStopped = !step(nDone, nCount);
        return !bStopped;
    };
    auto* pSeries = new CDicomSeries;
    if (!pSeries->CreateSeries(m_pSeries->GetDicomDir(), p, s, se,
                               step ? std::function<bool(unsigned long, unsigned long)>(ask) : nullptr) ||
        pSeries->GetFrameCount() == 0)
    {
        const std::string reason = static_cast<const char*>(pSeries->GetLastMessage());
        delete pSeries;
        if (!bStopped)
            ShellServices::ShowWarningMessage("The series could not be read!" + (reason.empty() ? "" : "\n" + reason));
        return false;
    }
    pSeries->SetSeriesID(m_pSeries->GetSeriesID());
    EnableVOILUTWhenEveryFrameHasOne(pSeries);
    TellWhatWasLeftOut(pSeries);
    // A decode task of the old series finishes on its own copy; its result is not ours.
    m_bDecoding = false;
    m_pendingWindow.reset();
    take(pSeries);
    if (!createThumbnail())
    {
        clear();
        return false;
    }
    return true;
}

bool DICOMSeries::createThumbnail()
{
    if (!m_pSeries)
        return false;
    QImage frame = isFrameReady(0) ? imageOfFrame(0) : QImage();
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
    {
        m_thumbnail = QImage(":/text_icon.png");
        return !m_thumbnail.isNull();
    }
    const double w = frame.width(), h = frame.height();
    const QSize size = w >= h ? QSize(kThumbnailSize, static_cast<int>(h / w * kThumbnailSize + 0.5))
                              : QSize(static_cast<int>(w / h * kThumbnailSize + 0.5), kThumbnailSize);
    const QImage scaled = frame.scaled(size.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(kThumbnailSize, kThumbnailSize, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((kThumbnailSize - scaled.width()) / 2, (kThumbnailSize - scaled.height()) / 2, scaled);
    painter.end();
    m_thumbnail = canvas;
    return true;
}

unsigned long long DICOMSeries::getSeriesID() const
{
    return m_pSeries ? m_pSeries->GetSeriesID() : 0;
}

unsigned long DICOMSeries::getFrameCount() const
{
    return m_pSeries ? m_pSeries->GetFrameCount() : 0;
}

unsigned long DICOMSeries::getActualFrameCount() const
{
    return m_pSeries ? m_pSeries->GetActualFrameCount() : 0;
}

unsigned long DICOMSeries::getFileCount() const
{
    return m_pSeries ? m_pSeries->GetDicomFileCount() : 0;
}

int DICOMSeries::getActiveFrame() const
{
    return m_pSeries ? m_pSeries->GetActiveFrame() : -1;
}

void DICOMSeries::setActiveFrame(int nFrame)
{
    if (m_pSeries && nFrame >= 0)
        m_pSeries->SetActiveFrame(static_cast<unsigned long>(nFrame));
}

CDicomFile* DICOMSeries::getActiveDicomFile() const
{
    if (!m_pSeries || m_pSeries->GetActiveFrame() < 0)
        return nullptr;
    return m_pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(m_pSeries->GetActiveFrame()));
}

namespace
{
template <typename Getter> QString FirstFileText(CDicomSeries* pSeries, Getter get, const char* fallback, bool bTrim)
{
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile(0) : nullptr;
    if (pFile == nullptr)
        return fallback;
    QString text = Decoded(pFile, get(pFile));
    if (bTrim)
        text = Trimmed(text);
    return text.isEmpty() ? QString(fallback) : text;
}
} // namespace

QString DICOMSeries::getPatientName() const
{
    return FirstFileText(
        m_pSeries.get(), [](CDicomFile* f) { return f->GetPatientName(); }, "No patient name", true);
}

QString DICOMSeries::getPatientID() const
{
    return FirstFileText(
        m_pSeries.get(), [](CDicomFile* f) { return f->GetPatientID(); }, "No patient ID", true);
}

QString DICOMSeries::getPatientSex() const
{
    return FirstFileText(
        m_pSeries.get(), [](CDicomFile* f) { return f->GetPatientSex(); }, "", false);
}

QString DICOMSeries::getPatientNameForPath() const
{
    return FirstFileText(
        m_pSeries.get(), [](CDicomFile* f) { return CleanFileName(f->GetPatientName()); }, "No patient name", true);
}

QString DICOMSeries::getPatientIDForPath() const
{
    return FirstFileText(
        m_pSeries.get(), [](CDicomFile* f) { return CleanFileName(f->GetPatientID()); }, "No patient ID", true);
}

QString DICOMSeries::getPath() const
{
    return m_pSeries ? QString::fromStdString(static_cast<const char*>(m_pSeries->GetPath())) : QString();
}

QString DICOMSeries::getSeriesDescription() const
{
    return FirstFileText(
        m_pSeries.get(), [](CDicomFile* f) { return f->GetSeriesDescription(); }, "No series description", false);
}

QString DICOMSeries::getSeriesDate() const
{
    return FirstFileText(
        m_pSeries.get(),
        [](CDicomFile* f)
        {
            CStringA date = f->GetSeriesDate();
            if (date.IsEmpty())
                date = f->GetStudyDate();
            return DateAddDelimiters(date);
        },
        "No series date", false);
}

bool DICOMSeries::isFrameReady(unsigned long nFrame) const
{
    return nFrame < m_vDone.size() && m_vDone[nFrame] != 0;
}

bool DICOMSeries::isFrameFailed(unsigned long nFrame) const
{
    if (!isFrameReady(nFrame))
        return false;
    CDicomFrame* frame = m_pSeries->GetFrame(nFrame);
    return frame == nullptr || !frame->HasImage();
}

QImage DICOMSeries::imageOfFrame(unsigned long nFrame)
{
    if (!m_pSeries || nFrame >= m_vDone.size())
        return QImage();
    if (!isFrameReady(nFrame))
    {
        requestFrames(nFrame, nFrame);
        return QImage();
    }
    CDicomFrame* frame = m_pSeries->GetFrame(nFrame);
    // A frame whose decode failed has no image; asking it again would decode here.
    if (frame == nullptr || !frame->HasImage())
        return QImage();
    // While a task runs, only display images already made are read: making one reads the file,
    // which a task may be decoding another frame of.
    if (m_bDecoding && !frame->HasUIImage())
        return QImage();
    PlatformImage* image = frame->GetUIImage();
    return image != nullptr ? ToQImage(*image) : QImage();
}

QImage DICOMSeries::getImage()
{
    const int nActive = getActiveFrame();
    return nActive >= 0 ? imageOfFrame(static_cast<unsigned long>(nActive)) : QImage();
}

PlatformImage DICOMSeries::getImageCopy()
{
    const int nActive = getActiveFrame();
    return nActive >= 0 ? getImageCopyOfFrame(static_cast<uint64_t>(nActive)) : PlatformImage();
}

PlatformImage DICOMSeries::getEmptyImageOfFrame(uint64_t nFrame)
{
    // Only a frame whose decode has finished is read here: a task may hold its file.
    if (!m_pSeries || !isFrameReady(static_cast<unsigned long>(nFrame)) ||
        isFrameFailed(static_cast<unsigned long>(nFrame)))
        return PlatformImage();
    CDicomFrame* frame = m_pSeries->GetFrame(static_cast<unsigned long>(nFrame));
    PlatformImage* empty = frame != nullptr && !m_bDecoding ? frame->GetEmptyUIImage() : nullptr;
    if (empty == nullptr)
        return PlatformImage();
    PlatformImage result = empty->Copy();
    DiscardUIImage(empty);
    return result;
}

void DICOMSeries::discardUIImages()
{
    if (!m_pSeries)
        return;
    // Frames a task is decoding now are left to its end.
    auto drop = [](CDicomFrame* frame)
    {
        if (frame != nullptr && frame->HasImage() && frame->HasUIImage())
            frame->DiscardUIImage();
    };
    for (unsigned long n = 0; n < m_pSeries->GetFrameCount(); ++n)
        if (!m_bDecoding || isFrameReady(n))
            drop(m_pSeries->GetFrame(n));
    // Hidden frames too, so that they show what the switches say once they are shown again.
    for (unsigned long p = 0; p < m_pSeries->GetActualFrameCount(); ++p)
        if (!m_pSeries->IsVisibleFrame(p))
            drop(m_pSeries->GetActualFrame(p));
    if (m_bDecoding)
        m_bDiscardAfterDecode = true;
}

void DICOMSeries::requestFrames(unsigned long nFrom, unsigned long nTo)
{
    if (!m_pSeries || m_vDone.empty() || nFrom >= m_vDone.size())
        return;
    nTo = std::min<unsigned long>(nTo, static_cast<unsigned long>(m_vDone.size() - 1));
    bool bAny = false;
    for (unsigned long n = nFrom; n <= nTo; ++n)
        if (!m_vDone[n])
        {
            m_vWanted[n] = 1;
            bAny = true;
        }
    if (bAny && !m_bDecoding)
        startDecode();
}

void DICOMSeries::startDecode()
{
    // Runs of wanted frames not decoded yet: a task never touches a frame already done.
    std::vector<std::pair<unsigned long, unsigned long>> runs;
    for (unsigned long n = 0; n < m_vWanted.size(); ++n)
    {
        if (!m_vWanted[n] || m_vDone[n])
            continue;
        if (!runs.empty() && runs.back().second + 1 == n)
            runs.back().second = n;
        else
            runs.emplace_back(n, n);
        m_vWanted[n] = 0;
    }
    if (runs.empty())
        return;
    m_bDecoding = true;
    std::shared_ptr<CDicomSeries> series = m_pSeries;
    std::weak_ptr<DICOMSeries> self = weak_from_this();
    // Ahead of background work (a file set still loading): a person is waiting for these. The
    // loader's readers hold back until the task has ended, whether it ran or was dropped.
    auto foreground = std::make_shared<ForegroundWork::Scope>();
    Dispatch::AsyncFirst(
        [series, self, runs, foreground]() mutable
        {
            // The first frame alone, as it is the one shown next; the rest a core's worth at a
            // time. Each piece shows as soon as it is ready, not when the whole request is.
            unsigned long nPiece = 1;
            for (const auto& run : runs)
                for (unsigned long from = run.first, to = 0; from <= run.second; from = to + 1)
                {
                    to = std::min(run.second, from + nPiece - 1);
                    nPiece = std::max<unsigned long>(2, static_cast<unsigned long>(Dispatch::WorkerCount()));
                    // The display images too, so that the main thread only shows them. Each
                    // frame shows as soon as it is ready, not when its piece is.
                    series->DecodeFrames(from, to, true,
                                         [&series, &self](unsigned long n)
                                         {
                                             Dispatch::AsyncMain(
                                                 [series, self, n]
                                                 {
                                                     std::shared_ptr<DICOMSeries> owner = self.lock();
                                                     if (owner && owner->m_pSeries == series)
                                                         owner->framesDecoded(n, n);
                                                 });
                                         });
                }
            foreground.reset();
            Dispatch::AsyncMain(
                [series = std::move(series), self, runs]()
                {
                    std::shared_ptr<DICOMSeries> owner = self.lock();
                    if (owner && owner->m_pSeries == series)
                        owner->decodeDone(runs);
                });
        });
}

void DICOMSeries::framesDecoded(unsigned long nFrom, unsigned long nTo)
{
    bool bNew = false;
    for (unsigned long n = nFrom; n <= nTo && n < m_vDone.size(); ++n)
        if (!m_vDone[n])
        {
            m_vDone[n] = 1;
            bNew = true;
        }
    if (bNew && m_onReady)
        m_onReady();
}

void DICOMSeries::decodeDone(const std::vector<std::pair<unsigned long, unsigned long>>& runs)
{
    m_bDecoding = false;
    for (const auto& run : runs)
        for (unsigned long n = run.first; n <= run.second && n < m_vDone.size(); ++n)
            m_vDone[n] = 1;
    if (m_bDiscardAfterDecode)
    {
        m_bDiscardAfterDecode = false;
        discardUIImages();
    }
    if (m_pendingWindow)
    {
        const auto window = *m_pendingWindow;
        m_pendingWindow.reset();
        updateWindow(window.first, window.second, m_bPendingRange);
    }
    if (m_thumbnail.isNull() || (isFrameReady(0) && runs.front().first == 0))
        createThumbnail();
    startDecode();
    if (m_onReady)
        m_onReady();
}

void DICOMSeries::updateWindow(int nCenter, int nWidth, bool bRange)
{
    if (!m_pSeries)
        return;
    if (m_bDecoding)
    {
        m_pendingWindow = std::make_pair(nCenter, nWidth);
        m_bPendingRange = bRange;
        return;
    }
    m_pSeries->UpdateWindow(nCenter, nWidth, bRange, false);
}

void DICOMSeries::previewWindow(int nCenter, int nWidth)
{
    if (!m_pSeries || m_bDecoding)
        return;
    m_pSeries->UpdateWindow(nCenter, nWidth, false, false);
}
