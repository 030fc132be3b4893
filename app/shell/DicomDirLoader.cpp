#include "DicomDirLoader.h"

#include "DICOMSeries.h"
#include "ForegroundWork.h"

#include "Dispatch.h"
#include "file/CDicomDir.h"
#include "dicom/CDicomHeader.h"
#include "file/CDicomFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Files read side by side before they are handed over in order: the first image of a series
// is ready after a few files' time, and the cores are used while the rest comes in.
constexpr size_t kChunk = 8;
constexpr size_t kAhead = 8 * kChunk;

// The loader's reads are background work: they run on threads of their own at a lower CPU
// priority, and wait between files while frames a person asked for are being decoded, so that
// the interface and those frames (on the dispatch pool) come first; on an idle machine they
// still have every core.
constexpr int kReadNice = 10;

void LowerThisThread()
{
    // On Linux the nice value of a thread id is that thread's alone.
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (current < kReadNice)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReadNice);
}

// Helpers that stay for the whole load. Starting and ending threads for every chunk maps and
// unmaps a stack each time, and every unmapping interrupts the process's other threads, the
// interface's among them, on every core.
class ReadCrew
{
public:
    explicit ReadCrew(size_t helpers)
    {
        for (size_t t = 0; t < helpers; ++t)
            m_vThreads.emplace_back([this] { Serve(); });
    }
    ~ReadCrew()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_vThreads)
            thread.join();
    }
    ReadCrew(const ReadCrew&) = delete;
    ReadCrew& operator=(const ReadCrew&) = delete;

    // body(0) .. body(count - 1) on this thread and the helpers, at the loader's priority when
    // lower (the files of the first image are read at the normal one; a thread once lowered
    // stays lowered).
    void Run(size_t count, bool lower, const std::function<void(size_t)>& body)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pBody = &body;
            m_nCount = count;
            m_nNext = 0;
            m_bLower = lower;
            m_nBusy = m_vThreads.size();
            ++m_nJob;
        }
        m_wake.notify_all();
        Work(lower);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_nBusy == 0; });
        m_pBody = nullptr;
    }

private:
    void Work(bool lower)
    {
        if (lower)
            LowerThisThread();
        for (size_t i = m_nNext++; i < m_nCount; i = m_nNext++)
            (*m_pBody)(i);
    }

    void Serve()
    {
        uint64_t seen = 0;
        for (;;)
        {
            bool lower = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_bStop || m_nJob != seen; });
                if (m_bStop)
                    return;
                seen = m_nJob;
                lower = m_bLower;
            }
            Work(lower);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_nBusy == 0)
                m_done.notify_all();
        }
    }

    std::vector<std::thread> m_vThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(size_t)>* m_pBody = nullptr;
    size_t m_nCount = 0;
    std::atomic<size_t> m_nNext{0};
    bool m_bLower = false;
    size_t m_nBusy = 0;
    uint64_t m_nJob = 0;
    bool m_bStop = false;
};

void ReleaseFile(CDicomFile* file)
{
    if (file != nullptr)
        file->SetFreeImages(true);
    delete file;
}

void ReleasePrepared(CDicomSeries::PreparedFile& prepared)
{
    delete prepared.header;
    ReleaseFile(prepared.file);
    prepared = {};
}
} // namespace

CDICOMDIRThread::~CDICOMDIRThread()
{
    StopDicomDirLoads();
}

void CDICOMDIRThread::AddRecord(std::unique_ptr<DicomDirLoadRecord> record)
{
    // A file the series holds already counts as appended.
    if (record->nAppended >= 0)
    {
        record->bAnyAppended = true;
        ++m_nAppended;
    }
    m_vRecords.push_back(std::move(record));
}

void CDICOMDIRThread::Start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread(
        [this]
        {
            for (const std::unique_ptr<DicomDirLoadRecord>& record : m_vRecords)
                RunDicomDirLoad(*record);
        });
}

