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
    // For a file that did not read whole: a look at its header (null when it is no data set),
    // or that it is a protected container, whose password is asked for later.
    std::vector<std::unique_ptr<CDicomFile>> looks;
    std::vector<char> protectedFiles;
    std::unique_ptr<std::atomic<bool>[]> finished;
    std::atomic<size_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable fileDone;
    // Under mutex: the next file to read and the first that may not be read yet.
    size_t next = 0;
    size_t limit = 0;
    size_t workers = 0;
    DispatchGroup group;

    void ReadOne(size_t i)
    {
        files[i] = ReadWhole(paths[i]);
        if (files[i] == nullptr && !stop)
        {
            // What the tree and the password prompt need to know of a file that did not read,
            // found here on the pool rather than on the interface thread later.
            if (!IsDicomDirFileName(names[i]) && CDicomFile::IsEncryptedFile(paths[i]))
                protectedFiles[i] = 1;
            else
            {
                auto look = std::make_unique<CDicomFile>();
                if (look->ReadHeader(paths[i], true))
                    looks[i] = std::move(look);
            }
        }
        finished[i] = true;
        ++done;
        std::lock_guard<std::mutex> lock(mutex);
        fileDone.notify_all();
    }

    // Reads files below the limit until there are none; a task per worker.
    static void Work(const std::shared_ptr<State>& shared)
    {
        State& s = *shared;
        for (;;)
        {
            size_t i = 0;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                if (s.next >= s.limit || s.stop)
                {
                    --s.workers;
                    return;
                }
                i = s.next++;
            }
            s.ReadOne(i);
        }
    }

    // Raises the limit and starts the workers it wants.
    void Allow(const std::shared_ptr<State>& shared, size_t upTo)
    {
        size_t start = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            limit = std::max(limit, std::min(upTo, paths.size()));
            const size_t wanted = std::min(limit - std::min(next, limit), std::max<size_t>(Dispatch::WorkerCount(), 1));
            start = wanted > workers ? wanted - workers : 0;
            workers += start;
        }
        // The tasks hold the state, so that a task never reads what the destructor freed.
        for (size_t w = 0; w < start; ++w)
            group.Async([shared] { Work(shared); });
    }

    // The first file the tree takes, once every file before it is known to be none: 1 with its
    // index, 0 while some are still being read, 2 when there is none to hand over early.
    int FirstOfTree(size_t& index) const
    {
        for (size_t i = 0; i < files.size(); ++i)
        {
            if (i >= limit || !finished[i])
                return i >= limit ? 2 : 0;
            if (files[i] != nullptr)
            {
                if (files[i]->GetFileType() == CDicomHeader::FileTypeDicomDir)
                    continue;
                index = i;
                return 1;
            }
            if (protectedFiles[i] != 0 ||
                (looks[i] != nullptr && looks[i]->GetFileType() != CDicomHeader::FileTypeDicomDir))
                return 2;
        }
        return 2;
    }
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
    state.looks.resize(count);
    state.protectedFiles.assign(count, 0);
    state.finished = std::make_unique<std::atomic<bool>[]>(count);
    for (size_t i = 0; i < count; ++i)
        state.finished[i] = false;
    // Only the first files while nobody waits: the rest once the first image is handed over.
    state.Allow(m_state, kReadBeforeFirst);
}

FolderReading::~FolderReading()
{
    m_state->stop = true;
    m_state->group.Wait();
    for (CDicomFile* file : m_state->files)
        Free(file);
}

void FolderReading::ReadAll()
{
    m_state->Allow(m_state, m_state->paths.size());
}

bool FolderReading::FinishUnderProgress(const std::function<void(size_t)>& onFirst)
{
    State& state = *m_state;
    const size_t count = state.paths.size();
    if (count == 0)
        return true;
    // Without a first file to hand over, every file is read now.
    bool bOffered = !onFirst;
    bool bAll = false;
    if (bOffered)
        ReadAll();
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
            // The rest is read once the events after the first file's hand-over were served:
            // its image is drawn before the other reads take the cores.
            if (bOffered && !bAll)
            {
                ReadAll();
                bAll = true;
            }
            if (!bOffered)
            {
                size_t first = 0;
                int found = 0;
                {
                    std::lock_guard<std::mutex> lock(state.mutex);
                    found = state.FirstOfTree(first);
                }
                if (found != 0)
                {
                    bOffered = true;
                    if (found == 1)
                        onFirst(first);
                }
            }
            if (nDone == count)
                break;
            {
                std::unique_lock<std::mutex> lock(state.mutex);
                // Woken by each file while the first is awaited, else on the time budget.
                state.fileDone.wait_for(lock, kServeEvery,
                                        [&] { return state.done == count || (!bOffered && state.done != nDone); });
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

std::unique_ptr<CDicomFile> FolderReading::TakeLook(size_t i)
{
    return i < m_state->looks.size() ? std::move(m_state->looks[i]) : nullptr;
}

bool FolderReading::IsProtected(size_t i) const
{
    return i < m_state->protectedFiles.size() && m_state->protectedFiles[i] != 0;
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
                              std::vector<std::string>& unread, const std::function<void(CDicomFile*)>& onFirst)
{
    const CStringA& path = reading.Path();
    const std::vector<CStringA>& list = reading.Names();
    const std::vector<CStringA>& paths = reading.Paths();
    // The tree as a look at each header in name order builds it.
    auto addToTree = [&](size_t i, CDicomFile* file)
    {
        const ShellServices::SplittingSwitches switches;
        // The tree names the file by its place under the folder; the file goes back to the name
        // its read gave it, as the series' own read of it would.
        const CStringA own = file->GetFileName();
        file->SetFileName(list[i]);
        dir.AddDicomFile(file, false);
        file->SetFileName(own);
    };
    // The first file goes into the tree alone and over to onFirst while the others are read.
    size_t nFirst = list.size();
    std::function<void(size_t)> offer;
    if (onFirst)
        offer = [&](size_t i)
        {
            CDicomFile* file = reading.Files()[i];
            reading.Files()[i] = nullptr;
            dir.SetPath(path);
            addToTree(i, file);
            nFirst = i;
            onFirst(file);
        };
    if (!reading.FinishUnderProgress(offer))
        return FolderReadEnd::Cancelled;
    // The files are taken over here: each goes into kept or is freed.
    std::vector<CDicomFile*> read;
    read.swap(reading.Files());
    // Protected files did not read without their password: it is asked for once, now that the
    // progress window is gone, and opens those it can.
    std::vector<size_t> protectedFiles;
    for (size_t i = 0; i < list.size(); ++i)
        if (read[i] == nullptr && reading.IsProtected(i))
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
    dir.SetPath(path);
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (leftOut[i] != 0 || i == nFirst)
            continue;
        std::unique_ptr<CDicomFile> looked;
        CDicomFile* file = read[i];
        if (file == nullptr)
        {
            looked = reading.TakeLook(i);
            // No data set by a look at its header either.
            if (looked == nullptr)
                continue;
            file = looked.get();
        }
        if (file->GetFileType() == CDicomHeader::FileTypeDicomDir)
        {
            Free(read[i]);
            continue;
        }
        addToTree(i, file);
        if (read[i] != nullptr)
            kept.Keep(static_cast<const char*>(paths[i]), read[i]);
    }
    dir.ReorderPatientFiles();
    return FolderReadEnd::Read;
}
