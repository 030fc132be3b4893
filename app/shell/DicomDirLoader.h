#pragma once

// The file set loader behind Open All Series in DICOMDIR: every series of the file set is put
// into the document at once, empty, and filled file by file. One worker reads the series in
// turn (reading, decrypting, parsing and decoding each file for its window values, a few files
// side by side at a lower CPU priority than the interface and the frames asked for); the main
// thread appends what has been read, a bounded batch per timer tick, so that the first image
// shows as soon as it exists and the interface answers while the rest comes in. Files read
// before the load (a folder's, read whole to build its series) are handed to the worker, which
// only prepares them.

#include "core/CStringA.h"
#include "series/CDicomSeries.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDicomDirSeries;
class CDicomFile;
class DICOMSeries;

// One load job: a series record of the file set and the series that receives its files.
struct DicomDirLoadRecord
{
    CDicomDirSeries* pDicomDirSeries = nullptr; // not owned
    std::weak_ptr<DICOMSeries> series;          // the document owns it
    CStringA strPassword;
    // Made on the main thread before the worker starts; read-only afterwards.
    std::vector<CStringA> vPaths;
    std::vector<CStringA> vNames;
    // Files read before the load (a folder read whole), by record position, null where the
    // worker reads the file itself; the worker takes them, the loader frees those left.
    std::vector<CDicomFile*> vKept;
    // Some files were kept: the first goes over alone, and the worker keeps no bound on those
    // read ahead.
    bool bHeld = false;
    // The record position of a file the series holds already (its first, shown while the
    // folder was read), or -1: the worker passes over it.
    long nAppended = -1;
    // Under the loader lock: files read and not yet appended (with their record position), the
    // names of files that could not be read, and whether the worker is done with the series.
    std::vector<std::pair<CDicomSeries::PreparedFile, unsigned long>> vReady;
    std::vector<std::string> vSkipped;
    bool bRead = false;
    // Main thread only.
    bool bAnyAppended = false;
    bool bFinished = false;
    std::atomic<bool> bKeepRunning{true};
};

class CDICOMDIRThread
{
public:
    CDICOMDIRThread() = default;
    ~CDICOMDIRThread();
    CDICOMDIRThread(const CDICOMDIRThread&) = delete;
    CDICOMDIRThread& operator=(const CDICOMDIRThread&) = delete;

    // Before Start only.
    void AddRecord(std::unique_ptr<DicomDirLoadRecord> record);
    // Before Start only: called on the main thread as each series is complete, in turn.
    void SetOnSeriesComplete(std::function<void(const std::shared_ptr<DICOMSeries>&)> onComplete)
    {
        m_onComplete = std::move(onComplete);
    }
    // Before Start only: the reads are what the person waits for (a progress window shows), so
    // they run at the interface's priority and do not wait for frames being decoded.
    void SetForeground() { m_bForeground = true; }
    // The worker reads the records' files in order.
    void Start();
    // Main thread: appends what the worker has read, for about budget, and completes every
    // series whose files are all in. True when some series changed. keepOn, asked with the files
    // handled between the pieces a step appends, cancels the load when it answers false.
    bool Step(std::chrono::milliseconds budget, const std::function<bool(size_t nHandled)>& keepOn = {});
    // True while a record is unfinished; otherwise the records are released and false answered.
    bool IsDicomDirLoadRunning();
    // Asks every load to stop before its next file and waits for the worker; files read but not
    // appended are released.
    void StopDicomDirLoads();
    // Asks every load to stop before its next file, keeping what was put in: the steps that
    // follow append nothing more (files read ahead are released) and complete each series with
    // the files it has.
    void Cancel();
    bool IsCancelled() const { return m_bCancelled; }
    // The files of every record, and those handed over so far (appended, or left out because
    // they could not be read). Main thread.
    size_t FileCount() const;
    size_t FilesHandled() const { return m_nAppended + m_nSkipped; }
    size_t FilesAppended() const { return m_nAppended; }
    // The path of every file that could not be read so far; taken once.
    std::vector<std::string> TakeSkipped();

private:
    void RunDicomDirLoad(DicomDirLoadRecord& record);
    void Release();

    std::mutex m_mutex; // the loader lock
    std::vector<std::unique_ptr<DicomDirLoadRecord>> m_vRecords;
    bool m_bForeground = false;
    std::function<void(const std::shared_ptr<DICOMSeries>&)> m_onComplete;
    // Main thread only.
    bool m_bCancelled = false;
    size_t m_nAppended = 0;
    size_t m_nSkipped = 0;
    std::thread m_thread;
};