void CDICOMDIRThread::RunDicomDirLoad(DicomDirLoadRecord& record)
{
    const size_t count = record.vPaths.size();
    ReadCrew crew(std::min(kChunk, std::max<size_t>(Dispatch::WorkerCount(), 1)) - 1);
    // Files kept from before the load hold their pixels already: no bound for them.
    const bool bHeld = record.bHeld;
    // Held files need no reading: the first goes over alone, so that its image shows once it is
    // decoded, not once its chunk is.
    for (size_t from = 0, n = 0; from < count && record.bKeepRunning; from += n)
    {
        // Read files hold their pixels until the main thread has taken them: the worker keeps
        // only a few chunks ahead of it.
        for (; !bHeld;)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (record.vReady.size() < kAhead || !record.bKeepRunning)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        n = std::min(bHeld && from == 0 ? size_t{1} : kChunk, count - from);
        std::vector<CDicomSeries::PreparedFile> read(n);
        const bool background = !m_bForeground && (&record != m_vRecords.front().get() || from > 0);
        // Held files past the first only wait for their header copies: those give way too.
        const bool yield = background || (bHeld && from > 0);
        crew.Run(n, background,
                 [&](size_t k)
                 {
                     // Frames a person asked for are decoded first: between files, the
                     // background reads give them the cores.
                     while (yield && record.bKeepRunning && ForegroundWork::Busy())
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     if (static_cast<long>(from + k) == record.nAppended)
                         return;
                     const CStringA& path = record.vPaths[from + k];
                     CDicomFile* kept = nullptr;
                     if (from + k < record.vKept.size())
                         std::swap(kept, record.vKept[from + k]);
                     if (!record.bKeepRunning || (kept == nullptr && (path.IsEmpty() || access(path, F_OK) != 0)))
                     {
                         ReleaseFile(kept);
                         return;
                     }
                     if (CDicomFile* file =
                             kept != nullptr ? kept : CDicomSeries::ReadSeriesFile(path, record.strPassword))
                     {
                         // Waited for, the files past each series' first are not decoded here:
                         // as in a series opened at once, their frames decode when shown.
                         if (m_bForeground && from + k > 0)
                             read[k] = {file, CDicomHeader::DeferredCopyWithoutPixelData(file)};
                         else
                             read[k] = CDicomSeries::PrepareFile(file);
                         // Past the first chunk (whose first file gives the first image)
                         // the decoded images are freed here, as the series would free them
                         // anyway: unmapping large blocks on the interface thread stalls it.
                         if (from > 0)
                             file->DiscardImages();
                     }
                 });
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t k = 0; k < n; ++k)
        {
            if (read[k].file != nullptr)
                record.vReady.emplace_back(read[k], static_cast<unsigned long>(from + k));
            else if (record.bKeepRunning && static_cast<long>(from + k) != record.nAppended)
                record.vSkipped.push_back(record.vPaths[from + k].IsEmpty()
                                              ? std::string(static_cast<const char*>(record.vNames[from + k]))
                                              : std::string(static_cast<const char*>(record.vPaths[from + k])));
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    record.bRead = true;
}

bool CDICOMDIRThread::Step(std::chrono::milliseconds budget, const std::function<bool(size_t)>& keepOn)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    bool bChanged = false;
    for (const std::unique_ptr<DicomDirLoadRecord>& record : m_vRecords)
    {
        if (record->bFinished)
            continue;
        std::shared_ptr<DICOMSeries> series = record->series.lock();
        std::vector<std::pair<CDicomSeries::PreparedFile, unsigned long>> batch;
        bool bAllRead = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            batch.swap(record->vReady);
            bAllRead = record->bRead;
        }
        // Once cancelled, the files not in yet stay out, read ahead or held from before the load:
        // the series keep what was put in before the Cancel.
        if (series == nullptr || m_bCancelled)
        {
            for (auto& [prepared, index] : batch)
                ReleasePrepared(prepared);
            batch.clear();
        }
        if (series == nullptr)
        {
            record->bFinished = bAllRead;
            continue;
        }
        // The batch goes in pieces, the time and Cancel checked between them; what is left waits
        // for the next tick at the head of the list.
        size_t done = 0;
        while (done < batch.size() && (done == 0 || std::chrono::steady_clock::now() < until))
        {
            if (done > 0 && keepOn && !m_bCancelled && !keepOn(FilesHandled()))
                Cancel();
            if (m_bCancelled)
            {
                for (size_t k = done; k < batch.size(); ++k)
                    ReleasePrepared(batch[k].first);
                batch.resize(done);
                break;
            }
            const size_t piece = std::min<size_t>(batch.size() - done, 16);
            std::vector<CDicomSeries::PreparedFile> files;
            for (size_t k = done; k < done + piece; ++k)
            {
                CDicomFile* file = batch[k].first.file;
                if (CDicomDirSeries* dirSeries = record->pDicomDirSeries)
                {
                    if (dirSeries->GetFrameOfReferenceUID().IsEmpty())
                        dirSeries->SetFrameOfReferenceUID(file->GetFrameOfReferenceUID());
                    if (dirSeries->GetImageType(batch[k].second).IsEmpty())
                        dirSeries->SetImageType(batch[k].second, file->GetImageType());
                }
                files.push_back(batch[k].first);
            }
            const bool bFirst = !record->bAnyAppended;
            series->appendFiles(files, bFirst);
            record->bAnyAppended = true;
            m_nAppended += piece;
            done += piece;
            bChanged = true;
            // The series' first image shows before the rest of the batch goes in.
            if (bFirst)
                break;
        }
        if (done < batch.size())
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            record->vReady.insert(record->vReady.begin(), batch.begin() + static_cast<std::ptrdiff_t>(done),
                                  batch.end());
            return bChanged;
        }
        // Completed once its last file is in and no decode task is reading its frames.
        if (bAllRead && !series->isDecoding())
        {
            series->finishLoading(record->pDicomDirSeries);
            record->bFinished = true;
            bChanged = true;
            if (m_onComplete)
                m_onComplete(series);
        }
        // The series fill in turn: the next one waits until this one is complete.
        if (!record->bFinished)
            return bChanged;
    }
    return bChanged;
}

