#include "FolderRead.h"

#include "ShellServices.h"
#include "commands/CommandProgress.h"

#include "Dispatch.h"
#include "core/CStringA.h"
#include "dicom/CDicomHeader.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "file/CFileNames.h"
#include "series/CDicomSeries.h"
#include "ui/common/PeekEvent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>

namespace
{
// Larger files (long multi-frame series, or what is no DICOM at all) are only looked at here:
// holding them all until their series fill could take more memory than the series needs.
constexpr off_t kLargestKept = 64LL * 1024 * 1024;

// The events are served this often while the pool reads.
constexpr auto kServeEvery = std::chrono::milliseconds(10);

bool IsDicomDirFileName(const CStringA& name)
{
    const char* text = name;
    const char* slash = std::strrchr(text, '/');
    return strcasecmp(slash != nullptr ? slash + 1 : text, "DICOMDIR") == 0;
}

CDicomFile* ReadWhole(const CStringA& path)
{
    struct stat info = {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestKept)
        return nullptr;
    return CDicomSeries::ReadSeriesFile(path, CStringA());
}

void Free(CDicomFile* file)
{
    if (file == nullptr)
        return;
    file->SetFreeImages(true);
    delete file;
}

} // namespace

struct FolderReading::State
{
    CStringA path;
    std::vector<CStringA> names;
    std::vector<CStringA> paths;
    std::vector<CDicomFile*> files;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable allDone;
    DispatchGroup group;
};

FolderReading::FolderReading(const std::string& folder) : m_folder(folder), m_state(std::make_shared<State>())
{
    State& state = *m_state;
    state.path = CStringA(folder.c_str());
    if (state.path.IsEmpty() || state.path.GetAt(state.path.GetLength() - 1) != '/')
        state.path += "/";
    CFileNames names;
    names.Collect(state.path, true);
    for (unsigned long i = 0; i < names.GetFileCount(); ++i)
    {
        state.names.push_back(names.GetFileName(i));
        state.paths.push_back(state.path + state.names.back());
    }
    const size_t count = state.paths.size();
    state.files.assign(count, nullptr);
    const size_t workers = std::min(count, std::max<size_t>(Dispatch::WorkerCount(), 1));
    // The tasks hold the state, so that a task never reads what the destructor freed.
    for (size_t w = 0; w < workers; ++w)
        state.group.Async(
            [shared = m_state, count]
            {
                State& s = *shared;
                for (size_t i = s.next++; i < count; i = s.next++)
                {
                    if (!s.stop)
                        s.files[i] = ReadWhole(s.paths[i]);
                    if (++s.done == count)
                    {
                        std::lock_guard<std::mutex> lock(s.mutex);
                        s.allDone.notify_all();
                    }
                }
            });
}

FolderReading::~FolderReading()
{
    m_state->stop = true;
    m_state->group.Wait();
    for (CDicomFile* file : m_state->files)
        Free(file);
}

bool FolderReading::FinishUnderProgress()
{
    State& state = *m_state;
    const size_t count = state.paths.size();
    if (count == 0)
        return true;
    bool cancelled = false;
    {
        CommandProgress progress("Reading file", count);
        // The main thread sleeps while the pool reads, waking to serve the events (the window's
        // painting, Cancel) on a time budget rather than per file.
        for (;;)
        {
            const size_t nDone = state.done;
            if (!progress.showDone(nDone))
            {
                cancelled = true;
                state.stop = true;
                break;
            }
            if (nDone == count)
                break;
            {
                std::unique_lock<std::mutex> lock(state.mutex);
                state.allDone.wait_for(lock, kServeEvery, [&] { return state.done == count; });
            }
            PeekEvent();
        }
        state.group.Wait();
    }
    if (!cancelled)
        return true;
    for (CDicomFile*& file : state.files)
    {
        Free(file);
        file = nullptr;
    }
    return false;
}

const CStringA& FolderReading::Path() const
{
    return m_state->path;
}

const std::vector<CStringA>& FolderReading::Names() const
{
    return m_state->names;
}

const std::vector<CStringA>& FolderReading::Paths() const
{
    return m_state->paths;
}

std::vector<CDicomFile*>& FolderReading::Files()
{
    return m_state->files;
}

void FolderFiles::Keep(const std::string& path, CDicomFile* file)
{
    CDicomFile*& slot = m_files[path];
    if (slot != file)
        Free(slot);
    slot = file;
}

CDicomFile* FolderFiles::Take(const std::string& path)
{
    auto found = m_files.find(path);
    if (found == m_files.end())
        return nullptr;
    CDicomFile* file = found->second;
    m_files.erase(found);
    return file;
}

void FolderFiles::Clear()
{
    for (auto& [path, file] : m_files)
        Free(file);
    m_files.clear();
}

FolderReadEnd ReadFolderWhole(FolderReading& reading, CDicomDir& dir, FolderFiles& kept,
                              std::vector<std::string>& unread)
{
    if (!reading.FinishUnderProgress())
        return FolderReadEnd::Cancelled;
    const CStringA& path = reading.Path();
    const std::vector<CStringA>& list = reading.Names();
    const std::vector<CStringA>& paths = reading.Paths();
    // The files are taken over here: each goes into kept or is freed.
    std::vector<CDicomFile*> read;
    read.swap(reading.Files());
    // Protected files did not read without their password: it is asked for once, now that the
    // progress window is gone, and opens those it can.
    std::vector<size_t> protectedFiles;
    for (size_t i = 0; i < list.size(); ++i)
        if (read[i] == nullptr && !IsDicomDirFileName(list[i]) && CDicomFile::IsEncryptedFile(paths[i]))
            protectedFiles.push_back(i);
    if (!protectedFiles.empty() && !ShellServices::AskPassword(dir, "The folder holds password-protected files."))
    {
        for (CDicomFile* file : read)
            Free(file);
        return FolderReadEnd::NoPassword;
    }
    std::vector<char> leftOut(list.size(), 0);
    for (size_t i : protectedFiles)
    {
        read[i] = CDicomSeries::ReadSeriesFile(paths[i], dir.GetPassword());
        if (read[i] != nullptr)
            continue;
        leftOut[i] = 1;
        unread.emplace_back(static_cast<const char*>(paths[i]));
    }
    // The tree as a look at each header in name order builds it.
    const ShellServices::SplittingSwitches switches;
    dir.SetPath(path);
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (leftOut[i] != 0)
            continue;
        std::unique_ptr<CDicomFile> looked;
        CDicomFile* file = read[i];
        if (file == nullptr)
        {
            looked = std::make_unique<CDicomFile>();
            if (!looked->ReadHeader(paths[i], true))
                continue;
            file = looked.get();
        }
        if (file->GetFileType() == CDicomHeader::FileTypeDicomDir)
        {
            Free(read[i]);
            continue;
        }
        // The tree names the file by its place under the folder; the file kept goes back to the
        // name its read gave it, as the series' own read of it would.
        const CStringA own = file->GetFileName();
        file->SetFileName(list[i]);
        dir.AddDicomFile(file, false);
        file->SetFileName(own);
        if (read[i] != nullptr)
            kept.Keep(static_cast<const char*>(paths[i]), read[i]);
    }
    dir.ReorderPatientFiles();
    return FolderReadEnd::Read;
}