bool CDICOMDIRThread::IsDicomDirLoadRunning()
{
    for (const std::unique_ptr<DicomDirLoadRecord>& record : m_vRecords)
        if (!record->bFinished)
            return true;
    Release();
    return false;
}

void CDICOMDIRThread::StopDicomDirLoads()
{
    for (const std::unique_ptr<DicomDirLoadRecord>& record : m_vRecords)
        record->bKeepRunning = false;
    Release();
}

void CDICOMDIRThread::Release()
{
    if (m_thread.joinable())
        m_thread.join();
    for (const std::unique_ptr<DicomDirLoadRecord>& record : m_vRecords)
    {
        for (auto& [prepared, index] : record->vReady)
            ReleasePrepared(prepared);
        for (CDicomFile* file : record->vKept)
            ReleaseFile(file);
    }
    m_vRecords.clear();
}

void CDICOMDIRThread::Cancel()
{
    m_bCancelled = true;
    for (const std::unique_ptr<DicomDirLoadRecord>& record : m_vRecords)
        record->bKeepRunning = false;
}

size_t CDICOMDIRThread::FileCount() const
{
    size_t count = 0;
    for (const std::unique_ptr<DicomDirLoadRecord>& record : m_vRecords)
        count += record->vPaths.size();
    return count;
}

std::vector<std::string> CDICOMDIRThread::TakeSkipped()
{
    std::vector<std::string> skipped;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::unique_ptr<DicomDirLoadRecord>& record : m_vRecords)
    {
        skipped.insert(skipped.end(), record->vSkipped.begin(), record->vSkipped.end());
        record->vSkipped.clear();
    }
    m_nSkipped += skipped.size();
    return skipped;
}
